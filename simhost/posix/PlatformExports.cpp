// The functions that the module looks up in the host process, served by the
// current simulated host. Without one they behave as a machine without the
// piece: no cursor, no window, no editor.
#include <Mira3DAppAttribute/HostPlatform.h>

#include "simhost/SimHost.h"

using simhost::SimHost;

extern "C" MIRA3D_API GUID _179D7898_1F22_124C_A128_29906919981D(const GUID& classId, const GUID& operationId,
                                                                 GUID& slot) {
    SimHost* host = SimHost::Current();
    return host ? host->dataLibrary.Call(classId, operationId, slot) : GUID_NULL;
}

extern "C" MIRA3D_API bool GetCursorPos(POINT* point) {
    SimHost* host = SimHost::Current();
    return host && point && host->windows.GetCursorPos(*point);
}

extern "C" MIRA3D_API HWND WindowFromPoint(POINT point) {
    SimHost* host = SimHost::Current();
    return host ? host->windows.WindowFromPoint(point) : nullptr;
}

extern "C" MIRA3D_API HWND SetActiveWindow(HWND window) {
    SimHost* host = SimHost::Current();
    return host ? host->windows.SetActiveWindow(window) : nullptr;
}
