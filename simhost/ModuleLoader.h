#pragma once

#include <Mira3DAppAttribute/HostApplication.h>

#include <filesystem>
#include <string>

namespace simhost {

// The module's file name on this platform, and the running program's folder
// (empty when it cannot be told).
extern const char* const kModuleFileName;
std::filesystem::path ExecutableDirectory();

// The module, loaded with dlopen as a host loads it, and unloaded (dlclose)
// when this goes. A module that cannot be loaded, or lacks the entry point,
// leaves Entry() null and error() saying why.
class LoadedModule {
public:
    explicit LoadedModule(const std::string& path);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    Mira3DAPPEntryPointFn Entry() const noexcept { return entry_; }
    // The platform's handle of the loaded module (dlopen's, or the HMODULE).
    void* Handle() const noexcept { return handle_; }
    const std::string& error() const noexcept { return error_; }

    // Calls the entry point with code and data; false when there is none.
    bool Call(int32_t code, void* data) const;

    // An exported symbol of the module by its linker name; null when absent.
    void* Symbol(const char* name) const;

    // Whether the module at path is mapped in the process, by any loader.
    static bool IsLoaded(const std::string& path);

private:
    void* handle_ = nullptr;
    Mira3DAPPEntryPointFn entry_ = nullptr;
    std::string error_;
};

}  // namespace simhost
