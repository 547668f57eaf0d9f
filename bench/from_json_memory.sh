#!/usr/bin/env bash
# Peak memory of attrblock on one large block (148591 nodes, 30 MB; its
# indented JSON 176 MB): from-json of the JSON beside check of the block,
# which holds the tree and the block alone. Maximum resident set size from
# /usr/bin/time -v, and the wall time, pinned to one core.
#
#   bash bench/from_json_memory.sh        (MIRA3D_BENCH_CPU: the core, 2 unless given)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MIRA3D_BENCH_BUILD:-$root/build-bench-tools}
bash "$root/scripts/install-deps.sh"
command -v /usr/bin/time >/dev/null || { apt-get update -qq && apt-get install -y -qq time >/dev/null; }
cd "$root"
cmake --preset bench -B "$build" -DMIRA3D_BUILD_TOOLS=ON -DMIRA3D_CORE_ONLY=OFF >/dev/null
cmake --build "$build" --target batch_bench attrblock -j "${MIRA3D_BENCH_JOBS:-4}"
tool=$build/tools/attrblock/attrblock
tmp_root=${MIRA3D_BENCH_TMP:-$( [ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
work=$(mktemp -d "$tmp_root/attrblock-memory-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/batch_bench" --write-large-block "$work/large.blk"
"$tool" to-json "$work/large.blk" -o "$work/large.json"
# Maximum resident set (MB) and wall time of one command.
peak() {
    /usr/bin/time -v taskset -c "${MIRA3D_BENCH_CPU:-2}" "$@" 2>&1 >/dev/null |
        awk '/Maximum resident/ {kb = $NF} /Elapsed/ {t = $NF} END {printf "%.0f MB, %s", kb / 1000, t}'
}
megabytes() { echo $(($(stat -c %s "$1") / 1000000)); }
echo "block: $(megabytes "$work/large.blk") MB, JSON: $(megabytes "$work/large.json") MB"
echo "check:     $(peak "$tool" check "$work/large.blk")"
echo "from-json: $(peak "$tool" from-json "$work/large.json" -o "$work/copy.blk")"
cmp "$work/copy.blk" "$work/large.blk"
