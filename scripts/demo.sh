#!/usr/bin/env bash
# The project's main job: build, install into a local prefix, and show the
# installed tools and package at work on a pipeline attribute tree.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
prefix="$PWD/out/install"
cmake --preset release -DMIRA3D_CORE_ONLY=OFF >/dev/null
cmake --build --preset release
cmake --install build/release --prefix "$prefix" >/dev/null
bin="$prefix/bin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

say() { printf '\n$ %s\n' "$*"; }
run() { say "$@"; "$@"; }

echo "installed into $prefix"
run "$bin/attrblock" build 管线属性.名称=给水管-01 管线属性.DN=150 管线属性.Flange.Rating=PN16 -o "$work/pairs.blk"
run "$bin/attrblock" show "$work/pairs.blk"
run "$bin/attrblock" from-json examples/attrblock/pipeline.json -o "$work/pipeline.blk"
run "$bin/attrblock" show "$work/pipeline.blk"
run "$bin/attrblock" check "$work/pipeline.blk"

head -c 1000 "$work/pipeline.blk" >"$work/damaged.blk"
say "$bin/attrblock" check "$work/damaged.blk"
"$bin/attrblock" check "$work/damaged.blk" || echo "(exit $?)"
say "$bin/attrblock" explain "$work/damaged.blk" "| tail -n 6"
{ "$bin/attrblock" explain "$work/damaged.blk" || true; } | tail -n 6

say "$bin/attrblock" to-json "$work/pairs.blk" "| head -n 20"
"$bin/attrblock" to-json "$work/pairs.blk" | head -n 20
say "$bin/attrblock" to-json "$work/pipeline.blk" "| $bin/attrblock from-json - | cmp - $work/pipeline.blk"
"$bin/attrblock" to-json "$work/pipeline.blk" | "$bin/attrblock" from-json - | cmp - "$work/pipeline.blk" &&
  echo "JSON round trip: identical bytes"
run "$bin/attrblock" get "$work/pipeline.blk" 管线属性 名称
run "$bin/attrblock" get --type double "$work/pipeline.blk" 管线属性 DN

run "$bin/hostsim" examples/scenarios/show-pipe-attributes.json

cmake -S examples/consumer -B build/consumer -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build build/consumer >/dev/null
run ./build/consumer/blockdemo
