#!/usr/bin/env bash
# Builds the programs the demo runs (no tests: scripts/test.sh builds
# everything) and runs the main job in a fresh temporary state root: a
# virtual printer whose action list writes each job to a file receives a
# real print job through the spooler and the print service.
#
#   scripts/demo.sh            build in build/, then run the demo
#   BUILD_DIR=dir scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The service with the job object and script engine it registers, the
# spooler's client and despooler, and the registration program.
cmake --build "$build" -j"$(nproc)" \
  --target kt3service ktspoold ktprint ktregister ktjob ktvbscript
echo "The build is ready in $build/bin."
bin="$(cd "$build/bin" && pwd)"

# Everything the machine would keep lives in this folder for the demo only.
root="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-demo-XXXXXX")"
export KESTRUNE_ROOT="$root"
service_pid=""
cleanup() {
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
    kill -TERM "$service_pid"
    wait "$service_pid" || true
  fi
  rm -rf "$root"
}
trap cleanup EXIT

step() { printf '\n== %s\n' "$*"; }

printer="Demo Printer"
port="\\\\.\\pipe\\com.kestrune.port\\$printer"
output="$root/output"

step "State root $root; the job object is registered there"
"$bin/ktregister" "$bin/libktjob.so"

step "Virtual printer \"$printer\" on port $port"
"$bin/ktprint" add-port "$port"
"$bin/ktprint" add-printer "$printer" "$port" "Generic Raw Passthrough" \
  --comment "Kestrune - Virtual Printer" --attributes 4097   # QUEUED | RAW_ONLY

step "Configuration: the printer's action list holds one Write File action"
cat >"$root/config.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<Settings>
  <Ports>
    <Port>
      <DriverName></DriverName>
      <ActionList>
        <Label>$printer</Label>
        <EnableLoadBalancing>false</EnableLoadBalancing>
        <UID>{6F1C2A40-3B55-4C1E-9D2A-0D5E8B7A1C01}</UID>
        <Actions>
          <WriteFileOut>
            <Path>$output/?DN?-job?SN?-?UN?.prn</Path>
            <Append>false</Append>
          </WriteFileOut>
        </Actions>
      </ActionList>
    </Port>
  </Ports>
</Settings>
EOF
cat "$root/config.xml"

step "Starting the print service (kt3service /Foreground)"
"$bin/kt3service" /Foreground >"$root/service.out" 2>&1 &
service_pid=$!
for _ in $(seq 1 200); do
  grep -q "Starting Kestrune service." "$root/ktlog.txt" 2>/dev/null && break
  sleep 0.05
done

document="README.md"
step "Printing $document through the spooler client (the spooler despools it on its own)"
"$bin/ktprint" print --document "$document" "$printer" "$document"

for _ in $(seq 1 400); do
  [ -n "$(ls -A "$output" 2>/dev/null)" ] && break
  sleep 0.05
done
result="$(ls "$output"/* 2>/dev/null | head -n 1 || true)"
if [ -z "$result" ]; then
  echo "No output file arrived." >&2
  cat "$root/ktlog.txt" >&2 || true
  exit 1
fi

step "Output file"
ls -l "$output"
if cmp -s "$document" "$result"; then
  echo "$(basename "$result") holds the printed file byte for byte."
else
  echo "$(basename "$result") differs from the printed file." >&2
  exit 1
fi

step "Stopping the service"
kill -TERM "$service_pid"
wait "$service_pid"
service_pid=""

step "Log ($root/ktlog.txt)"
cat "$root/ktlog.txt"
