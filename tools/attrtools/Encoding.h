#pragma once

#include <Mira3DAppAttribute/TextCodec.h>

#include <cstdint>
#include <string>

// The tools' text forms: the module's codec (UTF-8 and UTF-16, GUID text,
// hex, escaped text), and floating-point values as text that keeps every bit.
namespace attrtools {

using Mira3DAppAttribute::AppendEscaped;
using Mira3DAppAttribute::AppendHex;
using Mira3DAppAttribute::AppendUtf16Hex;
using Mira3DAppAttribute::EscapeStyle;
using Mira3DAppAttribute::FormatGuid;
using Mira3DAppAttribute::GuidToString;
using Mira3DAppAttribute::HexBits;
using Mira3DAppAttribute::HexDigitValue;
using Mira3DAppAttribute::HexEncode;
using Mira3DAppAttribute::kGuidTextLength;
using Mira3DAppAttribute::TryGuidFromString;
using Mira3DAppAttribute::TryHexDecode;
using Mira3DAppAttribute::TryUtf16ToUtf8;
using Mira3DAppAttribute::TryUtf8ToUtf16;
using Mira3DAppAttribute::Utf16ToUtf8;
using Mira3DAppAttribute::Utf8ToUtf16;

// The one NaN of each width that the text forms show as plain "NaN"; any
// other payload is shown by its bits.
inline constexpr uint64_t kDoubleQuietNaN = 0x7ff8000000000000ull;
inline constexpr uint32_t kFloatQuietNaN = 0x7fc00000u;

// Shortest decimal text that reads back as the same value; "-0.0", "Infinity",
// "-Infinity" and "NaN" (any payload) for the values decimal cannot show.
std::string FormatDouble(double value);
std::string FormatFloat(float value);

}  // namespace attrtools
