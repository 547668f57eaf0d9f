#include "plugin/HostImports.h"

// The data library's function, imported from REDIVEZU.dll through the import
// library made from REDIVEZU.def: the loader finds the library (the host's
// own copy, where the process already has one) and resolves the function
// when it loads the module, and gives the library back when the module is
// unloaded. So the module works whether or not the host loaded it first, the
// loader's search and reference are the ones every module of the host gets,
// and the module keeps nothing of its own.
extern "C" __declspec(dllimport) GUID
    _179D7898_1F22_124C_A128_29906919981D(const GUID& classId, const GUID& operationId, GUID& slot);

namespace mira3d::plugin {

DataLibraryFunction FindDataLibraryFunction() noexcept { return &::_179D7898_1F22_124C_A128_29906919981D; }

// The window system is user32's, imported at link time; the calls go through
// the import table at each use.
GetCursorPosFunction FindGetCursorPos() noexcept { return &::GetCursorPos; }
WindowFromPointFunction FindWindowFromPoint() noexcept { return &::WindowFromPoint; }
SetActiveWindowFunction FindSetActiveWindow() noexcept { return &::SetActiveWindow; }

}  // namespace mira3d::plugin
