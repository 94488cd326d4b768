#!/usr/bin/env bash
# Soak test of the job path (not part of the test command): N jobs of
# distinct content go through two virtual printers while kt3service and
# ktspoold are killed with SIGKILL at random moments and started again. At the
# end every job must have arrived exactly once, byte for byte.
#
#   scripts/soak.sh [--account NAME] [JOBS] [KILLS_OF_EACH]
#                                      (defaults: root prints, 1000, 20)
#   BUILD_DIR=dir scripts/soak.sh
#
# With --account, run as root, the jobs are printed by the local account
# NAME, which does not administer the machine: through ktspoold's socket,
# which only the print service starts again after a kill.
#
# Each job's output is named by its document and the job's serial number, so
# a job processed twice leaves two files. Prints: jobs printed, outputs, lost,
# doubled, corrupted, the kills of each program, and the files left in the
# spool folders. A job whose ktprint failed was refused (or its answer cut
# off): it may have no output, but never two or a wrong one. Exit code 0
# when nothing was lost, doubled or corrupted and the spooler's folder of
# job data (spooler/) is empty once every queue is.
set -uo pipefail
cd "$(dirname "$0")/.."
account=""
if [ "${1:-}" = "--account" ]; then
  account="${2:?--account needs an account name}"
  shift 2
fi
jobs="${1:-1000}"
kills_each="${2:-20}"
bin="$(cd "${BUILD_DIR:-build}/bin" && pwd)"

# The state root inside a folder every account passes through, beside the
# inputs, which every account reads.
holder="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-soak-XXXXXX")"
chmod 0711 "$holder"
root="$holder/root"
export KESTRUNE_ROOT="$root"
inputs="$holder/inputs"
outputs="$holder/outputs"
mkdir -p "$inputs" "$outputs"
chmod 0755 "$inputs"
service_pid=""

# ktprint as the printing account.
print_as() {
  if [ -n "$account" ]; then
    setpriv --reuid="$account" --regid="$(id -g "$account")" --init-groups "$bin/ktprint" "$@"
  else
    "$bin/ktprint" "$@"
  fi
}
if [ -n "$account" ]; then
  if [ "$(id -u)" != 0 ]; then echo "--account needs root" >&2; exit 2; fi
  if ! id -u "$account" >/dev/null 2>&1; then echo "no account $account" >&2; exit 2; fi
fi

stop_all() {
  if [ -n "$service_pid" ]; then kill -KILL "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null; fi
  local spooler
  spooler="$(cat "$root/run/spooler.lock" 2>/dev/null)"
  if [ -n "$spooler" ]; then kill -KILL "$spooler" 2>/dev/null; fi
}
cleanup() {
  stop_all
  if [ -z "${KEEP_ROOT:-}" ]; then rm -rf "$holder"; else echo "kept: $holder (the state root, inputs and outputs)"; fi
}
trap cleanup EXIT

start_service() {
  "$bin/kt3service" /Foreground >>"$holder/service.out" 2>&1 &
  service_pid=$!
}

"$bin/ktregister" "$bin/libktjob.so" >/dev/null
printers=(SoakA SoakB)
config="<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<Settings><Ports><Before><ActionList><Label>Before</Label><EnableLoadBalancing>false</EnableLoadBalancing><UID>{00000000-0000-0000-0000-000000000001}</UID><Actions></Actions></ActionList></Before><After><ActionList><Label>After</Label><EnableLoadBalancing>false</EnableLoadBalancing><UID>{00000000-0000-0000-0000-000000000002}</UID><Actions></Actions></ActionList></After>"
uid=10
for printer in "${printers[@]}"; do
  port="\\\\.\\pipe\\com.kestrune.port\\$printer"
  "$bin/ktprint" add-port "$port" >/dev/null
  "$bin/ktprint" add-printer "$printer" "$port" "Generic Raw Passthrough" --attributes 4097 >/dev/null
  config+="<Port><DriverName></DriverName><ActionList><Label>$printer</Label><EnableLoadBalancing>false</EnableLoadBalancing><UID>{00000000-0000-0000-0000-0000000000$uid}</UID><Actions><WriteFileOut><Path>$outputs/?DN?-?SN?.prn</Path><Append>false</Append></WriteFileOut></Actions></ActionList></Port>"
  uid=$((uid + 1))
done
config+="</Ports></Settings>"
printf '%s\n' "$config" >"$root/config.xml"

# Distinct content: a header naming the job, then random bytes; sizes from a
# few bytes to several MiB so that kills land mid-transfer too.
for ((i = 1; i <= jobs; i++)); do
  case $((RANDOM % 10)) in
    0) size=$(( (RANDOM % 8 + 1) * 1048576 )) ;;
    1 | 2) size=$(( RANDOM * 8 )) ;;
    *) size=$(( RANDOM % 4096 )) ;;
  esac
  { printf 'soak job %d\n' "$i"; head -c "$size" /dev/urandom; } >"$inputs/job$i"
  chmod 0644 "$inputs/job$i"
