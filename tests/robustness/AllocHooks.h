#pragma once

// A test allocator for this thread: counts live allocations and live bytes,
// tracks their peak, and can make the k-th allocation from now on fail.
//
// It replaces malloc, calloc, realloc, free and the aligned variants of the
// C library in the test executable. Both the module's memory file (realloc)
// and everything that allocates through operator new (libstdc++ forwards to
// malloc) pass through it, so one counter covers every allocation. Sanitizer
// runtimes own the allocator themselves; there the hooks are left out and
// Available() is false.

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MIRA3D_ALLOC_HOOKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define MIRA3D_ALLOC_HOOKS 0
#endif
#endif
#ifndef MIRA3D_ALLOC_HOOKS
#define MIRA3D_ALLOC_HOOKS 1
#endif

namespace allochooks {

constexpr bool Available() noexcept { return MIRA3D_ALLOC_HOOKS != 0; }

// Allocations of this thread so far, and those not yet freed.
uint64_t Allocations() noexcept;
int64_t LiveAllocations() noexcept;
// Usable bytes of this thread's live allocations, and their highest value
// since ResetPeak().
int64_t LiveBytes() noexcept;
int64_t PeakBytes() noexcept;
void ResetPeak() noexcept;

// From the next allocation on, the k-th (1-based) fails; with `persist` every
// later one fails too. Disarm() returns whether an allocation was failed.
void FailAt(uint64_t k, bool persist) noexcept;
bool Disarm() noexcept;

}  // namespace allochooks
