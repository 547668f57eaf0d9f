#pragma once

namespace mira3d::detail {

// Throws std::bad_alloc. It lives in a file of its own: MinGW's GCC marks for
// export every typeinfo emitted beside a dllexport class, so a throw inside
// CMemFile would put std::bad_alloc into the DLL's export table.
[[noreturn]] void ThrowOutOfMemory();

}  // namespace mira3d::detail