done

# Prints one job; a refused one is noted for the check.
declare -A refused=()
print_job() {
  local i="$1" printer="$2"
  if print_as print --document "job$i" "$printer" "$inputs/job$i" >/dev/null 2>>"$holder/ktprint.err"; then
    printed=$((printed + 1))
  else
    failed_prints=$((failed_prints + 1))
    refused[$i]=1
  fi
}

start_service
# The printing starts once the spooler serves the account: an ordinary
# account waits for the service's first start to start it.
deadline=$((SECONDS + 60))
until print_as printers >/dev/null 2>&1 || ((SECONDS >= deadline)); do sleep 0.1; done
service_kills=0
spooler_kills=0
printed=0
failed_prints=0
next_kill=$((RANDOM % 20 + 5))
for ((i = 1; i <= jobs; i++)); do
  print_job "$i" "${printers[$((i % 2))]}"
  if ((i >= next_kill)); then
    # Alternate, so both programs die as often; the moment within the work
    # is left to chance by a short random pause.
    sleep "0.$((RANDOM % 300))"
    if (( (service_kills + spooler_kills) % 2 == 0 )); then
      kill -KILL "$service_pid" 2>/dev/null && service_kills=$((service_kills + 1))
      wait "$service_pid" 2>/dev/null
      start_service
    else
      spooler="$(cat "$root/run/spooler.lock" 2>/dev/null)"
      if [ -n "$spooler" ] && kill -KILL "$spooler" 2>/dev/null; then spooler_kills=$((spooler_kills + 1)); fi
    fi
    next_kill=$((i + RANDOM % (2 * jobs / (2 * kills_each + 2) + 1) + 1))
  fi
done
# Make up the kills still missing, each while work is in flight.
while ((service_kills < kills_each || spooler_kills < kills_each)); do
  extra=$((jobs + service_kills + spooler_kills + 1))
  { printf 'soak job %d\n' "$extra"; head -c $((RANDOM * 16)) /dev/urandom; } >"$inputs/job$extra"
  chmod 0644 "$inputs/job$extra"
  print_job "$extra" "${printers[$((extra % 2))]}"
  sleep "0.$((RANDOM % 200))"
  if ((service_kills < kills_each)); then
    kill -KILL "$service_pid" 2>/dev/null && service_kills=$((service_kills + 1))
    wait "$service_pid" 2>/dev/null
    start_service
  fi
  spooler="$(cat "$root/run/spooler.lock" 2>/dev/null)"
  if ((spooler_kills < kills_each)) && [ -n "$spooler" ] && kill -KILL "$spooler" 2>/dev/null; then
    spooler_kills=$((spooler_kills + 1))
  fi
  jobs=$extra
done

# Let the work drain: a despooler for what is left, until both queues are
# empty and the service has nothing queued.
deadline=$((SECONDS + 600))
while ((SECONDS < deadline)); do
  "$bin/ktspoold" "$root" >/dev/null 2>&1
  left=0
  for printer in "${printers[@]}"; do
    n="$("$bin/ktprint" jobs "$printer" 2>/dev/null | grep -c .)"
    left=$((left + n))
  done
  queued="$(find "$root/queue" -type f | wc -l)"
  if ((left == 0 && queued == 0)); then break; fi
  sleep 1
done
sleep 2

lost=0
doubled=0
corrupted=0
outputs_count="$(find "$outputs" -type f | wc -l)"
for ((i = 1; i <= jobs; i++)); do
  [ -f "$inputs/job$i" ] || continue
  shopt -s nullglob
  files=("$outputs/job$i"-*.prn)
  shopt -u nullglob
  if ((${#files[@]} == 0)); then
    if [ -z "${refused[$i]:-}" ]; then
      lost=$((lost + 1))
      echo "lost: job$i"
    fi
    continue
  fi
  if ((${#files[@]} > 1)); then
    doubled=$((doubled + 1))
    echo "doubled: job$i (${#files[@]} outputs)"
  fi
  for f in "${files[@]}"; do
    if ! cmp -s "$f" "$inputs/job$i"; then
      corrupted=$((corrupted + 1))
      echo "corrupted: $f"
    fi
  done
done

echo "printed as: ${account:-root}"
echo "jobs printed: $printed (ktprint failures: $failed_prints)"
echo "outputs: $outputs_count"
echo "lost: $lost"
echo "doubled: $doubled"
echo "corrupted: $corrupted"
echo "kills: kt3service $service_kills, ktspoold $spooler_kills"
echo "spool files left: $(find "$root/spool" -type f | wc -l)"
spooler_left="$(find "$root/spooler" -type f | wc -l)"
echo "spooler data files left: $spooler_left"
((lost == 0 && doubled == 0 && corrupted == 0 && spooler_left == 0))
