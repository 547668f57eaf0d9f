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

# The same program built with what pkg-config says, and the version header
# agreeing with the package's version.
pc=$(find "$prefix" -name Mira3DAppAttribute.pc -print -quit)
[ -n "$pc" ]
export PKG_CONFIG_PATH="$(dirname "$pc")"
# shellcheck disable=SC2046 # the flags are words
c++ -std=c++20 -Wall -Wextra -Wpedantic -Werror examples/consumer/main.cpp \
  $(pkg-config --cflags --libs Mira3DAppAttribute) -o build/consumer-check/blockdemo-pc
version=$(LD_LIBRARY_PATH="$(pkg-config --variable=libdir Mira3DAppAttribute)" ./build/consumer-check/blockdemo-pc | head -n 1)
[ "$version" = "Mira3DAppAttribute $(pkg-config --modversion Mira3DAppAttribute)" ] ||
  { echo "package check: the program reports \"$version\", pkg-config $(pkg-config --modversion Mira3DAppAttribute)" >&2; exit 1; }
echo "package check: the same project builds with pkg-config and reports version ${version#* }"

# Trees.h brings trees and blocks only, not the host's side of the plug-in frame.
if printf '#include <Mira3DAppAttribute/Trees.h>\nHostServiceTable* table;\n' |
  c++ -std=c++20 -fsyntax-only $(pkg-config --cflags Mira3DAppAttribute) -x c++ - 2>/dev/null; then
  echo "package check: Trees.h declares the host interfaces" >&2
  exit 1
fi

# The Python module, where built, imports from the prefix and finds the
# installed library through its RPATH.
module=$(find "$prefix" -path '*/mira3d_attr/_core*.so' -print -quit)
if [ -n "$module" ]; then
  python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")
  (cd "$prefix" && PYTHONPATH="$(dirname "$(dirname "$module")")" "$python" -c \
    'import mira3d_attr as ma; assert ma.read(ma.save(ma.build_from_pairs({"A.x": "1"}))).get("A", "x") == "1"')
  [ -e "$(dirname "$module")/__init__.pyi" ] && [ -e "$(dirname "$module")/py.typed" ]
  echo "package check: the installed Python module imports and reads a block"
fi
