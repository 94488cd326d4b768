#!/usr/bin/env bash
# Builds the benchmarks in Release (in build-bench/, a build folder of their
# own), runs every one and prints the README's performance table: each figure
# the median of RUNS runs (default 5), beside what it is measured against in
# the same run (cp, cp + fdatasync, one commit of a small file, the rate the
# jobs were submitted at, the solo rate, a plain read), so that a slow or
# busy machine slows both. The machine and its load are named once, above.
#
#   benchmarks/run.sh [RUNS]
#
# Run on demand; neither the test command nor CI runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-5}"
build="${BENCH_BUILD_DIR:-build-bench}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target service_bench spooler_bench reprint_bench \
  config_load_bench vbscript_bench mail_bench kt3service ktprint ktspoold ktjob ktvbscript >/dev/null
bin="$(cd "$build/bin" && pwd)"

median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
# The output of RUNS runs of a benchmark, one after the other.
runs_of() { for _ in $(seq "$runs"); do "$@" 2>/dev/null; done; }
# The median of the numbers that a sed expression picks out of outputs.
pick() { sed -n "$1" <<<"$2" | median; }
# The number after label on the line of service_bench's output that starts
# with key.
figure() { sed -nE "s/^$1:.* $2 ([0-9.]+).*/\1/p" <<<"$service"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f×", a / b}'; }
percent() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.0f %%", 100 * a / b}'; }
row() { printf '| %s | %s | %s | %s |\n' "$1" "$2" "$3" "$4"; }
loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

# The disk under the benchmarks' folder and its write cache (what an
# fdatasync waits for), when the kernel names them.
tmp="${TMPDIR:-/tmp}"
read -r fstype source < <(findmnt -no FSTYPE,SOURCE -T "$tmp")
disk="$fstype on $source"
dev="/sys/class/block/$(basename "$(realpath "$source" 2>/dev/null || echo "$source")")"
[[ -e "$dev/partition" ]] && dev="$(dirname "$(readlink -f "$dev")")"
[[ -r "$dev/queue/write_cache" ]] && disk="$disk (write cache: $(cat "$dev/queue/write_cache"))"
cpu="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
memory="$(awk '/^MemTotal:/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo)"
before="$(loadavg)"

table() {
  row "benchmark" "what it measures" "result" "against, in the same run"
  row "---" "---" "---" "---"

  service="$("$bin/service_bench" "$runs" 2>/dev/null)"
  for mib in 256 1024; do
    local job cp flushed
    job="$(figure "large-$mib" "Write File")"
    cp="$(figure "large-$mib" "cp")"
    flushed="$(figure "large-$mib" "cp and fdatasync")"
    row "\`service_bench\`" "a $mib MiB job from \`ktprint\` to a Write File output (last action)" "$job s" \
      "\`cp\` of the file to the same folder $cp s ($(ratio "$job" "$cp")); \`cp\` and \`fdatasync\` of the copy $flushed s ($(ratio "$job" "$flushed"))"
  done
  local latency commit listing
  latency="$(figure latency "output file: median")"
  commit="$(figure latency "fdatasync'ed: median")"
  listing="$(figure latency "the jobs: median")"
  row "" "one 4 KiB job, \`ktprint\`'s start to the output file complete" "median $latency ms" \
    "a new 4 KiB file written and \`fdatasync\`ed in the same folder: median $commit ms ($(ratio "$latency" "$commit")); \`ktprint jobs\` (a start that prints nothing): median $listing ms ($(ratio "$latency" "$listing"))"
  local delivered submitted solo
  delivered="$(figure throughput delivered)"
  submitted="$(figure throughput submitted)"
  row "" "200 jobs of 4 KiB from 16 concurrent \`ktprint\` submitters over 4 virtual printers, the first submission to the last output" \
    "$delivered jobs/s" "submitted at $submitted jobs/s ($(percent "$delivered" "$submitted"))"
  delivered="$(figure burst "the burst")"
  submitted="$(figure burst submitted)"
  solo="$(figure burst solo)"
  row "" "jobs delivered while 16 submitters print 200 jobs to one printer, per second of their submitting" "$delivered jobs/s" \
    "submitted at $submitted jobs/s ($(percent "$delivered" "$submitted")); the printer's solo rate, a queue of 200 released at once, $solo jobs/s ($(percent "$delivered" "$solo"))"
  for submitters in 4 16; do
    delivered="$(figure "one-printer-$submitters" delivered)"
    submitted="$(figure "one-printer-$submitters" submitted)"
    row "" "200 jobs of 4 KiB to one printer from $submitters submitters, the first submission to the last output" \
      "$delivered jobs/s" "submitted at $submitted jobs/s ($(percent "$delivered" "$submitted"))"
  done
  local printed drained
  printed="$(figure drain "ktprint median")"
  drained="$(figure drain "output median")"
  row "" "one 4 KiB job to another printer while 500 queued jobs drain, \`ktprint\`'s start to its end and to the output file complete" \
    "$printed ms and $drained ms" "the one 4 KiB job above, on an idle service: $latency ms ($(ratio "$drained" "$latency"))"
  # An ordinary account's outputs need an account made with useradd.
  if [[ $EUID -eq 0 ]]; then
    local outputs own archived
    outputs="$("$bin/service_bench" "$runs" --outputs 2>/dev/null)"
    own="$(sed -nE 's/^outputs: .* own folder median ([0-9.]+) ms.*/\1/p' <<<"$outputs")"
    archived="$(sed -nE 's/^outputs: .* archive median ([0-9.]+) ms.*/\1/p' <<<"$outputs")"
    row "" "one 4 KiB job of an ordinary account written into its own folder of a sticky drop (the steps taken as the account), \`ktprint\`'s start to the output file complete" \
      "median $own ms" "the same job written into a root-only archive folder (root's steps alone): median $archived ms ($(ratio "$own" "$archived"))"
  else
    row "" "an ordinary account's job written into its own folder" "not run" "needs root, to make the account"
  fi

  local out job cp
  out="$(runs_of "$bin/spooler_bench" 1024)"
  job="$(pick 's/.*ktprint to file port \([0-9.]*\) s.*/\1/p' "$out")"
  cp="$(pick 's/.*: cp \([0-9.]*\) s.*/\1/p' "$out")"
  row "\`spooler_bench\`" "\`ktprint --wait\` of a 1 GiB file to a file port (neither flushes)" "$job s" \
    "\`cp\` $cp s ($(ratio "$job" "$cp"))"

  # Spooling as an ordinary account needs accounts made with useradd.
  if [[ $EUID -eq 0 ]]; then
    local spooling key by_account by_root flushed empty held
    spooling="$("$bin/spooler_bench" --spooling "$runs" 2>/dev/null)"
    for key in 64 1024; do
      by_account="$(sed -nE "s/^transfer-$key: .* ordinary account ([0-9.]+) ms.*/\1/p" <<<"$spooling")"
      by_root="$(sed -nE "s/^transfer-$key: .* by root ([0-9.]+) ms.*/\1/p" <<<"$spooling")"
      flushed="$(sed -nE "s/^transfer-$key: .* fdatasync ([0-9.]+) ms.*/\1/p" <<<"$spooling")"
      row "$([[ $key == 64 ]] && echo "\`spooler_bench --spooling\`")" "a $([[ $key == 64 ]] && echo "64 MiB" || echo "1 GiB") document spooled by \`ktprint\` of an ordinary account, through ktspoold's socket" \
        "$by_account ms" "root's \`ktprint\`, which spools in its own process: $by_root ms ($(ratio "$by_account" "$by_root")); \`cp\` and \`fdatasync\` of the file $flushed ms"
    done
    for key in 4k 64 1024; do
      empty="$(sed -nE "s/^queue-$key: .* holding no jobs ([0-9.]+) ms.*/\1/p" <<<"$spooling")"
      held="$(sed -nE "s/^queue-$key: .* paused jobs ([0-9.]+) ms.*/\1/p" <<<"$spooling")"
      row "" "a $(sed -nE "s/^queue-$key: (.*) spooled .*/\1/p" <<<"$spooling") document spooled by an ordinary account that holds 10,000 paused jobs" \
        "$held ms" "the same by an account that holds none: $empty ms ($(ratio "$held" "$empty"))"
    done
  else
    row "\`spooler_bench --spooling\`" "spooling as an ordinary account" "not run" "needs root, to make the accounts"
  fi

  out="$(runs_of "$bin/reprint_bench")"
  job="$(pick 's/^reprint [0-9]* MiB: \([0-9.]*\) s.*/\1/p' "$out")"
  cp="$(pick 's/.*cp: \([0-9.]*\) s.*/\1/p' "$out")"
  row "\`reprint_bench\`" "a Reprint action copying a 1 GiB spool file into a new spooler job (neither flushes)" \
    "$job s" "\`cp\` $cp s ($(ratio "$job" "$cp"))"

  row "\`config_load_bench\`" "loading a configuration of 100 ports with 10 actions each" \
    "median $(pick 's/^load: median \([0-9.]*\) ms.*/\1/p' "$(runs_of "$bin/config_load_bench")") ms" \
    "— (processor only)"
  out="$(runs_of "$bin/vbscript_bench")"
  row "\`vbscript_bench\`" "a VBScript loop of 10,000,000 additions" \
    "$(pick 's/^loop of .*: \([0-9.]*\) s.*/\1/p' "$out") s" "— (processor only)"
  local host bare
  host="$(pick 's/^Conditional expression through the script host: \([0-9.]*\) us.*/\1/p' "$out")"
  bare="$(pick 's/^expression parsed and evaluated, bare engine: \([0-9.]*\) us.*/\1/p' "$out")"
  row "" "a Conditional's expression parsed and evaluated through the script host" "$host µs" \
    "the like test on constants in a bare engine: $bare µs ($(ratio "$host" "$bare"))"
  out="$(runs_of "$bin/mail_bench")"
  local layout read
  layout="$(pick 's/.*mail layout \([0-9]*\) MiB\/s.*/\1/p' "$out")"
  read="$(pick 's/.*plain read \([0-9]*\) MiB\/s.*/\1/p' "$out")"
  row "\`mail_bench\`" "laying out a mail with a 256 MiB attachment" "$layout MiB/s of attachment" \
    "a plain read of the file from the page cache: $read MiB/s ($(percent "$layout" "$read"))"
}

# The table is gathered first, so that the load average after it is known
# when the heading is printed.
rows="$(table)"
echo "Machine: $cpu, $(nproc) CPUs, $memory; benchmarks' folder $tmp on $disk."
echo "Figures: median of $runs runs each. Load average (1, 5, 15 min) before: $before; after: $(loadavg)."
echo
echo "$rows"
