/*
 * Replaces the C library's allocation functions with wrappers that call the __libc_ entry points
 * and keep counts per thread. A request first passes NextFails, which counts it and may refuse it;
 * a granted block is then booked by Took and taken off the books by Gave before it is released.
 * The allochooks functions read and arm the same thread-local state, so a caller sees and disturbs
 * its own thread alone. Where the hooks are compiled out, the same functions are stubs that return
 * zero or false.
 */
#include "AllocHooks.h"

#if MIRA3D_ALLOC_HOOKS

#include <malloc.h>

#include <cerrno>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* ptr, size_t size);
void __libc_free(void* ptr);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

// Per thread, trivially initialised: no allocation on first use.
struct State {
    uint64_t allocations;
    int64_t live;
    int64_t liveBytes;
    int64_t peakBytes;
    uint64_t failAt;  // 0: disarmed; else the allocation count that fails
    bool persist;
    bool failed;
};
constinit thread_local State t_state{};

// Whether the next allocation of this thread fails; counts it either way.
bool NextFails() noexcept {
    State& s = t_state;
    ++s.allocations;
    // Without persist a single count matches, so the requests after it succeed again.
    if (s.failAt && (s.allocations == s.failAt || (s.persist && s.allocations > s.failAt))) {
        s.failed = true;
        errno = ENOMEM;
        return true;
    }
    return false;
}

void Took(void* p) noexcept {
    if (!p) return;
    State& s = t_state;
    ++s.live;
    // The usable size is booked, not the requested one, because Gave has just the pointer and must
    // subtract the same amount.
    s.liveBytes += static_cast<int64_t>(malloc_usable_size(p));
    if (s.liveBytes > s.peakBytes) s.peakBytes = s.liveBytes;
}

void Gave(void* p) noexcept {
    if (!p) return;
    State& s = t_state;
    --s.live;
    s.liveBytes -= static_cast<int64_t>(malloc_usable_size(p));
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
    if (NextFails()) return nullptr;
    void* p = __libc_malloc(size);
    Took(p);
    return p;
}

void* calloc(size_t count, size_t size) {
    if (NextFails()) return nullptr;
    void* p = __libc_calloc(count, size);
    Took(p);
    return p;
}

void* realloc(void* ptr, size_t size) {
    // Handed on before NextFails, so that the request is counted once.
    if (!ptr) return malloc(size);
    if (size == 0) {
        free(ptr);
        return nullptr;
    }
    if (NextFails()) return nullptr;  // ptr stays valid, as on real exhaustion
    // The size must be read before the call, since the old block may be gone afterwards.
    Gave(ptr);
    void* p = __libc_realloc(ptr, size);
    // If the call fails the old block is still live and is booked again.
    Took(p ? p : ptr);
    return p;
}

void free(void* ptr) {
    Gave(ptr);
    __libc_free(ptr);
}

void* memalign(size_t alignment, size_t size) {
    if (NextFails()) return nullptr;
    void* p = __libc_memalign(alignment, size);
    Took(p);
    return p;
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size) {
    void* p = memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

}  // extern "C"

namespace allochooks {

uint64_t Allocations() noexcept { return t_state.allocations; }
int64_t LiveAllocations() noexcept { return t_state.live; }
int64_t LiveBytes() noexcept { return t_state.liveBytes; }
int64_t PeakBytes() noexcept { return t_state.peakBytes; }
void ResetPeak() noexcept { t_state.peakBytes = t_state.liveBytes; }

void FailAt(uint64_t k, bool persist) noexcept {
    // Counts are absolute: after 10 allocations, k = 3 gives 13, the third from now.
    t_state.failAt = t_state.allocations + k;
    t_state.persist = persist;
    t_state.failed = false;
}

bool Disarm() noexcept {
    t_state.failAt = 0;
    return t_state.failed;
}

}  // namespace allochooks

#else

namespace allochooks {

uint64_t Allocations() noexcept { return 0; }
int64_t LiveAllocations() noexcept { return 0; }
int64_t LiveBytes() noexcept { return 0; }
int64_t PeakBytes() noexcept { return 0; }
void ResetPeak() noexcept {}
void FailAt(uint64_t, bool) noexcept {}
bool Disarm() noexcept { return false; }

}  // namespace allochooks

#endif
