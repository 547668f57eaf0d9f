#pragma once

#include <Mira3DAppAttribute/Export.h>
#include <Mira3DAppAttribute/Guid.h>
#include <Mira3DAppAttribute/HostApplication.h>

#include <cstdint>

// Functions the host process provides to the module. The module looks each
// one up by its plain name in the process (dlsym with RTLD_DEFAULT) at the
// time of use, so a host must export them from its executable or from a
// library loaded with RTLD_GLOBAL. Every one is optional: without it the
// module behaves as on a machine without that piece (no quick editor, no
// window under the cursor). All are called on the host's view window thread.

// Screen coordinates.
struct POINT {
    int32_t x = 0;
    int32_t y = 0;
};

extern "C" {

// The host data library's function. The module calls it with
//   (kAttributeQuickEditorClassId, kCreateInstanceId, slot): the host puts the
//     new editor's address into the first 8 bytes of slot, or leaves slot as
//     it was to decline;
//   (GUID_NULL, kReleaseInstanceId, slot): slot's first 8 bytes hold the
//     address of an editor to release.
// The editor stays owned by the host. The result is ignored; an exception is
// caught by the module.
MIRA3D_API GUID _179D7898_1F22_124C_A128_29906919981D(const GUID& classId, const GUID& operationId, GUID& slot);

// The window system. GetCursorPos answers false when there is no cursor;
// WindowFromPoint gives the innermost window at the point, or null;
// SetActiveWindow gives the window that was active before.
MIRA3D_API bool GetCursorPos(POINT* point);
MIRA3D_API HWND WindowFromPoint(POINT point);
MIRA3D_API HWND SetActiveWindow(HWND window);

}  // extern "C"

inline constexpr char kDataLibraryFunctionName[] = "_179D7898_1F22_124C_A128_29906919981D";
using DataLibraryFunction = GUID (*)(const GUID&, const GUID&, GUID&);
using GetCursorPosFunction = bool (*)(POINT*);
using WindowFromPointFunction = HWND (*)(POINT);
using SetActiveWindowFunction = HWND (*)(HWND);
