#pragma once

#include <Mira3DAppAttribute/Guid.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text encodings shared by the tools: UTF-8 and UTF-16, GUIDs in the registry
// form, byte runs as hex, floating-point values as text that keeps every bit.
namespace attrtools {

// Strict: nullopt for malformed UTF-8 (overlong forms, encoded surrogates,
// values beyond U+10FFFF, cut sequences).
std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8);
// nullopt when the text holds a surrogate that is not part of a pair.
std::optional<std::string> Utf16ToUtf8(std::u16string_view utf16);
// For display: a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8Lossy(std::u16string_view utf16);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case.
std::string GuidToString(const GUID& guid);
// Exactly the registry form with braces, hex digits in either case.
std::optional<GUID> GuidFromString(std::string_view text);

// Lower-case, two digits a byte.
std::string HexEncode(const unsigned char* data, size_t size);
inline std::string HexEncode(const std::vector<unsigned char>& bytes) { return HexEncode(bytes.data(), bytes.size()); }
// An even number of hex digits in either case; nullopt otherwise.
std::optional<std::vector<unsigned char>> HexDecode(std::string_view text);

// Shortest decimal text that reads back as the same value; "-0.0", "Infinity",
// "-Infinity" and "NaN" (any payload) for the values decimal cannot show.
std::string FormatDouble(double value);
std::string FormatFloat(float value);

}  // namespace attrtools
