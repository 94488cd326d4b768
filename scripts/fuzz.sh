#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz/ and runs each for a
# while: scripts/fuzz.sh [seconds per target, default 10] [target...].
#
# Each target starts from its seeds (fuzz/corpus/<target>) and from what its
# earlier runs kept (build-fuzz/corpus/<target>). An input that makes a
# target fail (memory fault, leak, undefined behaviour, an unexpected
# exception, an input that runs longer than 25 s) is saved as
# build-fuzz/findings/<target>-crash-<hash> (or -leak-, -timeout-, -oom-),
# the target's output stays in build-fuzz/logs/<target>.log, and the run
# fails. Run a finding again with: build-fuzz/bin/<target>_fuzzer <file>
#
# Without clang the targets are not built and the run passes with a note.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-10}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(settings queuefile json vbscript spooler_socket)

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed; the fuzz targets were not run"
  exit 0
fi

work="$PWD/build-fuzz"
cmake -S . -B "$work" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKESTRUNE_BUILD_FUZZERS=ON -DKESTRUNE_BUILD_TESTS=OFF >/dev/null
cmake --build "$work" -j"$(nproc)" --target fuzzers

mkdir -p "$work/findings" "$work/logs"
failed=()
for target in "${targets[@]}"; do
  corpus="$work/corpus/$target"
  log="$work/logs/$target.log"
  mkdir -p "$corpus"
  # Findings stop the run at once; a -timeout per input well above any
  # honest input (the script target interrupts its runs after 50 ms).
  if "$work/bin/${target}_fuzzer" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$work/findings/$target-" \
      "$corpus" "$PWD/fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $target: no finding in ${runs:-?} inputs (${seconds} s)"
  else
    echo "fuzz: $target FAILED; its output (build-fuzz/logs/$target.log) ends:"
    tail -n 40 "$log"
    grep -h '^artifact_prefix\|Test unit written to' "$log" || true
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in: ${failed[*]} (inputs in build-fuzz/findings)"
  exit 1
fi
