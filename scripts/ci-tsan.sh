#!/usr/bin/env bash
# Builders, visitors, serialisation and GUID generation on separate trees in
# parallel, under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset tsan -DMIRA3D_CORE_ONLY=ON >/dev/null
cmake --build --preset tsan --target robustness_thread_tests
TSAN_OPTIONS=halt_on_error=1 ctest --preset tsan -R Threads
