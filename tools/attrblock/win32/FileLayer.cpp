#include "FileLayer.h"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <random>
#include <thread>

namespace attrblock {

namespace {

// The default argument is evaluated at the call, before DisplayName can disturb the last error.
// Callers that make other API calls first must save the code and pass it.
std::string SystemError(const std::string& file, const char* what, DWORD code = GetLastError()) {
    return DisplayName(file) + ": " + what + ": " + attrtools::SystemMessage(code);
}

// The guard of the tools' file layer, holding a HANDLE.
class Handle : public attrtools::FileHandle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : FileHandle(reinterpret_cast<intptr_t>(handle)) {}
    HANDLE get() const { return reinterpret_cast<HANDLE>(FileHandle::get()); }
    void reset(HANDLE handle) { FileHandle::reset(reinterpret_cast<intptr_t>(handle)); }
    HANDLE release() { return reinterpret_cast<HANDLE>(FileHandle::release()); }
};

bool IsDirectory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The name a symbolic link or junction finally leads to; the path itself when
// it is none.
std::wstring FinalName(const std::wstring& path, HANDLE handle) {
    // GetFileAttributesW describes the link itself, not what it leads to, so the reparse flag
    // shows here.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return path;
        // On success n leaves out the terminating null; when the buffer is too small, n is the
        // size needed with it. A name of 300 characters first gives 301 against MAX_PATH (260),
        // the buffer grows to 302, and the second call returns 300.
        if (n < final.size()) return final.substr(0, n);
        final.resize(n + 1);
    }
}

// The console's control handler runs on a thread of its own while the others
// go on.
BOOL WINAPI RemoveTemporariesAndEnd(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    // Files open elsewhere (shared for deletion) go once their handle closes,
    // at the latest when the process ends.
    RemoveTemporaries([](const wchar_t* name) { DeleteFileW(name); });
    return FALSE;  // then the default: the process ends
}

}  // namespace

void HandleEndingSignals() {
    static const bool installed = SetConsoleCtrlHandler(RemoveTemporariesAndEnd, TRUE);
    (void)installed;
}

namespace {

class Win32OutputFile final : public OutputFile {
public:
    Win32OutputFile(const std::string& path, OutputMode mode);
    ~Win32OutputFile() override {
        file_.Close();
        if (!temp_.empty()) DeleteFileW(temp_.c_str());
        removal_.reset();
    }
    Win32OutputFile(const Win32OutputFile&) = delete;
    Win32OutputFile& operator=(const Win32OutputFile&) = delete;

    void Write(std::string_view data) override;
    void Commit() override;

private:
    [[noreturn]] void Fail(const char* what) const { throw OutputError(SystemError(name_, what)); }

    std::string name_;                        // as given, for messages
    std::wstring target_;                     // the file replaced; empty when written through
    std::wstring temp_;                       // the temporary file beside it, removed unless committed
    std::optional<RemovedOnSignal> removal_;  // of temp_
    Handle file_;
    bool durable_ = true;
};

Win32OutputFile::Win32OutputFile(const std::string& path, OutputMode mode) : name_(path), durable_(mode.durable) {
    const std::wstring wide = attrtools::PathFromUtf8(path).native();
    if (mode.entryOnly) {
        // Only the name itself: a link or junction there is refused, not followed.
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            throw OutputError(path + ": cannot write: a symbolic link stands at the name");
    }
    // What is there already decides: a character device (NUL, CON, COM1) or
    // a pipe is written through; opening for writing truncates nothing.
    Handle existing(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (existing.valid()) {
        if (GetFileType(existing.get()) != FILE_TYPE_DISK) {
            if (mode.entryOnly) throw OutputError(path + ": cannot write: a device or a pipe stands at the name");
            file_.reset(existing.release());
            return;
        }
        target_ = FinalName(wide, existing.get());
    } else {
        const DWORD error = GetLastError();
        if (IsDirectory(wide)) throw OutputError(path + ": cannot write: is a directory");
        if (error != ERROR_FILE_NOT_FOUND) throw OutputError(SystemError(path, "cannot open", error));
        target_ = wide;
    }
    existing.Close();
    // The new content is made beside the target, on its volume, so that
    // putting it in place is one rename.
    const auto slash = target_.find_last_of(L"\\/:");
    const std::wstring dir = slash == std::wstring::npos ? L"" : target_.substr(0, slash + 1);
    const std::wstring base = slash == std::wstring::npos ? target_ : target_.substr(slash + 1);
    if (base.empty()) throw OutputError(path + ": cannot write: names a directory");
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        // Short enough for any folder whatever the length of base.
        std::wstring name = dir + L"." + base.substr(0, 64) + L"." + std::to_wstring(random() % 1000000000u);
        // Shared for deletion only, so that an ending signal can remove it.
        file_.reset(CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file_.valid()) {
            temp_ = std::move(name);
            removal_.emplace(temp_);
            return;
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100)
            throw OutputError(SystemError(path, "cannot create a temporary file beside it", error));
    }
}

void Win32OutputFile::Write(std::string_view data) {
    for (size_t done = 0; done < data.size();) {
        // WriteFile counts in a DWORD, so data goes out in pieces of at most 1 GiB: 2.5 GiB takes
        // at least three calls. A call that writes nothing counts as a failure, or the loop would
        // not end.
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(file_.get(), data.data() + done, piece, &n, nullptr) || n == 0) Fail("cannot write");
        done += n;
    }
}

void Win32OutputFile::Commit() {
    if (target_.empty()) {
        if (!file_.Close()) Fail("cannot write");
        return;
    }
    if ((durable_ && !FlushFileBuffers(file_.get())) || !file_.Close()) Fail("cannot write");
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (durable_ ? MOVEFILE_WRITE_THROUGH : 0);
    if (!MoveFileExW(temp_.c_str(), target_.c_str(), flags)) Fail("cannot replace");
    temp_.clear();
    removal_.reset();
}

}  // namespace

unsigned UsableProcessors() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<unsigned>(std::popcount(static_cast<uint64_t>(process)));
    return std::max(1u, std::thread::hardware_concurrency());
}

std::string DefaultCodeSetName() {
    DWORD page = 0;
    // LOCALE_RETURN_NUMBER stores a DWORD in the buffer, whose size is still given in wchar_t
    // units, here 2. Locales without an ANSI code page give 0 and take the system's: 1252 becomes
    // "CP1252".
    if (GetLocaleInfoW(GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                       reinterpret_cast<LPWSTR>(&page), sizeof page / sizeof(wchar_t)) == 0 ||
        page == 0)
        page = GetACP();
    return "CP" + std::to_string(page);
}

std::unique_ptr<OutputFile> OpenOutputFile(const std::string& path, OutputMode mode) {
    return std::make_unique<Win32OutputFile>(path, mode);
}

}  // namespace attrblock
