#pragma once

// The platform's side of the tool: its files and the code set of narrow text
// (posix/, win32/, one chosen by CMake). Arguments and standard streams are
// the tool frame's (ToolFrame.h).

#include "Commands.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace attrblock {

// The name of the code set narrow text reads in on this thread when no
// code page is set: the locale's (Linux), the thread's ANSI code page (Windows).
std::string DefaultCodeSetName();

// The processors this process may run on (its affinity: taskset, a
// container's CPU set), at least 1; the machine's count where that cannot be
// told.
unsigned UsableProcessors();

[[noreturn]] void InputTooLong(const std::string& file, uint64_t limit);

// Room for reads from files. The kernel copies into a buffer that starts on
// a page boundary, as the file's pages do, several times faster than into one
// at the heap's usual 16-byte alignment.
class ReadBuffer {
public:
    static constexpr size_t kAlign = 4096;
    explicit ReadBuffer(size_t size) : storage_(new char[size + kAlign]), size_(size) {
        const auto at = reinterpret_cast<uintptr_t>(storage_.get());
        data_ = storage_.get() + (kAlign - at % kAlign) % kAlign;
    }
    char* data() { return data_; }
    size_t size() const { return size_; }

private:
    std::unique_ptr<char[]> storage_;
    char* data_;
    size_t size_;
};

// A named file (never "-") read in pieces. Open and read failures throw a
// usage ToolError naming the file; more than limit bytes is refused with
// InputTooLong, a file known to be longer before any is read.
class InputFile {
public:
    virtual ~InputFile() = default;
    // Up to size bytes into to; 0 only at the end.
    virtual size_t Read(char* to, size_t size) = 0;
    // The length a file on disk had when opened; 0 for a pipe or a device.
    virtual uint64_t Size() const = 0;
    // A file on disk, which opening again reads again from its start (a
    // pipe, a FIFO or a device gives its bytes once).
    virtual bool Regular() const = 0;
};
std::unique_ptr<InputFile> OpenInputFile(const std::string& file, uint64_t limit);

// The whole content of the named file (never "-"), with InputFile's checks.
Bytes ReadFileInput(const std::string& file, uint64_t limit);
// The rest of an open input.
Bytes ReadRest(InputFile& input);

// A temporary file that a signal ending the run removes while this object
// lives: SIGINT, SIGTERM and SIGHUP (one that the run was started ignoring
// stays ignored); Ctrl+C, Ctrl+Break and closing the console on Windows. Any
// thread may make one; at most a few thousand at a time are kept track of.
class RemovedOnSignal {
public:
    explicit RemovedOnSignal(const std::filesystem::path& path);
    ~RemovedOnSignal();
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

private:
    size_t slot_;
};
// The platform's: installs, once, the handler of ending signals, which calls
// RemoveTemporaries.
void HandleEndingSignals();
// For that handler: the run is ending; remove is called with each name kept.
// Safe in a signal handler (it reads atomics and calls remove only).
void RemoveTemporaries(void (*remove)(const std::filesystem::path::value_type* name));

// A named output, as Output describes it. Failures throw OutputError.
class OutputFile {
public:
    virtual ~OutputFile() = default;  // uncommitted: the target keeps its old content
    virtual void Write(std::string_view data) = 0;
    virtual void Commit() = 0;
};
std::unique_ptr<OutputFile> OpenOutputFile(const std::string& path, OutputMode mode);

}  // namespace attrblock
