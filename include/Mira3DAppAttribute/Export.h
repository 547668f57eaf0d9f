#pragma once

// Everything the module does not mark with MIRA3D_API stays inside it: the
// library is built with hidden visibility, the Linux form of an export list.
#if defined(__GNUC__) || defined(__clang__)
#define MIRA3D_API __attribute__((visibility("default")))
#else
#define MIRA3D_API
#endif
