#pragma once

#include <Mira3DAppAttribute/CString.h>

#include <cstddef>
#include <cstdint>

namespace mira3d::detail {

// Narrow text in the calling thread's code page setting (as Windows decodes
// it), else its LC_CTYPE locale's code set, up to its first NUL within size
// bytes, as UTF-16 up to its first NUL; empty when it does not convert.
CString DecodeNarrowText(const unsigned char* bytes, size_t size);
// The same; false, text empty, when it does not convert.
bool DecodeNarrowText(const unsigned char* bytes, size_t size, CString& text);

// The calling thread's code page setting (0: the platform's default).
uint32_t ThreadAnsiCodePage() noexcept;
// Whether this platform can decode text in a code page.
bool CodePageAvailable(uint32_t codePage) noexcept;

}  // namespace mira3d::detail
