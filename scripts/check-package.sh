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
