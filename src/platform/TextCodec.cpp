/*
 * Converts text between UTF-8 and UTF-16, reads and writes GUIDs and bytes as hex, and escapes
 * strings for output. Each Try conversion and its lenient twin run the same decoder or encoder
 * template and differ only in the callback: the strict one returns false, which ends the pass with
 * nullopt, while the lenient one appends U+FFFD and goes on. Hex parsing goes through one lookup
 * table. No mutable state is kept between calls, and the Append functions add to what the caller's
 * string already holds.
 */
#include <Mira3DAppAttribute/TextCodec.h>

#include <array>
#include <cstdio>

namespace Mira3DAppAttribute {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Picks the shortest form by range: U+20AC is below 0x10000 and becomes E2 82 AC. A surrogate
// would be encoded as three bytes like its neighbours, so callers must not pass one.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // The 20 bits left after the subtraction split into two halves of ten: 0x1F600 leaves
        // 0xF600, which gives D83D and DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

// Decodes utf8 into out. A malformed sequence, up to the byte that breaks it,
// goes to onBad(out); decoding stops when that returns false.
template <class OnBad>
bool DecodeUtf8(std::string_view utf8, std::u16string& out, OnBad&& onBad) {
    // Most text is ASCII: a run of it is copied unit by unit.
    size_t i = 0;
    while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0x80) ++i;
    // The resize sets the length outright, so out must not hold text to keep; both callers pass an
    // empty string.
    out.resize(i);
    for (size_t k = 0; k < i; ++k) out[k] = static_cast<char16_t>(utf8[k]);
    if (i == utf8.size()) return true;
    // Enough for the whole result, because no sequence yields more units than it has bytes.
    out.reserve(utf8.size());
    while (i < utf8.size()) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        size_t extra;
        char32_t cp;
        char32_t min;
        if (b0 < 0x80) {
            out += static_cast<char16_t>(b0);
            ++i;
            continue;
        } else if ((b0 & 0xE0) == 0xC0) {
            // min is the smallest value that needs this length, so an overlong form such as C0 80,
            // which decodes to 0, is rejected below.
            extra = 1, cp = b0 & 0x1F, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2, cp = b0 & 0x0F, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3, cp = b0 & 0x07, min = 0x10000;
        } else {
            if (!onBad(out)) return false;
            ++i;
            continue;
        }
        size_t j = 1;
        // j ends as the number of bytes accepted, lead included; a complete sequence gives extra +
        // 1.
        for (; j <= extra && i + j < utf8.size(); ++j) {
            const auto b = static_cast<unsigned char>(utf8[i + j]);
            if ((b & 0xC0) != 0x80) break;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (j != extra + 1 || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            if (!onBad(out)) return false;
            // The byte that broke the sequence is read again as a lead: in the lenient form E2 82
            // 41 gives one U+FFFD and then the letter A.
            i += j;
            continue;
        }
        AppendUtf16(out, cp);
        i += j;
    }
    return true;
}

// Encodes utf16 into out. A lone surrogate goes to onLone(out); encoding
// stops when that returns false.
template <class OnLone>
bool EncodeUtf8(std::u16string_view s, std::string& out, OnLone&& onLone) {
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t u = s[i];
        if (IsHigh(u) && i + 1 < s.size() && IsLow(s[i + 1])) {
            // Undoes the split in AppendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00));
            ++i;
        } else if (IsHigh(u) || IsLow(u)) {
            if (!onLone(out)) return false;
        } else {
            AppendUtf8(out, u);
        }
    }
    return true;
}

// A table: hex text is most of the JSON of a tree (GUIDs, byte blocks).
constexpr auto kHexDigits = [] {
    std::array<signed char, 256> digits{};
    // Zero is a real digit value, so characters that are no digits need -1 as their mark.
    for (auto& d : digits) d = -1;
    for (int c = '0'; c <= '9'; ++c) digits[static_cast<size_t>(c)] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) digits[static_cast<size_t>(c)] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) digits[static_cast<size_t>(c)] = static_cast<signed char>(c - 'A' + 10);
    return digits;
}();

constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";

// Reads `digits` hex digits at text[pos...] into value.
template <class T>
bool ReadHex(std::string_view text, size_t pos, size_t digits, T& value) noexcept {
    // The range is the caller's duty: pos + digits must lie within text. On a bad digit, value
    // keeps the part read so far.
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int d = kHexDigits[static_cast<unsigned char>(text[pos + i])];
        if (d < 0) return false;
        value = static_cast<T>((value << 4) | static_cast<T>(d));
    }
    return true;
}

}  // namespace

std::optional<std::u16string> TryUtf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    if (!DecodeUtf8(utf8, out, [](std::u16string&) { return false; })) return std::nullopt;
    return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    DecodeUtf8(utf8, out, [](std::u16string& text) {
        text += static_cast<char16_t>(kReplacement);
        return true;
    });
    return out;
}

std::optional<std::string> TryUtf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    if (!EncodeUtf8(utf16, out, [](std::string&) { return false; })) return std::nullopt;
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    EncodeUtf8(utf16, out, [](std::string& text) {
        AppendUtf8(text, kReplacement);
        return true;
    });
    return out;
}

