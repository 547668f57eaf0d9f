#pragma once

// Code: the GUID calls in src/platform/posix/Guid.cpp and src/platform/win32/Guid.cpp.
// The one place that picks the platform's own types and calls where it has
// them (Windows: <windows.h> and ole32) and the module's stand-ins where it
// has none. The module's code reads the same on both.

#include <Mira3DAppAttribute/Export.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(_WIN32)

#if !defined(NOMINMAX)
#define NOMINMAX
#define MIRA3D_UNDEF_NOMINMAX
#endif
#include <objbase.h>
#include <windows.h>
#if defined(MIRA3D_UNDEF_NOMINMAX)
#undef NOMINMAX
#undef MIRA3D_UNDEF_NOMINMAX
#endif

static_assert(sizeof(wchar_t) == sizeof(char16_t), "OLECHAR text is UTF-16 on Windows");

// char16_t forms of ole32's text calls, with the contracts of the stand-ins:
// CLSIDFromString accepts only the registry form and sets *clsid to the null
// GUID on failure (ole32 may leave fields it had parsed, or look the text up
// as a ProgID); StringFromGUID2 writes 39 code units with the NUL, or 0.
MIRA3D_API HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid) noexcept;
MIRA3D_API int StringFromGUID2(const GUID& guid, char16_t* buffer, int size) noexcept;

#else

// A 16-byte identifier in the Windows layout. In a block it is stored as its
// in-memory bytes: Data1, Data2 and Data3 little-endian, then Data4 in order.
// A plain aggregate, as on the platform: `GUID g{}` is the null GUID.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    friend bool operator==(const GUID& a, const GUID& b) noexcept { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
};

using CLSID = GUID;
using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

inline constexpr GUID GUID_NULL{};

// A random (version 4) GUID from the operating system's random source.
MIRA3D_API HRESULT CoCreateGuid(GUID* guid) noexcept;

// Parses the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits
// in either case). On failure *clsid is set to the null GUID.
MIRA3D_API HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid) noexcept;

// Writes the registry form with braces and upper-case hex, NUL-terminated,
// into buffer; returns the number of code units written with the NUL (39), or
// 0 when the buffer holds fewer than 39.
MIRA3D_API int StringFromGUID2(const GUID& guid, char16_t* buffer, int size) noexcept;

// Opaque window handle of the host's window system; null is no window.
struct HWND__;
using HWND = HWND__*;

// Screen coordinates.
struct POINT {
    int32_t x = 0;
    int32_t y = 0;
};

#endif

static_assert(sizeof(GUID) == 16 && std::is_trivial_v<GUID>);
