#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehavior-
# Sanitizer, the module instrumented too) and runs each for a bounded time,
# starting from the checked-in seeds. Any crash, leak, out-of-memory or
# timeout fails the run.
#
#   fuzz/run.sh --ci             every target for MIRA3D_FUZZ_SECONDS (default 45)
#   fuzz/run.sh --long [target]  one hour each (MIRA3D_FUZZ_SECONDS overrides),
#                                keeping what it finds in build-fuzz/corpus
#
# Environment:
#   MIRA3D_FUZZ_SECONDS   seconds per target
#   MIRA3D_FUZZ_JOBS      targets run side by side (default 2)
#   MIRA3D_FUZZ_BUILD     build folder (default build-fuzz)
#   MIRA3D_FUZZ_RSS_MB    -rss_limit_mb (default 2048)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:---ci}
only=${2:-}
case "$mode" in
  --ci) seconds=${MIRA3D_FUZZ_SECONDS:-45} ;;
  --long) seconds=${MIRA3D_FUZZ_SECONDS:-3600} ;;
  *) echo "usage: $0 --ci | --long [target]" >&2; exit 2 ;;
esac
build=${MIRA3D_FUZZ_BUILD:-$root/build-fuzz}
jobs=${MIRA3D_FUZZ_JOBS:-2}
rss=${MIRA3D_FUZZ_RSS_MB:-2048}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

cmake --preset fuzz -B "$build" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build "$build" --target fuzz_all -j "${MIRA3D_BUILD_JOBS:-4}"

targets=()
for exe in "$build"/fuzz/fuzz_*; do
  name=$(basename "$exe")
  [[ -x "$exe" && ( -z "$only" || "$name" == "$only" ) ]] && targets+=("$name")
done
[[ ${#targets[@]} -gt 0 ]] || { echo "no fuzz targets built" >&2; exit 1; }

# Leaks are errors; a deep but legal tree must not be taken for a stack overflow.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0:detect_stack_use_after_return=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

logs="$build/fuzz-logs"
mkdir -p "$logs"
run_one() {
  local name=$1 seeds="$root/fuzz/corpus/${1#fuzz_}"
  local work="$build/corpus/${1#fuzz_}"
  # A long run keeps its corpus; a CI run starts from the seeds each time.
  [[ "$mode" == --ci ]] && rm -rf "$work"
  mkdir -p "$work" "$logs/$name"
  [[ -d "$seeds" ]] || seeds=
  (cd "$logs/$name" && "$build/fuzz/$name" "$work" ${seeds:+"$seeds"} \
      -max_total_time="$seconds" -rss_limit_mb="$rss" -malloc_limit_mb="$rss" -max_len=4096 -timeout=10 \
      -print_final_stats=1 -error_exitcode=77 -timeout_exitcode=78 > "$logs/$name.log" 2>&1)
}

status=0
pids=()
names=()
for name in "${targets[@]}"; do
  run_one "$name" & pids+=($!); names+=("$name")
  if (( ${#pids[@]} >= jobs )); then
    wait "${pids[0]}" || { echo "FAIL $names (see $logs/${names[0]}.log)"; status=1; }
    pids=("${pids[@]:1}"); names=("${names[@]:1}")
  fi
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || { echo "FAIL ${names[$i]} (see $logs/${names[$i]}.log)"; status=1; }
done

printf '%-22s %12s %8s %8s %10s\n' target executions cov ft corpus
for name in "${targets[@]}"; do
  log="$logs/$name.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.*corp: \([0-9]*\/[0-9A-Za-z]*\).*/\1/p' <<<"$last")
  printf '%-22s %12s %8s %8s %10s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}"
  grep -E 'ERROR|SUMMARY|invariant failed' "$log" | head -5 || true
done
if (( status == 0 )); then echo "fuzz: all ${#targets[@]} targets passed"; else echo "fuzz: failures above"; fi
exit $status
