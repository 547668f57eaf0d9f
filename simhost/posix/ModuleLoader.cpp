/*
 * Loads the module through dlopen, finds its entry point with dlsym, and keeps both for Call and
 * Symbol until the destructor closes the handle.
 */
#include "simhost/ModuleLoader.h"

#include <dlfcn.h>

#include <cstdint>

namespace simhost {

const char* const kModuleFileName = "libMira3DAppAttribute.so";

std::filesystem::path ExecutableDirectory() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    // A failed read, as where /proc is not mounted, gives the empty path.
    return error ? std::filesystem::path() : self.parent_path();
}

LoadedModule::LoadedModule(const std::string& path) {
    // Clears any earlier error, so that the text read below belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes unresolved functions fail here and not at a later call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        error_ = why ? why : "dlopen failed";
        return;
    }
    void* symbol = dlsym(handle_, "Mira3DAPPEntryPoint");
    if (!symbol) {
        // handle_ stays set, so Symbol still works and the destructor still unloads the module.
        error_ = "no Mira3DAPPEntryPoint in " + path;
        return;
    }
    entry_ = reinterpret_cast<Mira3DAPPEntryPointFn>(reinterpret_cast<uintptr_t>(symbol));
}

LoadedModule::~LoadedModule() {
    if (handle_) dlclose(handle_);
}

bool LoadedModule::Call(int32_t code, void* data) const {
    if (!entry_) return false;
    EntryRequest request;
    request.code = code;
    request.data = data;
    return entry_(&request);
}

void* LoadedModule::Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

bool LoadedModule::IsLoaded(const std::string& path) {
    // RTLD_NOLOAD maps nothing, but takes a reference that must be given back.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

}  // namespace simhost
