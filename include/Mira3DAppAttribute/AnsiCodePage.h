#pragma once

#include <Mira3DAppAttribute/CString.h>
#include <Mira3DAppAttribute/Export.h>

#include <cstddef>
#include <cstdint>

// The code page that narrow string fields (encoding flag other than 1) are
// read in, a setting of the calling thread. 0, the default of every thread, is
// the platform's own: on Windows the thread's ANSI code page (CP_THREAD_ACP),
// on Linux the code set of the thread's LC_CTYPE locale (uselocale, else the
// global locale). Any other value is a Windows code page number: on Windows
// passed to MultiByteToWideChar, on Linux read through the iconv code set that
// CodeSetOfCodePage names (no locale of it is needed), sequence by sequence as
// Windows reads it: a sequence the code page does not define becomes its
// default character (UTF-8: U+FFFD) and the rest converts. Text in the
// locale's code set (setting 0, Linux) that does not convert reads as empty.
// Decoded text ends at its first NUL.
namespace Mira3DAppAttribute {

// False, nothing changed, for a number this system has no code set for.
MIRA3D_API bool SetThreadAnsiCodePage(uint32_t codePage) noexcept;
MIRA3D_API uint32_t GetThreadAnsiCodePage() noexcept;

// The iconv name of a code page: 936 "CP936", 1252 "CP1252", 65001 "UTF-8",
// 54936 "GB18030", ... (the OEM pages 437 to 874, the ANSI pages 874 to 1258,
// 932/936/949/950, the ISO 8859 pages 28591 to 28606, 20127 US-ASCII, 20866
// and 21866 KOI8, 51932/51949 EUC); null for any other number.
MIRA3D_API const char* CodeSetOfCodePage(uint32_t codePage) noexcept;

// Narrow text up to its first NUL within size bytes as the reader decodes it
// on this thread (before the reader reverses it); false, text empty, when it
// does not convert (only in the locale's code set, or a code page the
// platform lacks). Throws std::bad_alloc only.
MIRA3D_API bool DecodeNarrowString(const unsigned char* bytes, size_t size, CString& text);

}  // namespace Mira3DAppAttribute
