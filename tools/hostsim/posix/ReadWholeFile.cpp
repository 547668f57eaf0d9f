#include "InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace hostsim {

namespace fs = std::filesystem;

namespace {

std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a directory";
    if (S_ISFIFO(mode)) return "it is a pipe, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
    return "it is not a regular file";
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string ReadWholeFile(const fs::path& path, uint64_t limit, bool regularOnly, std::vector<unsigned char>& out) {
    // Refused before opening: opening a pipe waits for a writer, and opening
    // a device may do something.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return attrtools::SystemMessage(static_cast<unsigned long>(errno));
    if (S_ISDIR(info.st_mode) || (regularOnly && !S_ISREG(info.st_mode))) return KindOf(info.st_mode);
    if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > limit) return TooLarge(limit);

    const Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0)));
    if (fd.get() < 0) return attrtools::SystemMessage(static_cast<unsigned long>(errno));
    // The name may have changed what it points to since the stat.
    if (fstat(fd.get(), &info) != 0) return attrtools::SystemMessage(static_cast<unsigned long>(errno));
    if (S_ISDIR(info.st_mode) || (regularOnly && !S_ISREG(info.st_mode))) return KindOf(info.st_mode);

    out.clear();
    if (S_ISREG(info.st_mode)) out.reserve(static_cast<size_t>(std::min<uint64_t>(info.st_size, limit)));
    unsigned char chunk[1 << 16];
    for (;;) {
        const ssize_t got = read(fd.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return attrtools::SystemMessage(static_cast<unsigned long>(errno));
        }
        if (got == 0) return {};
        // A file may grow while it is read, and a pipe has no size up front.
        if (out.size() + static_cast<size_t>(got) > limit) return TooLarge(limit);
        out.insert(out.end(), chunk, chunk + got);
    }
}

}  // namespace hostsim
