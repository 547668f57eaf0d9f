/*
 * Turns strings, GUIDs, numbers and lists into the text forms used in journal lines and printed
 * trees. Encoding, GUID text and escaping are left to the Mira3DAppAttribute library; the
 * hexadecimal forms are made here.
 */
#include "simhost/SimText.h"

#include <Mira3DAppAttribute/TextCodec.h>

#include <cstdio>

namespace simhost {

std::string Utf8(const CString& text) { return text.ToUtf8(); }
CString Wide(const std::string& utf8) { return CString::FromUtf8(utf8); }

std::string GuidText(const GUID& guid) { return Mira3DAppAttribute::GuidToString(guid); }

// Pads to eight digits, so 255 becomes 0x000000FF.
std::string Hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string Hex64(uint64_t value) {
    char text[24];
    // The cast makes the argument match %llX on platforms where uint64_t is unsigned long.
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(value));
    return text;
}

std::string Quoted(const std::string& utf8) {
    static constexpr Mira3DAppAttribute::EscapeStyle kStyle{
        true, false, false, Mira3DAppAttribute::EscapeStyle::Control::UnicodeUpper, false};
    std::string out;
    Mira3DAppAttribute::AppendEscaped(out, utf8, kStyle);
    return out;
}

std::string QuotedList(const std::vector<CString>& list) {
    std::string out = "[";
    // The separator goes before all items but the first, so an empty list gives [].
    for (size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + Quoted(Utf8(list[i]));
    return out + "]";
}

}  // namespace simhost
