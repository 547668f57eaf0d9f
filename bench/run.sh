#!/usr/bin/env bash
# Builds the benchmarks in release mode, runs them all and prints the table of
# ratios measured in that run.
#
#   bash bench/run.sh            full run (a few minutes), table at the end
#   bash bench/run.sh --smoke    every benchmark once on small trees (CI)
#
# Extra arguments go to the benchmark binary (e.g. --benchmark_filter=large).
# MIRA3D_BENCH_BUILD sets the build folder, MIRA3D_BENCH_JOBS the build jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MIRA3D_BENCH_BUILD:-$root/build-bench}
jobs=${MIRA3D_BENCH_JOBS:-4}

smoke=0
args=()
for a in "$@"; do
  if [ "$a" = "--smoke" ]; then smoke=1; else args+=("$a"); fi
done

bash "$root/scripts/install-deps.sh"

cd "$root"
# The core library is all the benchmarks need.
cmake --preset bench -B "$build" -DMIRA3D_BUILD_TOOLS=OFF -DMIRA3D_CORE_ONLY=ON >/dev/null
cmake --build "$build" --target attribute_bench -j "$jobs"
bin="$build/bench/attribute_bench"

if ((smoke)); then
  exec "$bin" --smoke "${args[@]}"
fi

out="$build/bench-results.json"
"$bin" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 \
  --benchmark_out="$out" --benchmark_out_format=json "${args[@]}"
python3 "$root/bench/ratios.py" "$out"
echo
echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
