#!/usr/bin/env bash
# The Python module's C++ under AddressSanitizer and UndefinedBehaviorSanitizer:
# the module built in the asan-ubsan tree (which .ci/run has configured and
# built), its tests run by the system interpreter with the runtime preloaded.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=build/asan-ubsan
[ -f "$tree/CMakeCache.txt" ] || cmake --preset asan-ubsan >/dev/null
cmake --build --preset asan-ubsan --target mira3d_attr attrblock

python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$tree/CMakeCache.txt")
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$tree/CMakeCache.txt")
preload="$("$compiler" -print-file-name=libasan.so):$("$compiler" -print-file-name=libubsan.so)"
site=$(dirname "$(find "$tree/python/site" -name 'mira3d_attr*.so' | head -n 1)")

status=0
for test in tests/python/test_*.py; do
  echo "--- $test under AddressSanitizer"
  # The interpreter keeps its objects at exit: leaks are not the module's.
  LD_PRELOAD="$preload" PYTHONMALLOC=malloc PYTHONDONTWRITEBYTECODE=1 \
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    PYTHONPATH="$site" ATTRBLOCK="$tree/tools/attrblock/attrblock" \
    "$python" -B "$test" || status=1
done
exit $status
