#!/usr/bin/env bash
# The 64-bit Windows build (MinGW-w64) and its tests under Wine, the package
# check with an outside MinGW consumer, and the DLL's export table.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
for package in g++-mingw-w64-x86-64-posix wine64 wine googletest; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || need+=("$package")
done
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

# Wine: a private prefix, one persistent server, and the prefix made before
# any build step (test discovery runs Wine), with every standard stream on
# /dev/null so that Wine's background services hold none of ctest's pipes.
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$PWD/build/wine-prefix}"
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine maps Unix file names through the host's locale: one that holds every
# character (Debian always has C.UTF-8), whatever the caller's is or lacks.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset LANGUAGE
mkdir -p "$WINEPREFIX"
# (A server already running for the prefix is kept.)
wineserver -p </dev/null >/dev/null 2>&1 || true
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
wineboot -u </dev/null >/dev/null 2>&1

bash scripts/windows-deps.sh
# The tests build at -O1 and as unity batches to keep this step short on small
# CI machines (both stay in build/windows-x64's cache; the preset alone builds
# -O3, file by file).
cmake --preset windows-x64 -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build --preset windows-x64
# One case starts the tool some 400 times to check the reader's offsets, which
# are the same on every platform (Linux runs it); under Wine a start costs
# about 90 ms, so it is left out here.
# Under a loaded Wine a child process has been seen to hang at no CPU, once
# in some dozen runs and never on its own: a case that passes on its second
# try passes, and none may take more than two minutes.
ctest --preset windows-x64 --parallel "$(nproc)" -E 'CheckNamesTheOffsetOfEveryTruncation' \
  --timeout 120 --repeat until-pass:2 </dev/null

prefix="$PWD/build/windows-install"
rm -rf "$prefix" build/windows-consumer
cmake --install build/windows-x64 --prefix "$prefix" >/dev/null
for f in bin/Mira3DAppAttribute.dll lib/libMira3DAppAttribute.dll.a bin/attrblock.exe bin/hostsim.exe bin/REDIVEZU.dll lib/cmake/Mira3DAppAttribute/Mira3DAppAttributeConfig.cmake \
  lib/pkgconfig/Mira3DAppAttribute.pc include/Mira3DAppAttribute/Version.h; do
  [ -e "$prefix/$f" ] || { echo "install lacks $f" >&2; exit 1; }
done

# The export table: the entry point undecorated, nothing of the standard library.
exports="$(x86_64-w64-mingw32-objdump -p "$prefix/bin/Mira3DAppAttribute.dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk 'NF >= 3 {print $NF}')"
grep -qx 'Mira3DAPPEntryPoint' <<<"$exports" || { echo "Mira3DAPPEntryPoint is not exported undecorated" >&2; exit 1; }
if grep -E '^_ZN?K?St|^_ZNSt|^_ZSt|^_ZNKSt|^_ZTISt|^_ZTSSt|^_ZTVNSt|^_ZTVSt|^_ZTINSt|^_ZTSNSt' <<<"$exports"; then
  echo "standard-library symbols leak out of the DLL" >&2
  exit 1
fi
echo "exports: $(wc -l <<<"$exports") names, Mira3DAPPEntryPoint undecorated, no standard-library symbols"

# The data library's function is an import the loader resolves, as in the
# host's other modules.
x86_64-w64-mingw32-objdump -p "$prefix/bin/Mira3DAppAttribute.dll" |
  sed -n '/DLL Name: REDIVEZU.dll/,/^$/p' | grep -qw '_179D7898_1F22_124C_A128_29906919981D' ||
  { echo "Mira3DAppAttribute.dll does not import REDIVEZU.dll's function" >&2; exit 1; }
echo "imports: REDIVEZU.dll!_179D7898_1F22_124C_A128_29906919981D"

# An outside MinGW project against the installed package, run under Wine.
cmake -S examples/consumer -B build/windows-consumer -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" >/dev/null
cmake --build build/windows-consumer >/dev/null
# The module imports REDIVEZU.dll: the package's stand-in goes beside it.
cp "$prefix/bin/Mira3DAppAttribute.dll" "$prefix/bin/REDIVEZU.dll" build/windows-consumer/bin/
wine build/windows-consumer/bin/blockdemo.exe </dev/null >/dev/null
echo "package check (windows-x64): an outside MinGW project builds and runs against the installed package"
