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

packages=(cmake ninja-build g++ libbenchmark-dev libprotobuf-dev protobuf-compiler libmsgpack-cxx-dev python3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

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
