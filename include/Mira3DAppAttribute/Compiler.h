#pragma once

// Code: this header alone.
// Every compiler-specific spelling of the sources, GCC's and Clang's beside
// MSVC's; nothing else in the tree names a builtin or a vendor attribute
// (scripts/ci-portability.sh checks). Each hint changes speed or code size
// only, never what the code does.

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#include <type_traits>
#endif

// MIRA3D_ALWAYS_INLINE stands in place of `inline` on a function that must be
// inlined; MIRA3D_NOINLINE keeps one out of line; MIRA3D_COLD marks one that
// runs rarely (error paths), so callers lay it out of their way.
#if defined(_MSC_VER) && !defined(__clang__)
#define MIRA3D_ALWAYS_INLINE __forceinline
#define MIRA3D_NOINLINE __declspec(noinline)
#define MIRA3D_COLD
#else
#define MIRA3D_ALWAYS_INLINE [[gnu::always_inline]] inline
#define MIRA3D_NOINLINE [[gnu::noinline]]
#define MIRA3D_COLD [[gnu::cold]]
#endif

// MIRA3D_PREFETCH(p): asks for the cache line at p ahead of its use; p may be
// any pointer, null included (a prefetch never faults).
#if defined(_MSC_VER) && !defined(__clang__)
#if defined(_M_X64) || defined(_M_IX86)
#define MIRA3D_PREFETCH(p) _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0)
#else
#define MIRA3D_PREFETCH(p) static_cast<void>(p)
#endif
#else
#define MIRA3D_PREFETCH(p) __builtin_prefetch(p)
#endif

// MIRA3D_ADD_OVERFLOW(a, b, sum): *sum = a + b wrapped; true when it wrapped.
// The MSVC form takes unsigned operands of sum's type, all the sources need.
#if defined(_MSC_VER) && !defined(__clang__)
namespace Mira3DAppAttribute::compiler {
template <class T>
bool AddOverflow(T a, T b, T* sum) noexcept {
    static_assert(std::is_unsigned_v<T>, "unsigned operands only");
    *sum = static_cast<T>(a + b);
    return *sum < a;
}
}  // namespace Mira3DAppAttribute::compiler
#define MIRA3D_ADD_OVERFLOW(a, b, sum) ::Mira3DAppAttribute::compiler::AddOverflow(a, b, sum)
#else
#define MIRA3D_ADD_OVERFLOW(a, b, sum) __builtin_add_overflow(a, b, sum)
#endif

// MIRA3D_TRAP(): stops the program at once, where a debugger or a fuzzer
// catches it.
#if defined(_MSC_VER) && !defined(__clang__)
#define MIRA3D_TRAP() __debugbreak()
#else
#define MIRA3D_TRAP() __builtin_trap()
#endif

// MIRA3D_HAVE_SSE2: SSE2 intrinsics (<emmintrin.h>) may be used; MSVC names
// no __SSE2__, and every x64 processor has it.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define MIRA3D_HAVE_SSE2 1
#endif

// MIRA3D_DEFAULT_VISIBILITY: a symbol that a library built with hidden
// visibility still exports (ELF); Windows exports through __declspec instead.
#if defined(__GNUC__) || defined(__clang__)
#define MIRA3D_DEFAULT_VISIBILITY __attribute__((visibility("default")))
#else
#define MIRA3D_DEFAULT_VISIBILITY
#endif

// MIRA3D_NO_SANITIZE_ADDRESS: a function whose memory accesses
// AddressSanitizer does not check (it reads memory that the sanitizer has
// marked, on purpose); nothing without the sanitizer.
#if defined(__SANITIZE_ADDRESS__) && (defined(__GNUC__) || defined(__clang__))
#define MIRA3D_NO_SANITIZE_ADDRESS __attribute__((no_sanitize_address))
#elif defined(__SANITIZE_ADDRESS__) && defined(_MSC_VER)
#define MIRA3D_NO_SANITIZE_ADDRESS __declspec(no_sanitize_address)
#else
#define MIRA3D_NO_SANITIZE_ADDRESS
#endif
