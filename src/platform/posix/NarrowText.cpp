#include "platform/NarrowText.h"

#include "platform/posix/WindowsCodePages.h"

#include <Mira3DAppAttribute/AnsiCodePage.h>

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <string_view>

namespace mira3d::detail {

namespace {

// Code page numbers through their code set's name alone, never through an
// installed locale, which a system may not have.
struct CodeSet {
    uint32_t page = 0;  // 0: the locale's code set
    const char* name = nullptr;
};

CodeSet ThreadCodeSet() {
    if (const uint32_t page = ThreadAnsiCodePage()) return {page, Mira3DAppAttribute::CodeSetOfCodePage(page)};
    const locale_t current = uselocale(static_cast<locale_t>(0));
    const char* name = current == LC_GLOBAL_LOCALE ? nl_langinfo(CODESET) : nl_langinfo_l(CODESET, current);
    return {0, name};
}

class Converter {
public:
    explicit Converter(const char* codeSet) : cd_(iconv_open("UTF-16LE", codeSet)) {
        // Exhausted memory is not text that fails to convert: it must reach
        // the caller as every other allocation failure does.
        if (!ok() && errno == ENOMEM) throw std::bad_alloc();
    }
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts as much as it can; false where it stopped early.
    bool Convert(const unsigned char*& in, size_t& inLeft, char16_t*& out, size_t& outLeft) {
        char* from = const_cast<char*>(reinterpret_cast<const char*>(in));
        char* to = reinterpret_cast<char*>(out);
        size_t toLeft = outLeft * sizeof(char16_t);
        size_t rc = iconv(cd_, &from, &inLeft, &to, &toLeft);
        // A code set that holds a character back to join it with the next
        // (CP1255, CP1258) gives it up here.
        if (rc != static_cast<size_t>(-1)) rc = iconv(cd_, nullptr, nullptr, &to, &toLeft);
        in = reinterpret_cast<const unsigned char*>(from);
        out = reinterpret_cast<char16_t*>(to);
        outLeft = toLeft / sizeof(char16_t);
        if (rc == static_cast<size_t>(-1)) iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        return rc != static_cast<size_t>(-1) && inLeft == 0;
    }

private:
    iconv_t cd_;
};

// UTF-8 as the reference decodes it: a lead byte takes as many bytes as it
// announces; each check that fails makes one U+FFFD, with the bytes taken so
// far (a second byte that makes an overlong form, a surrogate or a code
// point beyond U+10FFFF goes with the lead byte); a sequence that the text's
// end cuts off is one U+FFFD and ends the text.
char16_t* DecodeUtf8(const unsigned char* p, const unsigned char* end, char16_t* out) {
    while (p < end) {
        const unsigned char lead = *p++;
        if (lead < 0x80) {
            *out++ = lead;
            continue;
        }
        const int more = lead >= 0xC2 && lead <= 0xDF   ? 1
                         : lead >= 0xE0 && lead <= 0xEF ? 2
                         : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                        : 0;
        if (more == 0) {
            *out++ = u'\xFFFD';
            continue;
        }
        if (end - p < more) {
            *out++ = u'\xFFFD';
            break;
        }
        uint32_t code = lead & (0x3Fu >> more);
        bool whole = true;
        for (int left = more - 1; whole && left >= 0; --left) {
            const unsigned bits = *p ^ 0x80u;
            if (bits >= 0x40) {
                whole = false;
                break;
            }
            code = code << 6 | bits;
            if (left == 2) {
                ++p;
                whole = code >= 0x10;
            } else if (left == 1) {
                if (code >= 0x110000 >> 6) {
                    whole = false;
                    break;
                }
                ++p;
                whole = code >= 0x20 && (code < 0xD800 >> 6 || code > 0xDFFF >> 6);
            } else {
                ++p;
                whole = code >= 0x80;
            }
        }
        if (!whole) {
            *out++ = u'\xFFFD';
        } else if (code >= 0x10000) {
            *out++ = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            *out++ = static_cast<char16_t>(code);
        }
    }
    return out;
}

// The bytes of the sequence at p as Windows cuts them: one, or a lead byte
// with the byte after it, whatever that is; 0 for a lead byte that the
// text's end cuts off.
size_t SequenceSize(const CodePageRules& rules, const unsigned char* p, const unsigned char* end) {
    if (rules.shape != CodePageShape::Double || !IsLeadByte(rules, *p)) return 1;
    return end - p < 2 ? 0 : 2;
}

char16_t* DecodeOne(const CodePageRules& rules, Converter& converter, const unsigned char* sequence, size_t size,
                    char16_t* out) {
    char16_t units[4];
    char16_t* to = units;
    size_t room = 2 * size;  // as much as the whole text may take for it
    if (!converter.Convert(sequence, size, to, room)) {
        *out++ = rules.defaultChar;
        return out;
    }
    for (const char16_t* u = units; u < to; ++u) *out++ = *u;
    return out;
}

// Each sequence through Windows's own character where it has one, else
// iconv's, else the default character. Sequences without one of Windows's
// own go to iconv together, and one by one only when iconv refuses some.
char16_t* DecodeSequences(uint32_t page, const CodePageRules& rules, Converter& converter, const unsigned char* p,
                          const unsigned char* end, char16_t* out) {
    const unsigned char* run = nullptr;
    const auto flush = [&](const unsigned char* stop) {
        if (!run) return;
        const unsigned char* in = run;
        size_t left = static_cast<size_t>(stop - run);
        char16_t* to = out;
        size_t room = 2 * left;
        if (!rules.joinsMarks && converter.Convert(in, left, to, room)) {
            out = to;
        } else {
            for (const unsigned char* q = run; q < stop;) {
                const size_t size = SequenceSize(rules, q, stop);
                out = DecodeOne(rules, converter, q, size, out);
                q += size;
            }
        }
        run = nullptr;
    };
    while (p < end) {
        if (*p < 0x80) {
            // ASCII, the same in every code page here, joins an open run.
            if (!run) *out++ = *p;
            ++p;
            continue;
        }
        const size_t size = SequenceSize(rules, p, end);
        if (size == 0) {
            flush(p);
            *out++ = rules.defaultChar;
            break;
        }
        const uint16_t key = static_cast<uint16_t>(size == 2 ? p[0] << 8 | p[1] : p[0]);
        if (char16_t unit; WindowsOverride(page, key, unit)) {
            flush(p);
            *out++ = unit;
        } else if (!run) {
            run = p;
        }
        p += size;
    }
    flush(p);
    return out;
}

// Where no reference says how to cut the bytes: iconv runs on, and each
// byte it refuses becomes the default character.
char16_t* DecodeWithIconv(Converter& converter, const unsigned char* p, const unsigned char* end, char16_t* out,
                          size_t room) {
    size_t left = static_cast<size_t>(end - p);
    while (left > 0 && !converter.Convert(p, left, out, room)) {
        if (room == 0) break;
        *out++ = u'?';
        --room;
        ++p;
        --left;
    }
    return out;
}

}  // namespace

bool CodePageAvailable(uint32_t codePage) noexcept {
    // Only a code set this system's iconv has.
    const char* codeSet = Mira3DAppAttribute::CodeSetOfCodePage(codePage);
    if (!codeSet) return false;
    const iconv_t cd = iconv_open("UTF-16LE", codeSet);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

bool DecodeNarrowText(const unsigned char* bytes, size_t size, CString& text) {
    text = CString();
    const void* nul = size ? std::memchr(bytes, 0, size) : nullptr;
    const size_t length = nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - bytes) : size;
    if (length == 0) return true;

    const CodeSet codeSet = ThreadCodeSet();
    const CodePageRules rules = RulesOfCodePage(codeSet.page);
    // A narrow character never becomes more than two UTF-16 code units. The
    // buffer comes first: nothing may throw while the descriptor is open.
    CString out;
    const size_t room = length * 2;
    char16_t* units = out.GetBufferSetLength(room);
    char16_t* end = nullptr;
    if (rules.shape == CodePageShape::Utf8) {
        end = DecodeUtf8(bytes, bytes + length, units);
    } else {
        Converter converter(codeSet.name);
        if (!converter.ok()) return false;
        if (codeSet.page == 0) {
            // The locale's code set converts whole or not at all.
            const unsigned char* in = bytes;
            size_t inLeft = length;
            end = units;
            size_t outLeft = room;
            if (!converter.Convert(in, inLeft, end, outLeft)) return false;
        } else if (rules.shape == CodePageShape::Other) {
            end = DecodeWithIconv(converter, bytes, bytes + length, units, room);
        } else {
            end = DecodeSequences(codeSet.page, rules, converter, bytes, bytes + length, units);
        }
    }
    // The text ends at its first NUL, also one that decoding made (20127
    // drops the high bit: 80 is U+0000).
    const std::u16string_view decoded(units, static_cast<size_t>(end - units));
    const size_t used = std::min(decoded.size(), decoded.find(u'\0'));
    // The working buffer holds twice what most text needs: such text is
    // copied out exactly; text that fills more than half of it keeps it, so
    // that the buffer and a copy are never live together past 1.5 times it.
    if (used > room / 2) {
        out.GetBufferSetLength(used);
        text.swap(out);
        return true;
    }
    text = CString(std::u16string_view(units, used));
    return true;
}

}  // namespace mira3d::detail
