#include "platform/NarrowText.h"

#include <Mira3DAppAttribute/PlatformTypes.h>

#include <climits>
#include <cstring>
#include <string>
#include <string_view>

namespace mira3d::detail {

bool CodePageAvailable(uint32_t codePage) noexcept { return IsValidCodePage(codePage) != 0; }

bool DecodeNarrowText(const unsigned char* bytes, size_t size, CString& text) {
    text = CString();
    const void* nul = size ? std::memchr(bytes, 0, size) : nullptr;
    const size_t length = nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - bytes) : size;
    if (length == 0) return true;
    // The length is passed, never -1: the text ends at the field's end even
    // without a NUL, and lstrlenA would read past the payload.
    if (length > static_cast<size_t>(INT_MAX)) return false;
    const char* narrow = reinterpret_cast<const char*>(bytes);
    const int count = static_cast<int>(length);
    const uint32_t setting = ThreadAnsiCodePage();
    const UINT codePage = setting ? static_cast<UINT>(setting) : CP_THREAD_ACP;

    // Without MB_ERR_INVALID_CHARS, as the platform converts: a sequence
    // that the code page does not define becomes its default character and
    // the rest converts (the Linux build follows this sequence by sequence).
    const int units = MultiByteToWideChar(codePage, 0, narrow, count, nullptr, 0);
    if (units <= 0) return false;
    std::u16string out(static_cast<size_t>(units), u'\0');
    if (MultiByteToWideChar(codePage, 0, narrow, count, reinterpret_cast<LPWSTR>(out.data()), units) != units)
        return false;
    // The text ends at its first NUL, also one that the conversion made
    // (20127 drops the high bit: 80 becomes U+0000).
    text = CString(std::u16string_view(out).substr(0, out.find(u'\0')));
    return true;
}

}  // namespace mira3d::detail
