#!/usr/bin/env bash
# attrblock on 1000 object-shaped blocks: to JSON lines and back into block
# files, in one process on 1, 2, 4 and 8 threads (release build).
#
#   bash bench/batch.sh [benchmark arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MIRA3D_BENCH_BUILD:-$root/build-bench-tools}
bash "$root/scripts/install-deps.sh"
cd "$root"
cmake --preset bench -B "$build" -DMIRA3D_BUILD_TOOLS=ON -DMIRA3D_CORE_ONLY=OFF >/dev/null
cmake --build "$build" --target batch_bench -j "${MIRA3D_BENCH_JOBS:-4}"
"$build/bench/batch_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
echo "Machine: $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
