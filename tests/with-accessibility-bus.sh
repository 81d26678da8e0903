#!/bin/sh
# Runs the command with the accessibility bus of the current session bus started: the first call to
# org.a11y.Bus starts the bus launcher (at-spi2-core). Meant inside dbus-run-session, so the buses are the
# test's own. Where the bus cannot start, the command runs anyway and finds assistive technology off.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 ||
    echo "with-accessibility-bus: the accessibility bus did not start" >&2
exec "$@"
