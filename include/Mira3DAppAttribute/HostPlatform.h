#pragma once

// Code: exported by simhost/posix/PlatformExports.cpp and simhost/win32/; imported by src/plugin/*/HostImports.cpp.

#include <Mira3DAppAttribute/Export.h>
#include <Mira3DAppAttribute/Guid.h>
#include <Mira3DAppAttribute/HostApplication.h>
#include <Mira3DAppAttribute/PlatformTypes.h>

#include <cstdint>

// Functions the host process provides to the module. All are called on the
// host's view window thread.
//
// On Windows the module imports them: the window system from user32
// (GetCursorPos, WindowFromPoint, SetActiveWindow) and the data library
// function from REDIVEZU.dll, so the loader resolves them when it loads the
// module, and a process without REDIVEZU.dll cannot load it. On Linux each is
// optional: the module looks it up by its plain name in the process (dlsym
// with RTLD_DEFAULT) at the time of use, so a host must export them from its
// executable or from a library loaded with RTLD_GLOBAL; without one the
// module behaves as on a machine without that piece (no quick editor, no
// window under the cursor).

// The host data library's function. The module calls it with
//   (kAttributeQuickEditorClassId, kCreateInstanceId, slot): the host puts the
//     new editor's address into the first 8 bytes of slot, or leaves slot as
//     it was to decline;
//   (GUID_NULL, kReleaseInstanceId, slot): slot's first 8 bytes hold the
//     address of an editor to release.
// The editor stays owned by the host. The result is ignored; an exception is
// caught by the module.

inline constexpr char kDataLibraryFunctionName[] = "_179D7898_1F22_124C_A128_29906919981D";
using DataLibraryFunction = GUID (*)(const GUID&, const GUID&, GUID&);

#if !defined(_WIN32)
// What a host process exports, as the module looks them up: the data library
// function and the window system (on Windows, user32's own).
// GetCursorPos answers false when there is no cursor; WindowFromPoint gives
// the innermost window at the point, or null; SetActiveWindow gives the
// window that was active before.
extern "C" {
MIRA3D_API GUID _179D7898_1F22_124C_A128_29906919981D(const GUID& classId, const GUID& operationId, GUID& slot);
MIRA3D_API bool GetCursorPos(POINT* point);
MIRA3D_API HWND WindowFromPoint(POINT point);
MIRA3D_API HWND SetActiveWindow(HWND window);
}
#endif
