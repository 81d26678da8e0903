#!/bin/sh
# %TITLE%: stand-in tool of the Zenq demo installation. It reports that it ran and changes nothing.
zenq=%ZENQ%
line=%MESSAGE%
if [ $# -gt 0 ]; then line="$line ($*)"; fi
root=$(CDPATH= cd -- "$(dirname -- "$0")"/%TO_ROOT% && pwd)
if [ -x "$zenq" ] && ZENQ_ROOT="${ZENQ_ROOT:-$root}" "$zenq" trace "$line" >/dev/null 2>&1; then
    exit 0
fi
echo "$line"
