#include <Mira3DAppAttribute/Guid.h>
#include <Mira3DAppAttribute/TextCodec.h>

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

// New identities come from a per-thread pool of kernel random bytes: one
// getrandom call per 64 GUIDs instead of one per GUID (the call costs as much
// as the bytes of ~50 GUIDs). The bytes are the kernel's cryptographic stream,
// never a seeded generator, so GUIDs stay unpredictable and unique across
// threads and processes.
constexpr size_t kPoolBytes = 1024;

struct Pool {
    unsigned char bytes[kPoolBytes];
    size_t used;     // bytes handed out; kPoolBytes when empty
    unsigned forks;  // g_forks when the bytes were drawn
};
// Trivial and in thread storage: no allocation, nothing to release, and no
// thread-exit destructor that would keep the module from unloading.
constinit thread_local Pool t_pool{{}, kPoolBytes, 0};

// A forked child starts with a copy of the parent's pool, whose unused bytes
// are the parent's next GUIDs. The child handler bumps this count so that the
// child discards the copy. (It runs in the child's only thread; glibc removes
// it when the module is unloaded.)
std::atomic<unsigned> g_forks{0};
std::atomic<bool> g_forkAware{false};
pthread_mutex_t g_registerLock = PTHREAD_MUTEX_INITIALIZER;

void OnForkChild() noexcept { g_forks.fetch_add(1, std::memory_order_relaxed); }

// Without the handler a pool is unsafe, so until it is registered (it may
// fail for want of memory; the next call tries again) GUIDs skip the pool.
bool ForkAware() noexcept {
    if (g_forkAware.load(std::memory_order_acquire)) return true;
    pthread_mutex_lock(&g_registerLock);
    if (!g_forkAware.load(std::memory_order_relaxed) && pthread_atfork(nullptr, nullptr, OnForkChild) == 0)
        g_forkAware.store(true, std::memory_order_release);
    pthread_mutex_unlock(&g_registerLock);
    return g_forkAware.load(std::memory_order_relaxed);
}

bool DrawRandom(unsigned char* out, size_t size) noexcept {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = getrandom(out + got, size - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

bool TakeRandom(unsigned char (&out)[16]) noexcept {
    if (!ForkAware()) return DrawRandom(out, sizeof out);
    Pool& pool = t_pool;
    const unsigned forks = g_forks.load(std::memory_order_relaxed);
    if (pool.used > kPoolBytes - sizeof out || pool.forks != forks) {
        pool.used = kPoolBytes;  // nothing stale is handed out if the draw fails
        if (!DrawRandom(pool.bytes, kPoolBytes)) return false;
        pool.used = 0;
        pool.forks = forks;
    }
    // Claimed before copied, so a signal handler making a GUID in between
    // takes other bytes.
    const size_t at = pool.used;
    pool.used = at + sizeof out;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(out, pool.bytes + at, sizeof out);
    return true;
}

}  // namespace

HRESULT CoCreateGuid(GUID* guid) noexcept {
    if (!guid) return E_INVALIDARG;
    unsigned char bytes[16];
    if (!TakeRandom(bytes)) return E_FAIL;
    bytes[7] = static_cast<unsigned char>((bytes[7] & 0x0F) | 0x40);  // version 4 (high nibble of Data3)
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::memcpy(guid, bytes, sizeof bytes);
    return S_OK;
}

// The text forms are TextCodec's; GUID text is ASCII, so a code unit beyond
// it fails the parse as any other stray character does.
HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid) noexcept {
    if (!clsid) return E_INVALIDARG;
    *clsid = GUID_NULL;
    if (!text) return CO_E_CLASSSTRING;
    char narrow[Mira3DAppAttribute::kGuidTextLength];
    size_t length = 0;
    for (; length <= Mira3DAppAttribute::kGuidTextLength && text[length]; ++length) {
        if (length == Mira3DAppAttribute::kGuidTextLength || text[length] > 0x7F) return CO_E_CLASSSTRING;
        narrow[length] = static_cast<char>(text[length]);
    }
    const auto guid = Mira3DAppAttribute::TryGuidFromString(std::string_view(narrow, length));
    if (!guid) return CO_E_CLASSSTRING;
    *clsid = *guid;
    return S_OK;
}

int StringFromGUID2(const GUID& guid, char16_t* buffer, int size) noexcept {
    constexpr size_t kLength = Mira3DAppAttribute::kGuidTextLength;
    if (!buffer || size < static_cast<int>(kLength + 1)) return 0;
    char text[kLength];
    Mira3DAppAttribute::FormatGuid(guid, text);
    for (size_t i = 0; i < kLength; ++i) buffer[i] = static_cast<char16_t>(text[i]);
    buffer[kLength] = 0;
    return static_cast<int>(kLength + 1);
}
