/*
 * Loads the module with LoadLibraryW, lets a hook, if one is set, act on it, and keeps its handle
 * and entry point for Call and Symbol until the destructor frees it. Module paths are taken as
 * UTF-8 and widened for the Windows calls.
 */
#include "simhost/ModuleLoader.h"

#include <Mira3DAppAttribute/PlatformTypes.h>
#include <Mira3DAppAttribute/TextCodec.h>

#include <cstdint>
#include <string>

namespace simhost {

// Set by the host's platform piece (PlatformHooks.cpp) when the process has
// one: it puts the simulated window system in front of each loaded module.
void (*onModuleLoaded)(HMODULE module) = nullptr;

const char* const kModuleFileName = "Mira3DAppAttribute.dll";

std::filesystem::path ExecutableDirectory() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A return equal to the buffer's size means a truncated path, so the buffer doubles, from
        // 260 to 520 characters and so on, until the result is shorter than it.
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) return std::filesystem::path(path.substr(0, n)).parent_path();
        path.resize(path.size() * 2);
    }
}

LoadedModule::LoadedModule(const std::string& path) {
    const HMODULE module = LoadLibraryW(Mira3DAppAttribute::Utf8ToWide(path).c_str());
    if (!module) {
        error_ = path + ": LoadLibraryW failed with error " + std::to_string(GetLastError());
        return;
    }
    handle_ = module;
    const FARPROC symbol = GetProcAddress(module, "Mira3DAPPEntryPoint");
    if (!symbol) {
        error_ = "no Mira3DAPPEntryPoint in " + path;
        return;
    }
    // Runs before entry_ is set, so ahead of any Call, and is skipped for a module without the
    // entry point.
    if (onModuleLoaded) onModuleLoaded(module);
    entry_ = reinterpret_cast<Mira3DAPPEntryPointFn>(reinterpret_cast<uintptr_t>(symbol));
}

LoadedModule::~LoadedModule() {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

bool LoadedModule::Call(int32_t code, void* data) const {
    if (!entry_) return false;
    EntryRequest request;
    request.code = code;
    request.data = data;
    return entry_(&request);
}

void* LoadedModule::Symbol(const char* name) const {
    if (!handle_) return nullptr;
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(GetProcAddress(static_cast<HMODULE>(handle_), name)));
}

bool LoadedModule::IsLoaded(const std::string& path) {
    // GetModuleHandleW adds no reference, so there is nothing to give back.
    return GetModuleHandleW(Mira3DAppAttribute::Utf8ToWide(path).c_str()) != nullptr;
}

}  // namespace simhost
