#!/usr/bin/env bash
# Builds the benchmarks in release mode, runs them three times pinned to one
# core and prints the tables of bench/README.md from the worst of the runs.
#
#   bash bench/run.sh            build, three runs, the tables
#   bash bench/run.sh --readme   the same, and the tables written into bench/README.md
#   bash bench/run.sh --smoke    every benchmark once on small trees (CI)
#
# Extra arguments go to the benchmark binary (e.g. --benchmark_filter=large).
# MIRA3D_BENCH_CPU picks the core (the last one unless given), MIRA3D_BENCH_RUNS
# the number of runs (3), MIRA3D_BENCH_BUILD the build folder, MIRA3D_BENCH_JOBS
# the build jobs (4).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MIRA3D_BENCH_BUILD:-$root/build-bench}
jobs=${MIRA3D_BENCH_JOBS:-4}
cpu=${MIRA3D_BENCH_CPU:-$(($(nproc) - 1))}
runs=${MIRA3D_BENCH_RUNS:-3}

smoke=0
readme=()
args=()
for a in "$@"; do
  case "$a" in
    --smoke) smoke=1 ;;
    --readme) readme=(--readme "$root/bench/README.md") ;;
    *) args+=("$a") ;;
  esac
done

bash "$root/scripts/install-deps.sh"

cd "$root"
# The core library is all the benchmarks need.
cmake --preset bench -B "$build" -DMIRA3D_BUILD_TOOLS=OFF -DMIRA3D_CORE_ONLY=ON >/dev/null
cmake --build "$build" --target attribute_bench round_trip_bench -j "$jobs"
bin="$build/bench/attribute_bench"

if ((smoke)); then
  exec "$bin" --smoke "${args[@]}"
fi

start=$SECONDS
files=()
for ((i = 1; i <= runs; i++)); do
  out="$build/bench-run-$i.json"
  taskset -c "$cpu" "$bin" --benchmark_min_time=0.2 --benchmark_out="$out" --benchmark_out_format=json \
    "${args[@]}" >/dev/null
  files+=("$out")
  echo "run $i of $runs done on CPU $cpu after $((SECONDS - start)) s" >&2
done
python3 "$root/bench/table.py" "${files[@]}" "${readme[@]}"
echo
echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'); $((SECONDS - start)) s for $runs runs"
