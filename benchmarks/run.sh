#!/usr/bin/env bash
# Builds the benchmarks in Release (in build-bench/, a build folder of their
# own), runs every one and prints the README's performance table: each figure
# the median of RUNS runs (default 5), the machine's load average beside it,
# and for every large job the cp baseline of the same run.
#
#   benchmarks/run.sh [RUNS]
#
# Run on demand; neither the test command nor CI runs it. A busy machine gives
# slow figures: compare the load average printed beside each one.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-5}"
build="${BENCH_BUILD_DIR:-build-bench}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target service_bench spooler_bench reprint_bench \
  config_load_bench vbscript_bench mail_bench kt3service ktprint ktspoold ktjob ktvbscript >/dev/null
bin="$(cd "$build/bin" && pwd)"

load() { cut -d' ' -f1 /proc/loadavg; }
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
# The output of RUNS runs of a benchmark, one after the other.
runs_of() { for _ in $(seq "$runs"); do "$@" 2>/dev/null; done; }
# The median of the numbers that a sed expression picks out of outputs.
pick() { sed -n "$1" <<<"$2" | median; }
row() { printf '| %s | %s | %s | %s |\n' "$1" "$2" "$3" "$4"; }

echo "Figures: median of $runs runs each; $(nproc) CPUs, $(free -g | awk '/Mem:/ {print $2}') GiB; load average before: $(cat /proc/loadavg | cut -d' ' -f1-3)"
echo
row "benchmark" "what it measures" "result" "load average"
row "---" "---" "---" "---"

service="$("$bin/service_bench" "$runs" 2>/dev/null | grep -E '^(large|latency|throughput|burst|submitters|drain)')"
l="$(load)"
for mib in 256 1024; do
  line="$(grep "^large-$mib:" <<<"$service")"
  job="$(sed -E 's/.*Write File ([0-9.]+) s.*/\1/' <<<"$line")"
  cp="$(sed -E 's/.*cp ([0-9.]+) s.*/\1/' <<<"$line")"
  ratio="$(sed -E 's/.*ratio ([0-9.]+).*/\1/' <<<"$line")"
  row "\`service_bench\`" "a $mib MiB job from \`ktprint\` to a Write File output (last action), against \`cp\` of the same file in the same run" \
    "$job s against $cp s (${ratio}×)" "$l"
done
row "" "one 4 KiB job, \`ktprint\`'s start to the output file complete" \
  "median $(sed -nE 's/^latency:.*median ([0-9.]+) ms.*/\1/p' <<<"$service") ms" "$l"
row "" "200 jobs of 4 KiB from 16 concurrent \`ktprint\` submitters over 4 virtual printers" \
  "$(sed -nE 's/^throughput:.*median ([0-9]+) jobs.*/\1/p' <<<"$service") jobs/s" "$l"
row "" "delivery while 16 submitters print 200 jobs to one printer, against the printer's solo rate" \
  "$(sed -nE 's/^burst:.*median ([0-9]+) jobs\/s; solo ([0-9]+) jobs\/s; ([0-9]+) %.*/\1 jobs\/s against \2 (\3 %)/p' <<<"$service")" "$l"
row "" "one 4 KiB job to another printer while 500 queued jobs drain, \`ktprint\`'s start to its end and to the output file complete" \
  "$(sed -nE 's/^drain:.*ktprint median ([0-9.]+) ms; output median ([0-9.]+) ms.*/\1 ms and \2 ms/p' <<<"$service")" "$l"
row "" "200 jobs of 4 KiB to one printer, the first submission to the last output, from 4 and from 16 submitters" \
  "$(sed -nE 's/^submitters:.*4 submitters median ([0-9]+) jobs\/s; 16 submitters median ([0-9]+) jobs\/s.*/\1 jobs\/s from 4, \2 from 16/p' <<<"$service")" "$l"

out="$(runs_of "$bin/spooler_bench" 1024)"
spool_job="$(pick 's/.*ktprint to file port \([0-9.]*\) s.*/\1/p' "$out")"
spool_cp="$(pick 's/.*: cp \([0-9.]*\) s.*/\1/p' "$out")"
row "\`spooler_bench\`" "\`ktprint\` of a 1 GiB file to a file port, against \`cp\`" \
  "$spool_job s against $spool_cp s ($(awk -v a="$spool_job" -v b="$spool_cp" 'BEGIN {printf "%.2f", a / b}')×)" "$(load)"

out="$(runs_of "$bin/reprint_bench")"
reprint_job="$(pick 's/^reprint [0-9]* MiB: \([0-9.]*\) s.*/\1/p' "$out")"
reprint_cp="$(pick 's/.*cp: \([0-9.]*\) s.*/\1/p' "$out")"
row "\`reprint_bench\`" "a Reprint action copying a 1 GiB spool file into a new spooler job, against \`cp\`" \
  "$reprint_job s against $reprint_cp s ($(awk -v a="$reprint_job" -v b="$reprint_cp" 'BEGIN {printf "%.2f", a / b}')×)" "$(load)"

row "\`config_load_bench\`" "loading a configuration of 100 ports with 10 actions each" \
  "median $(pick 's/^load: median \([0-9.]*\) ms.*/\1/p' "$(runs_of "$bin/config_load_bench")") ms" "$(load)"
out="$(runs_of "$bin/vbscript_bench")"
row "\`vbscript_bench\`" "a VBScript loop of 10,000,000 additions" \
  "$(pick 's/^loop of .*: \([0-9.]*\) s.*/\1/p' "$out") s" "$(load)"
row "" "a Conditional's expression parsed and evaluated through the script host" \
  "$(pick 's/^Conditional expression through the script host: \([0-9.]*\) us.*/\1/p' "$out") µs" "$(load)"
row "\`mail_bench\`" "laying out a mail with a 256 MiB attachment" \
  "$(pick 's/.*mail layout \([0-9]*\) MiB\/s.*/\1/p' "$(runs_of "$bin/mail_bench")") MiB/s of attachment" "$(load)"
