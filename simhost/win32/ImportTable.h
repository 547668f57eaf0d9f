#pragma once

// A loaded module's import address table, as the loader filled it.
#include <Mira3DAppAttribute/PlatformTypes.h>

#include <cstring>
#include <vector>

namespace simhost {

// The slots of module's table that hold library!name (imported by name), in
// table order; none when the module does not import it.
inline std::vector<ULONG_PTR*> ImportSlots(HMODULE module, const char* library, const char* name) {
    const auto at = [module](DWORD offset) { return reinterpret_cast<BYTE*>(module) + offset; };
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(at(0));
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(at(static_cast<DWORD>(dos->e_lfanew)));
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::vector<ULONG_PTR*> found;
    if (!imports.VirtualAddress) return found;
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(at(imports.VirtualAddress)); entry->Name; ++entry) {
        if (lstrcmpiA(reinterpret_cast<const char*>(at(entry->Name)), library) != 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
            at(entry->OriginalFirstThunk ? entry->OriginalFirstThunk : entry->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(at(entry->FirstThunk));
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(at(static_cast<DWORD>(names->u1.AddressOfData)));
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) == 0)
                found.push_back(&slots->u1.Function);
        }
    }
    return found;
}

}  // namespace simhost
