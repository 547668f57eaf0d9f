#include <Mira3DAppAttribute/Guid.h>

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

HRESULT CoCreateGuid(GUID* guid) noexcept {
    if (!guid) return E_INVALIDARG;
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return E_FAIL;
        }
        got += static_cast<size_t>(n);
    }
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