// Writes exactly 38 characters and no terminator. The lambda holds text by reference, so each put
// moves the position on for the next.
void FormatGuid(const GUID& guid, char* text) noexcept {
    const auto put = [&text](uint64_t value, int digits) {
        for (int i = digits - 1; i >= 0; --i) *text++ = kUpperDigits[(value >> (4 * i)) & 0xF];
    };
    *text++ = '{';
    put(guid.Data1, 8);
    *text++ = '-';
    put(guid.Data2, 4);
    *text++ = '-';
    put(guid.Data3, 4);
    *text++ = '-';
    put(guid.Data4[0], 2);
    put(guid.Data4[1], 2);
    *text++ = '-';
    for (int i = 2; i < 8; ++i) put(guid.Data4[i], 2);
    *text = '}';
}

std::string GuidToString(const GUID& guid) {
    std::string text(kGuidTextLength, '\0');
    FormatGuid(guid, text.data());
    return text;
}

std::optional<GUID> TryGuidFromString(std::string_view t) noexcept {
    // The length test comes first, so the fixed positions after it and all later reads stay inside
    // t.
    if (t.size() != kGuidTextLength || t[0] != '{' || t[37] != '}' || t[9] != '-' || t[14] != '-' || t[19] != '-' ||
        t[24] != '-')
        return std::nullopt;
    GUID g{};
    if (!ReadHex(t, 1, 8, g.Data1) || !ReadHex(t, 10, 4, g.Data2) || !ReadHex(t, 15, 4, g.Data3)) return std::nullopt;
    // Offsets of the digit pairs of Data4; the jump from 22 to 25 passes the dash at 24.
    static constexpr size_t kData4At[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (size_t i = 0; i < 8; ++i)
        if (!ReadHex(t, kData4At[i], 2, g.Data4[i])) return std::nullopt;
    return g;
}

int HexDigitValue(char c) noexcept { return kHexDigits[static_cast<unsigned char>(c)]; }

void AppendHex(std::string& out, const unsigned char* data, size_t size) {
    const size_t at = out.size();
    out.resize(at + 2 * size);
    char* p = out.data() + at;
    for (size_t i = 0; i < size; ++i) {
        *p++ = kLowerDigits[data[i] >> 4];
        *p++ = kLowerDigits[data[i] & 15];
    }
}

std::optional<std::vector<unsigned char>> TryHexDecode(std::string_view text) {
    // Each byte needs two digits, so odd lengths fail, while empty text yields an empty vector
    // rather than nullopt.
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<unsigned char> out(text.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        if (!ReadHex(text, 2 * i, 2, out[i])) return std::nullopt;
    return out;
}

// Writes the high nibble of each unit first, so 0x7BA1 becomes 7ba1 on any byte order.
void AppendUtf16Hex(std::string& out, std::u16string_view units) {
    const size_t at = out.size();
    out.resize(at + 4 * units.size());
    char* p = out.data() + at;
    for (const char16_t u : units) {
        *p++ = kLowerDigits[(u >> 12) & 15];
        *p++ = kLowerDigits[(u >> 8) & 15];
        *p++ = kLowerDigits[(u >> 4) & 15];
        *p++ = kLowerDigits[u & 15];
    }
}

std::string HexBits(uint64_t value, int digits) {
    // Holds the prefix, up to 16 digits and the terminator. digits is a minimum width: 0x1F with 4
    // gives 0x001f.
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

void AppendEscaped(std::string& out, std::string_view utf8, const EscapeStyle& style) {
    using Control = EscapeStyle::Control;
    if (style.quoted) out += '"';
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass here unchanged, so multi-byte UTF-8 sequences stay whole.
        if (u >= 0x20 && c != '\\' && c != '"' && u != 0x7F) {
            out += c;
            continue;
        }
        char named = 0;
        // Named escapes win over the control setting: a backslash is doubled in every style, and a
        // tab under namedSpacing is escaped even with Keep.
        if (c == '\\' || (c == '"' && style.quoted)) {
            named = c;
        } else if (style.namedSpacing && (c == '\t' || c == '\n' || c == '\r')) {
            named = c == '\t' ? 't' : c == '\n' ? 'n' : 'r';
        } else if (style.namedJson && (c == '\b' || c == '\f')) {
            named = c == '\b' ? 'b' : 'f';
        }
        const bool control = u < 0x20 || (u == 0x7F && style.controlDelete);
        if (named) {
            out += '\\';
            out += named;
        } else if (!control || style.control == Control::Keep) {
            // Also reached by a quote in unquoted output and by 0x7F when controlDelete is off.
            out += c;
        } else if (style.control == Control::HexByte) {
            out += "\\x";
            out += kLowerDigits[u >> 4];
            out += kLowerDigits[u & 15];
        } else {
            const char* digits = style.control == Control::UnicodeUpper ? kUpperDigits : kLowerDigits;
            out += "\\u00";
            out += digits[u >> 4];
            out += digits[u & 15];
        }
    }
    if (style.quoted) out += '"';
}

}  // namespace Mira3DAppAttribute
