/*
 * Converts between CString and UTF-8 by handing the text to the UTF-16 codec.
 */
#include <Mira3DAppAttribute/CString.h>
#include <Mira3DAppAttribute/TextCodec.h>

CString CString::FromUtf8(std::string_view utf8) { return CString(Mira3DAppAttribute::Utf8ToUtf16(utf8)); }

std::string CString::ToUtf8() const { return Mira3DAppAttribute::Utf16ToUtf8(View()); }
