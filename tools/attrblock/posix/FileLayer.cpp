#include "FileLayer.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <random>
#include <thread>

namespace attrblock {

namespace {

std::string SystemError(const std::string& file, const char* what) {
    return DisplayName(file) + ": " + what + ": " + attrtools::SystemMessage(static_cast<unsigned long>(errno));
}

// The mode a new file takes. umask can only be read by setting it, so it is
// read once: set and set back around each file, it could leak to another
// thread's file made in between.
mode_t NewFileMode() {
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return 0666 & ~mask;
    }();
    return mode;
}

struct Destination {
    std::string path;
    bool through;   // a device, a FIFO or a descriptor: opened and written in place
    mode_t mode{};  // of the regular file path names, or that of a new file
};

// What a file of this type is called in a refusal.
const char* TypeName(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a file of another kind";
}

// Follows the symlinks of path to the name that is to be replaced. The links
// of /proc and /dev/fd stand for open descriptors (/dev/stdout leads there):
// those are written through, as is anything that is not a regular file. An
// entry only is the name itself, and only when it is free or a regular file.
// A replaced file keeps its permissions, but never set-user or set-group ID:
// new content does not inherit what the old was trusted with.
Destination Resolve(const std::string& path, bool entryOnly) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno == ENOENT) return {at, false, NewFileMode()};
            throw OutputError(SystemError(path, "cannot open"));
        }
        if (S_ISDIR(st.st_mode)) throw OutputError(path + ": cannot write: is a directory");
        if (entryOnly && !S_ISREG(st.st_mode))
            throw OutputError(path + ": cannot write: " + TypeName(st.st_mode) + " stands at the name");
        if (!S_ISLNK(st.st_mode)) return {at, !S_ISREG(st.st_mode), st.st_mode & 01777};
        if (at.rfind("/proc/", 0) == 0 || at.rfind("/dev/fd/", 0) == 0) return {path, true, 0};
        std::string link(4096, '\0');
        const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<size_t>(n) >= link.size())
            throw OutputError(SystemError(path, "cannot follow the symbolic link"));
        link.resize(static_cast<size_t>(n));
        const auto slash = at.rfind('/');
        at = link.front() == '/' || slash == std::string::npos ? link : at.substr(0, slash + 1) + link;
    }
    throw OutputError(path + ": cannot open: too many levels of symbolic links");
}

// The start of a temporary name beside the file base: hidden, recognisably
// its, and short enough for any name the folder takes whatever base's length.
std::string TemporaryPrefix(const std::string& base) { return "." + base.substr(0, 64) + "."; }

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

extern "C" void RemoveTemporariesAndEnd(int signal) {
    RemoveTemporaries([](const char* name) { ::unlink(name); });
    // Then end as the signal would have.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

void HandleEndingSignals() {
    static const bool installed = [] {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction old {};
            if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
            struct sigaction action {};
            action.sa_handler = RemoveTemporariesAndEnd;
            sigemptyset(&action.sa_mask);
            ::sigaction(signal, &action, nullptr);
        }
        return true;
    }();
    (void)installed;
}

namespace {

class PosixOutputFile final : public OutputFile {
public:
    PosixOutputFile(const std::string& path, OutputMode mode);
    ~PosixOutputFile() override;
    PosixOutputFile(const PosixOutputFile&) = delete;
    PosixOutputFile& operator=(const PosixOutputFile&) = delete;

    void Write(std::string_view data) override;
    void Commit() override;

private:
    [[noreturn]] void Fail(const char* what) const { throw OutputError(SystemError(name_, what)); }
    void Close();

    std::string name_;                        // as given, for messages
    std::string target_;                      // the file replaced; empty when written through
    std::string temp_;                        // a named temporary file, removed unless committed
    std::optional<RemovedOnSignal> removal_;  // of temp_
    int fd_ = -1;
    bool anonymous_ = false;  // fd_ has no name yet (O_TMPFILE)
    mode_t mode_ = 0;
    bool durable_ = true;
};

PosixOutputFile::PosixOutputFile(const std::string& path, OutputMode mode) : name_(path), durable_(mode.durable) {
    const Destination destination = Resolve(path, mode.entryOnly);
    if (destination.through) {
        fd_ = ::open(destination.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) throw OutputError(SystemError(path, "cannot open"));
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
    if (base.empty()) throw OutputError(path + ": cannot write: names a directory");
    mode_ = destination.mode;
#ifdef O_TMPFILE
    // A nameless file cannot be left behind by a run that is killed.
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        anonymous_ = true;
        return;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        throw OutputError(SystemError(path, "cannot create a temporary file beside it"));
#endif
    std::string pattern = dir + (slash == std::string::npos ? "/" : "") + TemporaryPrefix(base) + "XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) throw OutputError(SystemError(path, "cannot create a temporary file beside it"));
    temp_ = std::move(pattern);
    removal_.emplace(temp_);
}

PosixOutputFile::~PosixOutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
    removal_.reset();
}

void PosixOutputFile::Write(std::string_view data) {
    for (size_t done = 0; done < data.size();) {
        const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail("cannot write");
        done += static_cast<size_t>(n);
    }
}

void PosixOutputFile::Close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail("cannot write");
}

void PosixOutputFile::Commit() {
    if (target_.empty()) return Close();
    if (::fchmod(fd_, mode_) != 0 || (durable_ && ::fsync(fd_) != 0)) Fail("cannot write");
    if (anonymous_) {
        if (LinkAnonymous(fd_, target_)) return Close();
        if (errno != EEXIST) Fail("cannot replace");
        // The target exists: link under a free name beside it, then rename.
        const auto slash = target_.rfind('/');
        const std::string prefix = target_.substr(0, slash + 1) + TemporaryPrefix(target_.substr(slash + 1));
        std::random_device random;
        for (int attempt = 0; temp_.empty(); ++attempt) {
            const std::string name = prefix + std::to_string(random() % 1000000000u);
            if (LinkAnonymous(fd_, name)) {
                temp_ = name;
                removal_.emplace(temp_);
            } else if (errno != EEXIST || attempt == 100) {
                Fail("cannot replace");
            }
        }
    }
    Close();
    if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail("cannot replace");
    temp_.clear();
    removal_.reset();
}

}  // namespace

unsigned UsableProcessors() {
    // A set as large as the kernel's, however many processors there are.
    for (size_t count = 1024; count <= (size_t{1} << 20); count *= 2) {
        cpu_set_t* set = CPU_ALLOC(count);
        if (!set) break;
        const size_t size = CPU_ALLOC_SIZE(count);
        const int got = ::sched_getaffinity(0, size, set);
        const int usable = got == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (got == 0) return std::max(usable, 1);
        if (errno != EINVAL) break;
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

std::string DefaultCodeSetName() {
    const locale_t current = uselocale(static_cast<locale_t>(0));
    return current == LC_GLOBAL_LOCALE ? nl_langinfo(CODESET) : nl_langinfo_l(CODESET, current);
}

std::unique_ptr<OutputFile> OpenOutputFile(const std::string& path, OutputMode mode) {
    return std::make_unique<PosixOutputFile>(path, mode);
}

}  // namespace attrblock
