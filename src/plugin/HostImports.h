#pragma once

#include <Mira3DAppAttribute/HostPlatform.h>

// The host process's optional functions, looked up by name at each use so
// that the module follows whatever the process provides at that moment. Each
// gives null when the process has no such function.
namespace Mira3DAppAttribute::plugin {

DataLibraryFunction FindDataLibraryFunction() noexcept;
GetCursorPosFunction FindGetCursorPos() noexcept;
WindowFromPointFunction FindWindowFromPoint() noexcept;
SetActiveWindowFunction FindSetActiveWindow() noexcept;

}  // namespace Mira3DAppAttribute::plugin
