/*
 * Opens a file by path through the Windows API and reads it in sequence, reporting failures as
 * InputError. The constructor settles kind and size, Read delivers bytes until it returns 0, and
 * Rewind goes back to the start.
 */
#include "FileInput.h"

#include "ToolFrame.h"

#include <windows.h>

#include <algorithm>

namespace attrtools {

namespace {

// The default argument is evaluated at the call, so the error code is taken before SystemMessage
// can change it.
[[noreturn]] void Refuse(const char* step, DWORD code = GetLastError()) {
    throw InputError(InputFault::kSystem, step, SystemMessage(code));
}

HANDLE Native(const FileHandle& handle) { return reinterpret_cast<HANDLE>(handle.get()); }

}  // namespace

bool FileHandle::Close() {
    const intptr_t native = release();
    return native == kNone || CloseHandle(reinterpret_cast<HANDLE>(native));
}

InputFile::InputFile(const std::filesystem::path& path, const InputOptions& options) : limit_(options.limit) {
    // Opening a directory fails for want of rights; it is told apart first.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing file would
    // pass for a directory. A failed query goes on to CreateFileW, which gives the error to
    // report.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw InputError(InputFault::kDirectory, "cannot read");
    handle_.reset(reinterpret_cast<intptr_t>(CreateFileW(path.c_str(), GENERIC_READ,
                                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!handle_.valid()) Refuse("cannot open");
    // Named pipes and devices (CON, NUL, COM1) open like files; only then can
    // they be told apart.
    const DWORD type = GetFileType(Native(handle_));
    regular_ = type == FILE_TYPE_DISK;
    if (!regular_ && options.regularOnly)
        throw InputError(type == FILE_TYPE_PIPE ? InputFault::kPipe : InputFault::kDevice, "cannot read");
    // A pipe or device has no length to ask for, so the limit is not tested here.
    if (!regular_) return;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(Native(handle_), &size)) Refuse("cannot open");
    size_ = static_cast<uint64_t>(size.QuadPart);
    if (size_ > limit_) throw InputError(InputFault::kTooLong, "cannot read");
}

size_t InputFile::Read(char* to, size_t size) {
    DWORD n = 0;
    // ReadFile takes a 32-bit count: a request of 4 GiB would be cut to 0 and look like the end of
    // the file. Larger requests are served in part, at most 1 GiB a call.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!ReadFile(Native(handle_), to, want, &n, nullptr)) {
        const DWORD error = GetLastError();
        // The writer of a pipe has closed it: its end.
        if (error == ERROR_BROKEN_PIPE) return 0;
        Refuse("cannot read", error);
    }
    return Count(n);
}

void InputFile::Rewind() {
    if (!SetFilePointerEx(Native(handle_), LARGE_INTEGER{}, nullptr, FILE_BEGIN)) Refuse("cannot read");
    read_ = 0;
}

}  // namespace attrtools
