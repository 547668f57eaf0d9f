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

# The header's MSVC branch compiles: clang in cl mode with __clang__ taken
# away, so that it sees an MSVC compiler. There are no MSVC headers here: the
# three C headers that clang's own <intrin.h> includes, and <type_traits>,
# get minimal stand-ins.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '#pragma once\ntypedef unsigned long long size_t;\nvoid* malloc(size_t);\nvoid free(void*);\n' >"$probe/stdlib.h"
printf '#pragma once\nvoid* _aligned_malloc(unsigned long long, unsigned long long);\nvoid _aligned_free(void*);\n' \
  >"$probe/malloc.h"
printf '#pragma once\ntypedef int jmp_buf[16];\n' >"$probe/setjmp.h"
printf '#pragma once\nnamespace std {\ntemplate <class T>\ninline constexpr bool is_unsigned_v = T(0) < T(-1);\n}\n' \
  >"$probe/type_traits"
cat >"$probe/probe.cpp" <<'CPP'
#include <Mira3DAppAttribute/Compiler.h>
#if !defined(_MSC_VER) || defined(__clang__) || defined(__GNUC__)
#error "the probe must see an MSVC compiler"
#endif
#if !defined(MIRA3D_HAVE_SSE2)
#error "x64 has SSE2"
#endif
struct Scope {
    MIRA3D_ALWAYS_INLINE Scope(int v) : x(v) {}
    MIRA3D_ALWAYS_INLINE static int Twice(int v) { return 2 * v; }
    MIRA3D_NOINLINE void Push(int v) { x += v; }
    MIRA3D_COLD MIRA3D_NOINLINE static bool Refused() noexcept;
    int x;
};
bool Scope::Refused() noexcept {
    MIRA3D_TRAP();
    return false;
}
MIRA3D_ALWAYS_INLINE bool Have(const char* p, const char* end, unsigned long long n) {
    return n <= static_cast<unsigned long long>(end - p);
}
MIRA3D_NOINLINE MIRA3D_COLD bool ReadAside(int) { return false; }
MIRA3D_NO_SANITIZE_ADDRESS unsigned char First(const unsigned char* p) { return p[0]; }
class MIRA3D_DEFAULT_VISIBILITY Visible {};
unsigned long long AddBytes(unsigned long long a, unsigned long long b) {
    unsigned long long sum;
    MIRA3D_PREFETCH(&a);
    return MIRA3D_ADD_OVERFLOW(a, b, &sum) ? ~0ull : sum;
}
int main() {
    Scope s(1);
    s.Push(Scope::Twice(2));
    return AddBytes(1, 2) == 3 && Have("", "", 0) && !ReadAside(0) ? 0 : 1;
}
CPP
clang++ --driver-mode=cl /nologo /std:c++20 /Zs /W4 /WX -U__clang__ -Wno-builtin-macro-redefined \
  /I"$probe" /Iinclude "$probe/probe.cpp"
echo "portability check: $allowed's MSVC spellings compile (clang in cl mode)"
