#!/usr/bin/env bash
# Runs a command on a private X server with the openbox window manager, so
# that its windows get title bars and placement as on a desktop, and fails
# when the command fails or writes a GTK critical warning to standard error
# (a call on a native widget that is already gone: harmless on this GTK,
# a crash on another).
#
#   scripts/on-desktop.sh COMMAND [ARG...]
set -euo pipefail
if [ -z "${KT_DESKTOP:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" env KT_DESKTOP=1 "$0" "$@"
fi

openbox --sm-disable >/dev/null 2>&1 &
wm=$!
errors=$(mktemp)
trap 'kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; rm -f "$errors"' EXIT
# The window manager is up once it names itself on the root window.
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done

status=0
"$@" 2>"$errors" || status=$?
cat "$errors" >&2
if grep -q "Gtk-CRITICAL" "$errors"; then
  echo "on-desktop: GTK critical warnings on standard error ($(grep -c Gtk-CRITICAL "$errors"))" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
