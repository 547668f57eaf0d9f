// The simulated host's platform on Windows. The module calls user32 for the
// window system and REDIVEZU.dll for the data library, as on a real host:
//  - the data library is the small REDIVEZU.dll built beside this program;
//    this program never loads it: it comes in as the module's import, and is
//    pointed at the current simulated host once the module is loaded;
//  - user32's three calls are redirected in each loaded module's import table
//    to the simulated window system, so that a scenario's windows and cursor
//    are what the module sees (the real calls are tested without this).
#include <Mira3DAppAttribute/HostPlatform.h>

#include "simhost/SimHost.h"
#include "simhost/win32/ImportTable.h"

#include <cstdint>

namespace simhost {
extern void (*onModuleLoaded)(HMODULE module);
}

namespace {

using simhost::SimHost;

GUID ServeDataLibrary(const GUID& classId, const GUID& operationId, GUID& slot) {
    SimHost* host = SimHost::Current();
    return host ? host->dataLibrary.Call(classId, operationId, slot) : GUID_NULL;
}

BOOL WINAPI SimGetCursorPos(LPPOINT point) {
    SimHost* host = SimHost::Current();
    return host && point && host->windows.GetCursorPos(*point);
}

HWND WINAPI SimWindowFromPoint(POINT point) {
    SimHost* host = SimHost::Current();
    return host ? host->windows.WindowFromPoint(point) : nullptr;
}

HWND WINAPI SimSetActiveWindow(HWND window) {
    SimHost* host = SimHost::Current();
    return host ? host->windows.SetActiveWindow(window) : nullptr;
}

// Points the module's imports of user32!name at replacement.
void Redirect(HMODULE module, const char* name, const void* replacement) {
    for (ULONG_PTR* slot : simhost::ImportSlots(module, "user32.dll", name)) {
        DWORD protection = 0;
        VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
        *slot = reinterpret_cast<ULONG_PTR>(replacement);
        VirtualProtect(slot, sizeof *slot, protection, &protection);
    }
}

// REDIVEZU.dll, if the process has it by now, told whom to serve.
void ServeLoadedDataLibrary() {
    const HMODULE library = GetModuleHandleW(L"REDIVEZU.dll");
    if (!library) return;
    using ServeFunction = void (*)(DataLibraryFunction);
    const auto serve =
        reinterpret_cast<ServeFunction>(reinterpret_cast<uintptr_t>(GetProcAddress(library, "SimDataLibraryServe")));
    if (serve) serve(&ServeDataLibrary);
}

void OnModuleLoaded(HMODULE module) {
    Redirect(module, "GetCursorPos", reinterpret_cast<const void*>(&SimGetCursorPos));
    Redirect(module, "WindowFromPoint", reinterpret_cast<const void*>(&SimWindowFromPoint));
    Redirect(module, "SetActiveWindow", reinterpret_cast<const void*>(&SimSetActiveWindow));
    ServeLoadedDataLibrary();
}

}  // namespace

// Pulled into the program with -u (see CMakeLists.txt).
extern "C" const bool simhost_platform = [] {
    simhost::onModuleLoaded = &OnModuleLoaded;
    return true;
}();
