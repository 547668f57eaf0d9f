/*
 * Loads a file, or a pipe or device if the caller permits it, into a byte vector of bounded size.
 * The result string carries the error, and an empty one means success. Checks run from path
 * attributes to open handle to size, and then one loop reads until the input ends.
 */
#include "InputFile.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace hostsim {

namespace fs = std::filesystem;

namespace {

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    // A copy would close the same handle twice.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace

std::string ReadWholeFile(const fs::path& path, uint64_t limit, bool regularOnly, std::vector<unsigned char>& out) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return attrtools::SystemMessage(GetLastError());
    // CreateFileW without backup semantics fails on a directory with a vague access error, so this
    // is tested first.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "it is a directory";

    const Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return attrtools::SystemMessage(GetLastError());
    // Named pipes and devices (CON, NUL, COM1) open like files.
    const DWORD type = GetFileType(file.get());
    if (type != FILE_TYPE_DISK) {
        if (regularOnly)
            return type == FILE_TYPE_PIPE ? "it is a pipe, not a regular file" : "it is a device, not a regular file";
    }
    // Earlier failures leave the caller's bytes untouched; later ones may leave a partial read.
    out.clear();
    if (type == FILE_TYPE_DISK) {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file.get(), &size)) return attrtools::SystemMessage(GetLastError());
        if (static_cast<uint64_t>(size.QuadPart) > limit) return TooLarge(limit);
        out.reserve(static_cast<size_t>(size.QuadPart));
    }
    unsigned char chunk[1 << 16];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) {
            const DWORD error = GetLastError();
            // The writer closing its end of a pipe is the normal end of input.
            if (error == ERROR_BROKEN_PIPE) return {};
            return attrtools::SystemMessage(error);
        }
        if (got == 0) return {};
        // A file may grow while it is read, and a pipe has no size up front.
        if (out.size() + got > limit) return TooLarge(limit);
        out.insert(out.end(), chunk, chunk + got);
    }
}

}  // namespace hostsim
