#pragma once

#include <Mira3DAppAttribute/CString.h>

#include <cstddef>

namespace mira3d::detail {

// Narrow text in the calling thread's code set (its code page setting, else
// its LC_CTYPE locale), up to its first NUL within size bytes, as UTF-16;
// empty when it does not convert.
CString DecodeNarrowText(const unsigned char* bytes, size_t size);
// The same; false, text empty, when it does not convert.
bool DecodeNarrowText(const unsigned char* bytes, size_t size, CString& text);

}  // namespace mira3d::detail
