#!/usr/bin/env bash
# Every combination of the build options configures, and the library-only
# build compiles. Generation is where a missing target shows up, so only that
# one combination is built, to keep this step short.
set -euo pipefail
cd "$(dirname "$0")/.."
root=build/options
rm -rf "$root"
mkdir -p "$root"

options=(MIRA3D_BUILD_TESTS MIRA3D_BUILD_TOOLS MIRA3D_INSTALL MIRA3D_CORE_ONLY MIRA3D_BUILD_FUZZERS
  MIRA3D_BUILD_BENCH)
for ((n = 0; n < 1 << ${#options[@]}; n++)); do
  line="$n"
  for i in "${!options[@]}"; do
    ((n >> i & 1)) && value=ON || value=OFF
    line+=" -D${options[$i]}=$value"
  done
  echo "$line"
done >"$root/combinations"

configure() {
  local n=$1
  shift
  cmake -S . -B "$root/$n" -G Ninja -DMIRA3D_WERROR=ON "$@" >"$root/$n.log" 2>&1 || echo "$*" >"$root/$n.failed"
}
export -f configure
export root
xargs -P "$(nproc)" -L 1 bash -c 'configure "$0" "$@"' <"$root/combinations"
failed=("$root"/*.failed)
if [ -e "${failed[0]}" ]; then
  echo "options check: ${#failed[@]} combinations do not configure:" >&2
  cat "${failed[@]}" >&2
  first=${failed[0]%.failed}
  echo "--- $(cat "${failed[0]}"):" >&2
  grep -A8 -m3 "CMake Error" "$first.log" >&2 || tail -n 20 "$first.log" >&2
  exit 1
fi
echo "options check: $(wc -l <"$root/combinations") combinations configure"

# The library alone, as a project embedding it builds it.
cmake --build "$root/0"
rm -rf "$root"
echo "options check: the library-only build compiles"
