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
#include <random>

namespace attrblock {

namespace {

std::string SystemError(const std::string& file, const char* what) {
    return DisplayName(file) + ": " + what + ": " + std::strerror(errno);
}

// Closes a descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

private:
    int fd_;
};

std::string TooLong(const std::string& file, uint64_t limit) {
    return DisplayName(file) + ": input longer than " + std::to_string(limit) + " bytes (see --max-input)";
}

mode_t NewFileMode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

struct Destination {
    std::string path;
    bool through;  // a device, a FIFO or a descriptor: opened and written in place
};

// Follows the symlinks of path to the name that is to be replaced. The links
// of /proc and /dev/fd stand for open descriptors (/dev/stdout leads there):
// those are written through, as is anything that is not a regular file.
Destination Resolve(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno == ENOENT) return {at, false};
            throw ToolError(kExitUsage, SystemError(path, "cannot open"));
        }
        if (S_ISDIR(st.st_mode)) throw ToolError(kExitUsage, path + ": cannot write: is a directory");
        if (!S_ISLNK(st.st_mode)) return {at, !S_ISREG(st.st_mode)};
        if (at.rfind("/proc/", 0) == 0 || at.rfind("/dev/fd/", 0) == 0) return {path, true};
        std::string link(4096, '\0');
        const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<size_t>(n) >= link.size())
            throw ToolError(kExitUsage, SystemError(path, "cannot follow the symbolic link"));
        link.resize(static_cast<size_t>(n));
        const auto slash = at.rfind('/');
        at = link.front() == '/' || slash == std::string::npos ? link : at.substr(0, slash + 1) + link;
    }
    throw ToolError(kExitUsage, path + ": cannot open: too many levels of symbolic links");
}

// Gives the nameless file fd the name; false with errno set when that fails
// (EEXIST: the name is taken).
bool LinkAnonymous(int fd, const std::string& name) {
#ifdef AT_EMPTY_PATH
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
#endif
    // Without CAP_DAC_READ_SEARCH the descriptor's /proc link does the same.
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

constexpr size_t kBufferSize = 1 << 16;

}  // namespace

std::string DisplayName(const std::string& file) { return file == "-" ? "<stdin>" : file; }

Bytes ReadInput(const std::string& file, Streams& streams) {
    const uint64_t limit = streams.maxInput;
    Bytes data;
    const auto take = [&](const void* chunk, size_t n) {
        if (n > limit - data.size()) throw ToolError(kExitBadData, TooLong(file, limit));
        const auto* bytes = static_cast<const unsigned char*>(chunk);
        data.insert(data.end(), bytes, bytes + n);
    };
    if (file == "-") {
        char buffer[65536];
        while (streams.in.read(buffer, sizeof buffer) || streams.in.gcount() > 0)
            take(buffer, static_cast<size_t>(streams.in.gcount()));
        if (streams.in.bad()) throw ToolError(kExitUsage, "<stdin>: cannot read");
        return data;
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ToolError(kExitUsage, SystemError(file, "cannot open"));
    Descriptor guard(fd);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        throw ToolError(kExitUsage, DisplayName(file) + ": cannot read: is a directory");
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (static_cast<uint64_t>(st.st_size) > limit) throw ToolError(kExitBadData, TooLong(file, limit));
        data.reserve(static_cast<size_t>(st.st_size));
    }
    unsigned char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw ToolError(kExitUsage, SystemError(file, "cannot read"));
        }
        if (n == 0) break;
        take(buffer, static_cast<size_t>(n));
    }
    return data;
}

Output::Output(const std::string& path, Streams& streams, bool durable)
    : streams_(streams), name_(path), durable_(durable) {
    if (path.empty() || path == "-") {
        name_ = "<stdout>";
        return;
    }
    const Destination destination = Resolve(path);
    if (destination.through) {
        fd_ = ::open(destination.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) throw ToolError(kExitUsage, SystemError(path, "cannot open"));
        // A regular file behind a descriptor link is another command's output:
        // add to it as a shell's >> would, never cut it.
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) ::fcntl(fd_, F_SETFL, O_APPEND);
        return;
    }
    // The new content is made beside the target, within its file system, so
    // that putting it in place is one atomic rename or link.
    target_ = destination.path;
    const auto slash = target_.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    if (base.empty()) throw ToolError(kExitUsage, path + ": cannot write: names a directory");
    mode_ = NewFileMode(target_);
#ifdef O_TMPFILE
    // A nameless file cannot be left behind by a run that is killed.
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        anonymous_ = true;
        return;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        throw ToolError(kExitUsage, SystemError(path, "cannot create a temporary file beside it"));
#endif
    std::string pattern = dir + (slash == std::string::npos ? "/" : "") + "." + base + ".XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) throw ToolError(kExitUsage, SystemError(path, "cannot create a temporary file beside it"));
    temp_ = std::move(pattern);
}

Output::~Output() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

void Output::Fail(const char* what) const { throw ToolError(kExitBadData, SystemError(name_, what)); }

void Output::Write(std::string_view data) {
    if (fd_ < 0) {
        streams_.out.write(data.data(), static_cast<std::streamsize>(data.size()));
        return;
    }
    if (buffer_.size() + data.size() > kBufferSize) Flush();
    if (data.size() >= kBufferSize) {
        // Nothing is held now: a large piece goes out without a copy.
        for (size_t done = 0; done < data.size();) {
            const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) Fail("cannot write");
            done += static_cast<size_t>(n);
        }
        return;
    }
    buffer_.append(data);
}

void Output::Flush() {
    const std::string_view pending = buffer_;
    for (size_t done = 0; done < pending.size();) {
        const ssize_t n = ::write(fd_, pending.data() + done, pending.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail("cannot write");
        done += static_cast<size_t>(n);
    }
    buffer_.clear();
}

void Output::Commit() {
    if (fd_ < 0) {
        streams_.out.flush();
        if (!streams_.out) throw ToolError(kExitBadData, "<stdout>: cannot write");
        return;
    }
    Flush();
    if (target_.empty()) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) Fail("cannot write");
        return;
    }
    if (::fchmod(fd_, mode_) != 0 || (durable_ && ::fsync(fd_) != 0)) Fail("cannot write");
    if (anonymous_) {
        if (LinkAnonymous(fd_, target_)) {
            const int fd = fd_;
            fd_ = -1;
            if (::close(fd) != 0) Fail("cannot write");
            return;
        }
        if (errno != EEXIST) Fail("cannot replace");
        // The target exists: link under a free name beside it, then rename.
        const auto slash = target_.rfind('/');
        const std::string prefix = target_.substr(0, slash + 1) + "." + target_.substr(slash + 1) + ".";
        std::random_device random;
        for (int attempt = 0; temp_.empty(); ++attempt) {
            const std::string name = prefix + std::to_string(random() % 1000000000u);
            if (LinkAnonymous(fd_, name))
                temp_ = name;
            else if (errno != EEXIST || attempt == 100)
                Fail("cannot replace");
        }
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail("cannot write");
    if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail("cannot replace");
    temp_.clear();
}

void WriteOutput(const std::string& path, std::string_view data, Streams& streams, bool durable) {
    Output output(path, streams, durable);
    output.Write(data);
    output.Commit();
}

Mira3D::DATA::DataAttribute LoadTree(const Bytes& block, const std::string& file, uint64_t& consumed,
                                     Mira3DAppAttribute::BlockReadObserver* observer) {
    Mira3D::DATA::DataAttribute tree;
    const Inspection inspection = InspectBlock(block, tree, observer);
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
