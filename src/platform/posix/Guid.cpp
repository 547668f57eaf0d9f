#include <Mira3DAppAttribute/Guid.h>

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

namespace {

int HexValue(char16_t c) noexcept {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Reads 2 * bytes hex digits at text[pos] as a big-endian number.
bool ReadHex(const char16_t* text, size_t pos, size_t digits, uint64_t& value) noexcept {
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int v = HexValue(text[pos + i]);
        if (v < 0) return false;
        value = (value << 4) | static_cast<uint64_t>(v);
    }
    return true;
}

}  // namespace

HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid) noexcept {
    if (!clsid) return E_INVALIDARG;
    *clsid = GUID_NULL;
    if (!text) return CO_E_CLASSSTRING;
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    size_t length = 0;
    while (length < 39 && text[length]) ++length;
    if (length != 38 || text[0] != u'{' || text[37] != u'}' || text[9] != u'-' || text[14] != u'-' ||
        text[19] != u'-' || text[24] != u'-')
        return CO_E_CLASSSTRING;
    GUID g{};
    uint64_t v = 0;
    if (!ReadHex(text, 1, 8, v)) return CO_E_CLASSSTRING;
    g.Data1 = static_cast<uint32_t>(v);
    if (!ReadHex(text, 10, 4, v)) return CO_E_CLASSSTRING;
    g.Data2 = static_cast<uint16_t>(v);
    if (!ReadHex(text, 15, 4, v)) return CO_E_CLASSSTRING;
    g.Data3 = static_cast<uint16_t>(v);
    static constexpr size_t kData4At[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (size_t i = 0; i < 8; ++i) {
        if (!ReadHex(text, kData4At[i], 2, v)) return CO_E_CLASSSTRING;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    *clsid = g;
    return S_OK;
}

int StringFromGUID2(const GUID& guid, char16_t* buffer, int size) noexcept {
    if (!buffer || size < 39) return 0;
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    size_t at = 0;
    auto put = [&](uint64_t value, int digits) {
        for (int i = digits - 1; i >= 0; --i) buffer[at++] = kDigits[(value >> (4 * i)) & 0xF];
    };
    buffer[at++] = u'{';
    put(guid.Data1, 8);
    buffer[at++] = u'-';
    put(guid.Data2, 4);
    buffer[at++] = u'-';
    put(guid.Data3, 4);
    buffer[at++] = u'-';
    put(guid.Data4[0], 2);
    put(guid.Data4[1], 2);
    buffer[at++] = u'-';
    for (int i = 2; i < 8; ++i) put(guid.Data4[i], 2);
    buffer[at++] = u'}';
    buffer[at++] = 0;
    return static_cast<int>(at);
}
