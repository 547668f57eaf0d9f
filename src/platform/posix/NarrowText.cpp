#include "platform/NarrowText.h"

#include <Mira3DAppAttribute/AnsiCodePage.h>

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace mira3d::detail {

namespace {

const char* ThreadCodeSet() {
    if (const uint32_t page = ThreadAnsiCodePage()) return Mira3DAppAttribute::CodeSetOfCodePage(page);
    const locale_t current = uselocale(static_cast<locale_t>(0));
    return current == LC_GLOBAL_LOCALE ? nl_langinfo(CODESET) : nl_langinfo_l(CODESET, current);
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

    // A narrow character never becomes more than two UTF-16 code units. The
    // buffer comes first: nothing may throw while the descriptor is open.
    CString out;
    const size_t room = length * 2;
    char16_t* units = out.GetBufferSetLength(room);
    iconv_t cd = iconv_open("UTF-16LE", ThreadCodeSet());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // Exhausted memory is not text that fails to convert: it must reach
        // the caller as every other allocation failure does.
        if (errno == ENOMEM) throw std::bad_alloc();
        return false;
    }
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    size_t inLeft = length;
    char* outPtr = reinterpret_cast<char*>(units);
    size_t outLeft = room * sizeof(char16_t);
    const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1) || inLeft != 0) return false;
    // The working buffer holds twice what most text needs: such text is
    // copied out exactly; text that fills more than half of it keeps it, so
    // that the buffer and a copy are never live together past 1.5 times it.
    const size_t used = room - outLeft / sizeof(char16_t);
    if (used > room / 2) {
        out.GetBufferSetLength(used);
        text.swap(out);
        return true;
    }
    text = CString(std::u16string_view(units, used));
    return true;
}

}  // namespace mira3d::detail
