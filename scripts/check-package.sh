#!/usr/bin/env bash
# Installs a build into a fresh prefix and builds an outside project against
# the installed package. Usage: check-package.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/dev}"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix" build/consumer-check' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
cmake -S examples/consumer -B build/consumer-check -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build build/consumer-check >/dev/null
./build/consumer-check/blockdemo >/dev/null
echo "package check: an outside project builds and runs against the installed package"

# The Python module, where built, imports from the prefix and finds the
# installed library through its RPATH.
module=$(find "$prefix" -name 'mira3d_attr*.so' -print -quit)
if [ -n "$module" ]; then
  python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")
  (cd "$prefix" && PYTHONPATH="$(dirname "$module")" "$python" -c \
    'import mira3d_attr as ma; assert ma.read(ma.save(ma.build_from_pairs({"A.x": "1"}))).get("A", "x") == "1"')
  [ -e "$(dirname "$module")/mira3d_attr.pyi" ]
  echo "package check: the installed Python module imports and reads a block"
fi
