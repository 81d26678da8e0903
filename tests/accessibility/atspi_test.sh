#!/usr/bin/env bash
# atspi_test.sh CONSOLE ZENQ: reads the console over the desktop's accessibility bus (atspi_check.py) under a
# private X server and session bus, on a fresh demo installation in a scratch home. Exit code 77 (a skip)
# with the reason when a tool it needs is missing or the accessibility bus cannot start.
set -u
console=${1:?usage: atspi_test.sh CONSOLE ZENQ}
zenq=${2:?usage: atspi_test.sh CONSOLE ZENQ}
here=$(cd "$(dirname "$0")" && pwd)

skip() {
  echo "SKIP: $*"
  exit 77
}

command -v xvfb-run >/dev/null || skip "xvfb-run is missing (Debian package xvfb)"
command -v dbus-run-session >/dev/null || skip "dbus-run-session is missing (Debian package dbus-daemon)"
command -v dbus-send >/dev/null || skip "dbus-send is missing (Debian package dbus-bin)"
command -v xdotool >/dev/null || skip "xdotool is missing (Debian package xdotool)"
launcher=''
for dir in /usr/libexec /usr/lib/at-spi2-core; do
  [ -x "$dir/at-spi-bus-launcher" ] && [ -x "$dir/at-spi2-registryd" ] && launcher=$dir/at-spi-bus-launcher
done
[ -n "$launcher" ] || skip "the AT-SPI bus launcher or registry is missing (Debian package at-spi2-core)"
# Debian's own interpreter: pyatspi is a Debian package, not one of a Python on the PATH before it.
if ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
  skip "pyatspi is missing for /usr/bin/python3 (Debian package python3-pyatspi)"
fi
command -v setpriv >/dev/null || skip "setpriv is missing (Debian package util-linux)"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zenq-atspi.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
for sub in home config data state runtime installation tmp; do
  mkdir -m 700 "$scratch/$sub"
done
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data \
       XDG_STATE_HOME=$scratch/state XDG_RUNTIME_DIR=$scratch/runtime ZENQ_ROOT=$scratch/installation/demo \
       TMPDIR=$scratch/tmp
unset ZENQ_RUNTIME_DIR ZENQ_SYSTEM_DRIVE DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
# The bridge's settings of a desktop that may be running do not reach the private session.
unset QT_ACCESSIBILITY NO_AT_BRIDGE
# The exported documentation page is handed to the desktop's opener; here one that only says it was.
mkdir "$scratch/bin"
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/xdg-open"
chmod +x "$scratch/bin/xdg-open"
export PATH=$scratch/bin:$PATH
"$zenq" demo install "$ZENQ_ROOT" >"$scratch/install.log" 2>&1 || {
  cat "$scratch/install.log"
  echo "FAIL the demo installation could not be made"
  exit 1
}

# GNU timeout signals its whole process group, so a run that overstays ends with every process it started:
# the X server, the session bus and what it started (the accessibility bus and registry), the console.
# xvfb-run -a takes the first free display from the number given; starting elsewhere than the other X
# tests (99) keeps two of them, run at once by ctest -j, from reaching for the same one.
timeout --kill-after=20 480 xvfb-run -a -n $((200 + RANDOM % 500)) -s '-screen 0 1280x1024x24 -nolisten tcp' \
  dbus-run-session -- /usr/bin/python3 "$here/atspi_check.py" --console "$console" --zenq "$zenq" \
  --log "$scratch/console.log"
status=$?
case $status in
  0 | 1 | 77) ;;
  124 | 137) echo "FAIL the check overstayed its 480 s and was ended" ;;
  *) echo "FAIL the check ended with exit code $status" ;;
esac
if [ "$status" -ne 0 ] && [ "$status" -ne 77 ] && [ -s "$scratch/console.log" ]; then
  echo "--- the console's output (last lines)"
  tail -n 40 "$scratch/console.log"
fi
exit "$status"
