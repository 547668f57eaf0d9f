/*
 * Opens a file by path on POSIX systems and reads it in sequence, reporting failures as
 * InputError. The constructor checks kind and size on the open descriptor, and by name beforehand
 * when only regular files are wanted. Read and Rewind then work on that descriptor.
 */
#include "FileInput.h"

#include "ToolFrame.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace attrtools {

namespace {

// Takes errno, so it must directly follow the failed call.
[[noreturn]] void Refuse(const char* step) {
    throw InputError(InputFault::kSystem, step, SystemMessage(static_cast<unsigned long>(errno)));
}

// Refuses a directory always, anything but a regular file when asked to.
void CheckKind(mode_t mode, bool regularOnly) {
    if (S_ISDIR(mode)) throw InputError(InputFault::kDirectory, "cannot read");
    if (!regularOnly || S_ISREG(mode)) return;
    if (S_ISFIFO(mode)) throw InputError(InputFault::kPipe, "cannot read");
    if (S_ISCHR(mode) || S_ISBLK(mode)) throw InputError(InputFault::kDevice, "cannot read");
    throw InputError(InputFault::kOtherKind, "cannot read");
}

void CheckSize(const struct stat& info, uint64_t limit) {
    // st_size is compared for regular files only; a length equal to the limit passes.
    if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > limit)
        throw InputError(InputFault::kTooLong, "cannot read");
}

}  // namespace

bool FileHandle::Close() {
    const intptr_t native = release();
    return native == kNone || ::close(static_cast<int>(native)) == 0;
}

InputFile::InputFile(const std::filesystem::path& path, const InputOptions& options) : limit_(options.limit) {
    struct stat info {};
    if (options.regularOnly) {
        // Before opening: see InputOptions.
        if (::stat(path.c_str(), &info) != 0) Refuse("cannot open");
        CheckKind(info.st_mode, true);
        CheckSize(info, limit_);
    }
    // If a FIFO has taken the name since the stat, O_NONBLOCK lets the open return at once instead
    // of waiting for a writer, and the check below refuses it.
    handle_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | (options.regularOnly ? O_NONBLOCK : 0)));
    if (!handle_.valid()) Refuse("cannot open");
    // The name may have changed what it points to since the stat.
    if (::fstat(static_cast<int>(handle_.get()), &info) != 0) Refuse("cannot open");
    CheckKind(info.st_mode, options.regularOnly);
    CheckSize(info, limit_);
    regular_ = S_ISREG(info.st_mode);
    if (regular_) size_ = static_cast<uint64_t>(info.st_size);
}

size_t InputFile::Read(char* to, size_t size) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle_.get()), to, size);
        // A signal arrived before any byte was read; nothing is lost by asking again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Refuse("cannot read");
        return Count(static_cast<size_t>(n));
    }
}

void InputFile::Rewind() {
    // Seeking fails on a pipe, so rewinding one throws. The count restarts only after the seek has
    // succeeded.
    if (::lseek(static_cast<int>(handle_.get()), 0, SEEK_SET) != 0) Refuse("cannot read");
    read_ = 0;
}

}  // namespace attrtools
