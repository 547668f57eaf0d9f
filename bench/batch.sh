#!/usr/bin/env bash
# attrblock on 1000 object-shaped blocks: the built tool, to JSON lines and
# back into block files in /dev/shm, beside the same conversion in process
# without files (batch_bench), turn about, each pinned to one core and to
# four (taskset); medians of 5 rounds of wall time. Prints the table of
# bench/README.md.
#
#   bash bench/batch.sh [--all]     --all: also batch_bench's in-process runs of the tool
#
# MIRA3D_BENCH_CPUS names the CPU sets for the pinned runs ("2 2-5" unless
# given), so that they can go to cores that nothing else uses.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MIRA3D_BENCH_BUILD:-$root/build-bench-tools}
bash "$root/scripts/install-deps.sh"
cd "$root"
cmake --preset bench -B "$build" -DMIRA3D_BUILD_TOOLS=ON -DMIRA3D_CORE_ONLY=OFF >/dev/null
cmake --build "$build" --target batch_bench attrblock -j "${MIRA3D_BENCH_JOBS:-4}" >/dev/null
# The collection in memory where there is such a file system, so that the
# disk does not decide the figures.
tmp_root=${MIRA3D_BENCH_TMP:-$( [ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
bench=$build/bench/batch_bench
if [ "${1:-}" = "--all" ]; then
    TMPDIR=$tmp_root "$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
fi

tool=$build/tools/attrblock/attrblock
work=$(mktemp -d "$tmp_root/attrblock-batch-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bench" --write-collection "$work"
median() { sort -g | awk '{v[NR] = $1} END {printf "%.3f", v[int((NR + 1) / 2)]}'; }
# Seconds of wall time of one command.
seconds() {
    local TIMEFORMAT='%R'
    { time "$@" >/dev/null 2>&1; } 2>&1
}
echo "| CPUs | tool to-json | tool from-json --jsonl | tool round trip | in process | tool / in process (median of the rounds') | in process, no check |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for cpus in ${MIRA3D_BENCH_CPUS:-2 2-5}; do
    jobs=$(taskset -c "$cpus" nproc)
    # Turn about, so that the tool and the conversion in process meet the
    # same load from other work: each round the tool's two commands, then
    # the conversion with the check and without (one process, mean of its
    # iterations).
    for _ in 1 2 3 4 5; do
        rm -rf "$work/copies"
        a=$(seconds taskset -c "$cpus" "$tool" to-json -j "$jobs" -r "$work/blocks" -o "$work/all.jsonl")
        b=$(seconds taskset -c "$cpus" "$tool" from-json --jsonl "$work/all.jsonl" -j "$jobs" -o "$work/copies")
        read -r c u < <(taskset -c "$cpus" "$bench" "--benchmark_filter=in_process_1000/jobs:$jobs/" \
            --benchmark_min_time=0.3 --benchmark_format=json 2>/dev/null |
            python3 -c 'import json,sys; print(*(b["real_time"] / 1e3 for b in json.load(sys.stdin)["benchmarks"]))')
        echo "$a $b $(echo "$a + $b" | bc) $c $(echo "($a + $b) / $c" | bc -l) $u"
    done >"$work/times"
    for f in "$work"/copies/*; do cmp -s "$f" "$work/blocks/${f##*/????????-}" || { echo "copy differs: $f"; exit 1; }; done
    col() { cut -d' ' -f"$1" "$work/times" | median; }
    printf '| %s (-j %s) | %s s | %s s | %s s | %s s | %s | %s s |\n' "$cpus" "$jobs" \
        "$(col 1)" "$(col 2)" "$(col 3)" "$(col 4)" "$(col 5)" "$(col 6)"
done
echo
echo "JSON lines: $(du -m "$work/all.jsonl" | cut -f1) MB of $(du -sm "$work/blocks" | cut -f1) MB of blocks;" \
    "$(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
