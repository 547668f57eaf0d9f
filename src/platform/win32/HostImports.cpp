#include "plugin/HostImports.h"

#include <cstdint>

namespace mira3d::plugin {

// The data library is the host's: it is used when the host process has loaded
// REDIVEZU.dll (GetModuleHandleW), never loaded by the module. LoadLibraryW
// would search the path for a library of that name (a planted one, too), take
// a reference the module would have to give back, and cannot be called while
// the loader lock is held; it would also make the module pull in a host piece
// that the host chose not to have, where Linux finds only what the process
// already holds.
DataLibraryFunction FindDataLibraryFunction() noexcept {
    const HMODULE library = GetModuleHandleW(L"REDIVEZU.dll");
    if (!library) return nullptr;
    const FARPROC function = GetProcAddress(library, kDataLibraryFunctionName);
    return reinterpret_cast<DataLibraryFunction>(reinterpret_cast<uintptr_t>(function));
}

// The window system is user32's, imported at link time; the calls go through
// the import table at each use.
GetCursorPosFunction FindGetCursorPos() noexcept { return &::GetCursorPos; }
WindowFromPointFunction FindWindowFromPoint() noexcept { return &::WindowFromPoint; }
SetActiveWindowFunction FindSetActiveWindow() noexcept { return &::SetActiveWindow; }

}  // namespace mira3d::plugin
