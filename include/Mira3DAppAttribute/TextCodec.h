#pragma once

#include <Mira3DAppAttribute/Export.h>
#include <Mira3DAppAttribute/PlatformTypes.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text forms the module, its tools and the simulated host share: UTF-8
// and UTF-16, GUIDs in the registry form, bytes as hex, escaped text. Each
// conversion has a strict form (Try…: nullopt for text that is not
// well-formed) beside a lossy one (U+FFFD for what does not convert). Public
// because the tools link the shared module, which exports nothing else.
namespace Mira3DAppAttribute {

// Malformed UTF-8 is an overlong form, an encoded surrogate, a value beyond
// U+10FFFF or a cut sequence.
MIRA3D_API std::optional<std::u16string> TryUtf8ToUtf16(std::string_view utf8);
// Each malformed sequence, up to the byte that breaks it, becomes one U+FFFD.
MIRA3D_API std::u16string Utf8ToUtf16(std::string_view utf8);
// nullopt when the text holds a surrogate that is not part of a pair.
MIRA3D_API std::optional<std::string> TryUtf16ToUtf8(std::u16string_view utf16);
// A lone surrogate becomes U+FFFD.
MIRA3D_API std::string Utf16ToUtf8(std::u16string_view utf16);
#if defined(_WIN32)
// Windows' wide text is UTF-16: the lossy pair for file names and arguments.
inline std::wstring Utf8ToWide(std::string_view utf8) {
    const std::u16string units = Utf8ToUtf16(utf8);
    return std::wstring(units.begin(), units.end());
}
inline std::string WideToUtf8(std::wstring_view wide) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}
#endif

inline constexpr size_t kGuidTextLength = 38;
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case, into
// text[0, kGuidTextLength) without a NUL.
MIRA3D_API void FormatGuid(const GUID& guid, char* text) noexcept;
MIRA3D_API std::string GuidToString(const GUID& guid);
// Exactly the registry form with braces, hex digits in either case.
MIRA3D_API std::optional<GUID> TryGuidFromString(std::string_view text) noexcept;

// 0 to 15 for a hex digit in either case, else -1.
MIRA3D_API int HexDigitValue(char c) noexcept;
// Lower-case, two digits a byte, appended to out.
MIRA3D_API void AppendHex(std::string& out, const unsigned char* data, size_t size);
inline std::string HexEncode(const unsigned char* data, size_t size) {
    std::string out;
    AppendHex(out, data, size);
    return out;
}
inline std::string HexEncode(const std::vector<unsigned char>& bytes) { return HexEncode(bytes.data(), bytes.size()); }
// An even number of hex digits in either case; nullopt otherwise.
MIRA3D_API std::optional<std::vector<unsigned char>> TryHexDecode(std::string_view text);
// Each UTF-16 code unit as four lower-case hex digits, appended to out.
MIRA3D_API void AppendUtf16Hex(std::string& out, std::u16string_view units);
// "0x" and value in `digits` lower-case hex digits (the bits of a NaN).
MIRA3D_API std::string HexBits(uint64_t value, int digits);

// How AppendEscaped writes what a text form cannot hold as it is. A backslash
// is always written as two; bytes from 0x80 up always stay as they are.
struct EscapeStyle {
    enum class Control {
        Keep,          // as it is
        HexByte,       // \x1f
        UnicodeUpper,  // \u001F
        UnicodeLower,  // \u001f
    };
    bool quoted;         // between double quotes, a quote written \"
    bool namedSpacing;   // tab, line feed and carriage return written \t \n \r
    bool namedJson;      // backspace and form feed written \b \f too
    Control control;     // the other characters below 0x20
    bool controlDelete;  // 0x7F written as those
};
// utf8 appended to out in that style.
MIRA3D_API void AppendEscaped(std::string& out, std::string_view utf8, const EscapeStyle& style);

}  // namespace Mira3DAppAttribute
