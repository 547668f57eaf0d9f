#!/usr/bin/env bash
# attrblock on 1000 object-shaped blocks: to JSON lines and back into block
# files, in one process on 1, 2, 4 and 8 threads (release build), then the
# built tool itself pinned to one core and to four (taskset), medians of 5 of
# wall time and of CPU time.
#
#   bash bench/batch.sh [benchmark arguments]
#
# MIRA3D_BENCH_CPUS names the CPU sets for the pinned runs ("2 2-5" unless
# given), so that they can go to cores that nothing else uses.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MIRA3D_BENCH_BUILD:-$root/build-bench-tools}
bash "$root/scripts/install-deps.sh"
cd "$root"
cmake --preset bench -B "$build" -DMIRA3D_BUILD_TOOLS=ON -DMIRA3D_CORE_ONLY=OFF >/dev/null
cmake --build "$build" --target batch_bench attrblock -j "${MIRA3D_BENCH_JOBS:-4}"
# The collection in memory where there is such a file system, so that the
# disk does not decide the figures.
tmp_root=${MIRA3D_BENCH_TMP:-$( [ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
TMPDIR=$tmp_root "$build/bench/batch_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"

tool=$build/tools/attrblock/attrblock
work=$(mktemp -d "$tmp_root/attrblock-batch-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/batch_bench" --write-collection "$work"
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# Seconds of wall time and of CPU time (user + system) of one command.
seconds() {
    local TIMEFORMAT='%R %U %S' times
    times=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
    awk '{printf "%s %.3f\n", $1, $2 + $3}' <<<"$times"
}
for cpus in ${MIRA3D_BENCH_CPUS:-2 2-5}; do
    jobs=$(taskset -c "$cpus" nproc)
    for _ in 1 2 3 4 5; do
        rm -rf "$work/copies"
        read -r a ac < <(seconds taskset -c "$cpus" "$tool" to-json -j "$jobs" -r "$work/blocks" -o "$work/all.jsonl")
        read -r b bc < <(seconds taskset -c "$cpus" "$tool" from-json --jsonl "$work/all.jsonl" -j "$jobs" -o "$work/copies")
        echo "$a $b $(echo "$a + $b" | bc) $(echo "$ac + $bc" | bc)"
    done >"$work/times"
    for f in "$work"/copies/*; do cmp -s "$f" "$work/blocks/${f##*/????????-}" || { echo "copy differs: $f"; exit 1; }; done
    printf 'CPUs %-4s (-j %s): to-json %s s, from-json --jsonl %s s, round trip %s s, its CPU time %s s (medians of 5)\n' \
        "$cpus" "$jobs" "$(cut -d' ' -f1 "$work/times" | median)" "$(cut -d' ' -f2 "$work/times" | median)" \
        "$(cut -d' ' -f3 "$work/times" | median)" "$(cut -d' ' -f4 "$work/times" | median)"
done
echo "JSON lines: $(du -m "$work/all.jsonl" | cut -f1) MB of $(du -sm "$work/blocks" | cut -f1) MB of blocks"
echo "Machine: $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
