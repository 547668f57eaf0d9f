#!/usr/bin/env bash
# Builds the project with its tests and runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset dev -DMIRA3D_CORE_ONLY=OFF >/dev/null
cmake --build --preset dev
ctest --preset dev "$@"
