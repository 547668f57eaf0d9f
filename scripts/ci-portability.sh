#!/usr/bin/env bash
# Fails when a tracked C++ file outside include/Mira3DAppAttribute/Compiler.h
# names a compiler builtin, a vendor attribute or keyword, or tests which
# compiler it is: that header keeps each such spelling beside its MSVC one, so
# that the sources build with GCC, Clang and MSVC alike.
set -euo pipefail
cd "$(dirname "$0")/.."
allowed=include/Mira3DAppAttribute/Compiler.h
pattern='__builtin_|__attribute__|\b(gnu|clang|msvc)::|__forceinline|__declspec\(noinline|__GNUC__|_MSC_VER|__clang__|__extension__|__typeof|__asm|\basm\b|__int128|__restrict'
mapfile -t files < <(git ls-files '*.cpp' '*.cc' '*.c' '*.h' '*.hpp' '*.h.in' | grep -vxF "$allowed")
if hits=$(grep -nHE "$pattern" "${files[@]}"); then
  printf '%s\n' "$hits" >&2
  echo "portability check: spell these through the macros of $allowed (or in standard C++)" >&2
  exit 1
fi
[ -e "$allowed" ] || { echo "portability check: $allowed is missing" >&2; exit 1; }
echo "portability check: builtins, vendor attributes and compiler tests only in $allowed"
