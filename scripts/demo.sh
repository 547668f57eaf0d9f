#!/usr/bin/env bash
# The project's main job: build, install into a local prefix, and show the
# installed tools and package at work on a pipeline attribute tree.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
prefix="$PWD/out/install"
log="$PWD/out/demo-build.log"
mkdir -p out
# The build's own lines go to a log; its last ones are shown if it fails.
echo "building the release preset (log: $log)"
if ! { cmake --preset release -DMIRA3D_CORE_ONLY=OFF && cmake --build --preset release; } >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "the build failed; the whole log is $log" >&2
  exit 1
fi
echo "installing into $prefix"
cmake --install build/release --prefix "$prefix" >>"$log" 2>&1
bin="$prefix/bin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

say() { printf '\n$ %s\n' "$*"; }
run() { say "$@"; "$@"; }

echo "installed into $prefix; now running the installed tools on a pipeline tree"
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

echo
echo "building examples/consumer, an outside CMake project, against the installed package"
cmake -S examples/consumer -B build/consumer -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >>"$log" 2>&1
cmake --build build/consumer >>"$log" 2>&1
run ./build/consumer/blockdemo

# How to go on with what was installed.
pydir=$(cd "$prefix" && ls -d lib*/python3*/*-packages 2>/dev/null | head -n 1 || true)
python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' build/release/CMakeCache.txt)
echo
echo "To use the installed tools and module in a shell:"
echo "  export PATH=\"$prefix/bin:\$PATH\""
if [ -n "$pydir" ]; then
  echo "  export PYTHONPATH=\"$prefix/$pydir\${PYTHONPATH:+:\$PYTHONPATH}\""
  echo "  $python -c 'import mira3d_attr'   # the interpreter the module is built for"
fi
