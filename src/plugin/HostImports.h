#pragma once

#include <Mira3DAppAttribute/HostPlatform.h>

// The host process's functions. On Linux each is optional, looked up by name
// at each use so that the module follows whatever the process provides at
// that moment, and null when the process has no such function. On Windows
// they are the module's imports (user32's, REDIVEZU.dll's), never null.
namespace mira3d::plugin {

// The platform's window functions: user32's on Windows, the host's exports
// elsewhere.
using GetCursorPosFunction = decltype(&::GetCursorPos);
using WindowFromPointFunction = decltype(&::WindowFromPoint);
using SetActiveWindowFunction = decltype(&::SetActiveWindow);

DataLibraryFunction FindDataLibraryFunction() noexcept;
GetCursorPosFunction FindGetCursorPos() noexcept;
WindowFromPointFunction FindWindowFromPoint() noexcept;
SetActiveWindowFunction FindSetActiveWindow() noexcept;

}  // namespace mira3d::plugin
