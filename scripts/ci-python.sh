#!/usr/bin/env bash
# The Python module's C++ under AddressSanitizer and UndefinedBehaviorSanitizer:
# the module built in the asan-ubsan tree (which .ci/run has configured and
# built), its tests run by the system interpreter with the runtime preloaded.
# Then the wheel, built, installed and tested.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=build/asan-ubsan
[ -f "$tree/CMakeCache.txt" ] || cmake --preset asan-ubsan >/dev/null
cmake --build --preset asan-ubsan --target mira3d_attr attrblock

python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$tree/CMakeCache.txt")
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$tree/CMakeCache.txt")
preload="$("$compiler" -print-file-name=libasan.so):$("$compiler" -print-file-name=libubsan.so)"
site=$tree/python/site

status=0
for test in tests/python/test_*.py; do
  echo "--- $test under AddressSanitizer"
  # The interpreter keeps its objects at exit: leaks are not the module's.
  LD_PRELOAD="$preload" PYTHONMALLOC=malloc PYTHONDONTWRITEBYTECODE=1 \
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    PYTHONPATH="$site" ATTRBLOCK="$tree/tools/attrblock/attrblock" \
    "$python" -B "$test" || status=1
done

# The package as users install it: the wheel built offline, installed into a
# fresh environment that sees the system's packages, the tests run against
# that copy from outside the source tree.
echo "--- the wheel, installed into a fresh venv"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
MIRA3D_BUILD_JOBS=${MIRA3D_BUILD_JOBS:-2} "$python" -m build --wheel --no-isolation --outdir "$work/dist" python \
  >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --no-index --no-deps "$work"/dist/mira3d_attr-*.whl
installed=$(cd "$work" && "$work/venv/bin/python" -c 'import mira3d_attr, os; print(os.path.dirname(mira3d_attr.__file__))')
case "$installed" in "$work/venv/"*) ;; *) echo "the tests would not run against the wheel: $installed" >&2; exit 1 ;; esac
repo=$PWD
for test in tests/python/test_*.py; do
  (cd "$work" && PYTHONDONTWRITEBYTECODE=1 ATTRBLOCK="$repo/$tree/tools/attrblock/attrblock" \
    "$work/venv/bin/python" -B "$repo/$test") || status=1
done
exit $status
