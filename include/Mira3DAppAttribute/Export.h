#pragma once

// Code: this header alone.
// Everything the module does not mark with MIRA3D_API stays inside it. On
// Windows that is the DLL's export table: dllexport while the module itself
// is compiled (MIRA3D_BUILDING), dllimport for its users, nothing for a
// static copy (MIRA3D_STATIC). Elsewhere the library is built with hidden
// visibility, the Linux form of an export list.
#include <Mira3DAppAttribute/Compiler.h>

#if defined(_WIN32)
#if defined(MIRA3D_STATIC)
#define MIRA3D_API
#elif defined(MIRA3D_BUILDING)
#define MIRA3D_API __declspec(dllexport)
#else
#define MIRA3D_API __declspec(dllimport)
#endif
#else
#define MIRA3D_API MIRA3D_DEFAULT_VISIBILITY
#endif
