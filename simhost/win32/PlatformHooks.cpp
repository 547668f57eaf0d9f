// The simulated host's platform on Windows. The module calls user32 for the
// window system and REDIVEZU.dll for the data library, as on a real host:
//  - the data library is the small REDIVEZU.dll built beside this program,
//    loaded here and pointed at the current simulated host;
//  - user32's three calls are redirected in each loaded module's import table
//    to the simulated window system, so that a scenario's windows and cursor
//    are what the module sees (the real calls are tested without this).
#include <Mira3DAppAttribute/HostPlatform.h>

#include "simhost/SimHost.h"

#include <cstdint>
#include <cstring>
#include <string>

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

template <typename T>
T* At(HMODULE module, DWORD offset) {
    return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + offset);
}

// Points the module's import of user32!name at replacement.
void Redirect(HMODULE module, const char* name, const void* replacement) {
    const auto* dos = At<IMAGE_DOS_HEADER>(module, 0);
    const auto* nt = At<IMAGE_NT_HEADERS>(module, static_cast<DWORD>(dos->e_lfanew));
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress) return;
    for (auto* library = At<IMAGE_IMPORT_DESCRIPTOR>(module, imports.VirtualAddress); library->Name; ++library) {
        if (lstrcmpiA(At<char>(module, library->Name), "user32.dll") != 0) continue;
        auto* names = At<IMAGE_THUNK_DATA>(
            module, library->OriginalFirstThunk ? library->OriginalFirstThunk : library->FirstThunk);
        auto* slots = At<IMAGE_THUNK_DATA>(module, library->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = At<IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(names->u1.AddressOfData));
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
            DWORD protection = 0;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
        }
    }
}

void PutSimulationInFront(HMODULE module) {
    Redirect(module, "GetCursorPos", reinterpret_cast<const void*>(&SimGetCursorPos));
    Redirect(module, "WindowFromPoint", reinterpret_cast<const void*>(&SimWindowFromPoint));
    Redirect(module, "SetActiveWindow", reinterpret_cast<const void*>(&SimSetActiveWindow));
}

// REDIVEZU.dll from this program's folder, told whom to serve.
void LoadDataLibrary() {
    std::wstring path(MAX_PATH, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size()) return;
    path.resize(n);
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"REDIVEZU.dll";
    const HMODULE library = LoadLibraryW(path.c_str());
    if (!library) return;
    using ServeFunction = void (*)(DataLibraryFunction);
    const auto serve =
        reinterpret_cast<ServeFunction>(reinterpret_cast<uintptr_t>(GetProcAddress(library, "SimDataLibraryServe")));
    if (serve) serve(&ServeDataLibrary);
}

}  // namespace

// Pulled into the program with -u (see CMakeLists.txt).
extern "C" const bool simhost_platform = [] {
    simhost::onModuleLoaded = &PutSimulationInFront;
    LoadDataLibrary();
    return true;
}();
