#!/usr/bin/env bash
# Runs a command on a private X server with the openbox window manager, so
# that its windows get title bars and placement as on a desktop, and fails
# when the command fails or writes a GTK critical warning to standard error
# (a call on a native widget that is already gone: harmless on this GTK,
# a crash on another).
#
#   scripts/on-desktop.sh COMMAND [ARG...]
#
# Any number may run at once (the desktop tests under ctest -j): the X
# server picks a free display itself, and only the holder of this run's
# cookie may connect to it.
set -euo pipefail

work=$(mktemp -d)
xvfb="" wm=""
finish() {
  [ -z "$wm" ] || { kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; }
  [ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; }
  rm -rf "$work"
}
trap finish EXIT

# The server accepts every cookie in its file, whatever display it names.
cookie=$(mcookie)
touch "$work/server" "$work/client"
xauth -q -f "$work/server" add :0 . "$cookie"
Xvfb -displayfd 3 -auth "$work/server" -nolisten tcp -screen 0 1024x768x24 \
  3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 1 300); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "on-desktop: the X server did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
export XAUTHORITY="$work/client"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"

# The window manager is up once it names itself on the root window. On a
# loaded machine that can take many seconds, and an openbox that ends
# before it is up is started again; a command run without it would find no
# title bars, placement or stacking, and fail for that.
wm_up=""
for _ in 1 2 3; do
  openbox --sm-disable >/dev/null 2>>"$work/wm.log" &
  wm=$!
  for _ in $(seq 1 600); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
      wm_up=yes
      break
    fi
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.1
  done
  [ -z "$wm_up" ] || break
  kill "$wm" 2>/dev/null || true
  wait "$wm" 2>/dev/null || true
  wm=""
done
if [ -z "$wm_up" ]; then
  echo "on-desktop: the window manager (openbox) did not start:" >&2
  cat "$work/wm.log" >&2
  exit 1
fi

status=0
"$@" 2>"$work/errors" || status=$?
cat "$work/errors" >&2
if grep -q "Gtk-CRITICAL" "$work/errors"; then
  echo "on-desktop: GTK critical warnings on standard error ($(grep -c Gtk-CRITICAL "$work/errors"))" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
