#include "Commands.h"

#include "BlockReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>

namespace attrblock {

namespace {

std::string SystemError(const std::string& file, const char* what) {
    return DisplayName(file) + ": " + what + ": " + std::strerror(errno);
}

// Closes a descriptor and removes a temporary file unless released.
class TempFile {
public:
    TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }
    void Release() { path_.clear(); }

private:
    int fd_;
    std::string path_;
};

mode_t NewFileMode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::string DisplayName(const std::string& file) { return file == "-" ? "<stdin>" : file; }

Bytes ReadInput(const std::string& file, Streams& streams) {
    Bytes data;
    if (file == "-") {
        char buffer[65536];
        while (streams.in.read(buffer, sizeof buffer) || streams.in.gcount() > 0)
            data.insert(data.end(), buffer, buffer + streams.in.gcount());
        if (streams.in.bad()) throw ToolError(kExitUsage, "<stdin>: cannot read");
        return data;
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ToolError(kExitUsage, SystemError(file, "cannot open"));
    TempFile guard(fd, "");
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        throw ToolError(kExitUsage, DisplayName(file) + ": cannot read: is a directory");
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) data.reserve(static_cast<size_t>(st.st_size));
    unsigned char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw ToolError(kExitUsage, SystemError(file, "cannot read"));
        }
        if (n == 0) break;
        data.insert(data.end(), buffer, buffer + n);
    }
    return data;
}

void WriteOutput(const std::string& path, const std::string& data, Streams& streams) {
    if (path.empty() || path == "-") {
        streams.out.write(data.data(), static_cast<std::streamsize>(data.size()));
        streams.out.flush();
        if (!streams.out) throw ToolError(kExitUsage, "<stdout>: cannot write");
        return;
    }
    // The temporary file lies in the target's directory so that the rename
    // stays within one file system and is atomic.
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) throw ToolError(kExitUsage, path + ": cannot write: names a directory");
    std::string pattern = dir + (slash == std::string::npos ? "/" : "") + "." + base + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw ToolError(kExitUsage, SystemError(path, "cannot create a temporary file beside it"));
    TempFile temp(fd, pattern);
    const mode_t mode = NewFileMode(path);
    size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw ToolError(kExitUsage, SystemError(path, "cannot write"));
        }
        written += static_cast<size_t>(n);
    }
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0 || !temp.Close())
        throw ToolError(kExitUsage, SystemError(path, "cannot write"));
    if (::rename(temp.path().c_str(), path.c_str()) != 0)
        throw ToolError(kExitUsage, SystemError(path, "cannot replace"));
    temp.Release();
}

Mira3D::DATA::DataAttribute LoadTree(const Bytes& block, const std::string& file, uint64_t& consumed) {
    Mira3D::DATA::DataAttribute tree;
    const Inspection inspection = InspectBlock(block, tree, false);
    consumed = inspection.consumed;
    if (!inspection.whole) throw ToolError(kExitBadData, DisplayName(file) + ": " + FailureText(inspection.failure));
    return tree;
}

void WarnTrailing(const Bytes& block, uint64_t consumed, const std::string& file, Streams& streams) {
    if (consumed < block.size())
        streams.err << "attrblock: " << DisplayName(file) << ": warning: " << (block.size() - consumed)
                    << " bytes behind the root record (from byte " << consumed << ")\n";
}

}  // namespace attrblock
