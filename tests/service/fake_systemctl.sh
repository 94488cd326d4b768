#!/bin/bash
# Stands in for systemctl in the service-control tests, so that no test ever
# reaches the machine's systemd. Units live in $KESTRUNE_SYSTEMD_UNIT_DIR; a
# unit's start and stop commands run as systemd would run them (with the
# unit's Environment line); every call is recorded in $FAKE_SYSTEMCTL_LOG.
#   FAKE_SYSTEM_STATE       what is-system-running answers (default running)
#   FAKE_SYSTEMCTL_DENY     when set, start is refused as systemd refuses an
#                           account it does not let start the unit
# A file .activating-<unit> in the unit folder makes the unit "activating".
set -u
dir="$KESTRUNE_SYSTEMD_UNIT_DIR"
args=()
no_block=0
for a in "$@"; do
  case "$a" in
    --no-block) no_block=1 ;;
    --no-ask-password | --quiet) ;;
    *) args+=("$a") ;;
  esac
done
echo "${args[*]}" >>"$FAKE_SYSTEMCTL_LOG"
verb="${args[0]}"
unit="${args[1]:-}"
active="$dir/.active-$unit"

run_line() {
  local env cmd
  env=$(sed -n 's/^Environment=//p' "$dir/$unit")
  cmd=$(sed -n "s/^$1=//p" "$dir/$unit")
  (eval "export $env" && eval "$cmd")
}

case "$verb" in
  daemon-reload) ;;
  enable)
    mkdir -p "$dir/multi-user.target.wants"
    ln -sf "$dir/$unit" "$dir/multi-user.target.wants/$unit"
    ;;
  disable) rm -f "$dir/multi-user.target.wants/$unit" ;;
  start)
    if [ -n "${FAKE_SYSTEMCTL_DENY:-}" ]; then
      echo "Failed to start $unit: Access denied" >&2
      exit 4
    fi
    run_line ExecStart && touch "$active"
    ;;
  stop)
    if [ "$no_block" = 1 ]; then
      rm -f "$active"
      run_line ExecStop </dev/null >/dev/null 2>&1 &
    else
      run_line ExecStop
      rm -f "$active"
    fi
    ;;
  is-active)
    if [ -e "$dir/.activating-$unit" ]; then
      echo activating
      exit 3
    fi
    if [ -e "$active" ]; then echo active; else echo inactive; exit 3; fi
    ;;
  is-system-running) echo "${FAKE_SYSTEM_STATE:-running}" ;;
  *)
    echo "fake systemctl: unknown command $verb" >&2
    exit 1
    ;;
esac
