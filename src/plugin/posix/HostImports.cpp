#include "plugin/HostImports.h"

#include <dlfcn.h>

#include <cstdint>

namespace mira3d::plugin {
namespace {

template <typename Function>
Function Lookup(const char* name) noexcept {
    // POSIX guarantees that a data pointer from dlsym converts to a function
    // pointer; the double cast keeps -Wpedantic quiet about it.
    void* symbol = dlsym(RTLD_DEFAULT, name);
    return reinterpret_cast<Function>(reinterpret_cast<uintptr_t>(symbol));
}

}  // namespace

DataLibraryFunction FindDataLibraryFunction() noexcept { return Lookup<DataLibraryFunction>(kDataLibraryFunctionName); }
GetCursorPosFunction FindGetCursorPos() noexcept { return Lookup<GetCursorPosFunction>("GetCursorPos"); }
WindowFromPointFunction FindWindowFromPoint() noexcept { return Lookup<WindowFromPointFunction>("WindowFromPoint"); }
SetActiveWindowFunction FindSetActiveWindow() noexcept { return Lookup<SetActiveWindowFunction>("SetActiveWindow"); }

}  // namespace mira3d::plugin
