#pragma once

#include <Mira3DAppAttribute/CString.h>

#include <cstddef>

namespace mira3d::detail {

// Narrow text in the code set of the calling thread's LC_CTYPE locale, up to
// its first NUL within size bytes, as UTF-16; empty when it does not convert.
CString DecodeNarrowText(const unsigned char* bytes, size_t size);

}  // namespace mira3d::detail
