#!/usr/bin/env bash
# Fills the prefix that the windows-x64 preset searches (build/windows-deps):
# GoogleTest built with MinGW-w64 from the sources Debian ships, and the
# header-only CLI11 and nlohmann-json copied apart from the host's
# /usr/include, which a MinGW compile must never see.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix="$PWD/build/windows-deps"
stamp="$prefix/.complete"
[ -e "$stamp" ] && exit 0
rm -rf "$prefix" build/windows-gtest
mkdir -p "$prefix/include" "$prefix/share/cmake"
cmake -S /usr/src/googletest -B build/windows-gtest -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
  -Dgtest_disable_pthreads=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build build/windows-gtest >/dev/null
cmake --install build/windows-gtest >/dev/null
rm -rf build/windows-gtest
cp -r /usr/include/nlohmann /usr/include/CLI "$prefix/include/"
cp -r /usr/share/cmake/nlohmann_json /usr/share/cmake/CLI11 "$prefix/share/cmake/"
touch "$stamp"
