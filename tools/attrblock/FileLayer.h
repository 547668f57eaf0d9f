#pragma once

// The platform's side of the tool: its output files and the code set of
// narrow text (posix/, win32/, one chosen by CMake). Input files are read
// through the tools' file layer (FileInput.h), arguments and standard
// streams are the tool frame's (ToolFrame.h).

#include "FileIo.h"

#include <attrtools/FileInput.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <streambuf>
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

using attrtools::ReadBuffer;

// A named file (never "-") read in pieces through the tools' file layer.
// Open and read failures throw a usage ToolError naming the file; more than
// limit bytes is refused with InputTooLong, a file known to be longer before
// any is read.
class InputFile {
public:
    InputFile(const std::string& file, uint64_t limit);
    // Up to size bytes into to; 0 only at the end.
    size_t Read(char* to, size_t size);
    // The length a file on disk had when opened; 0 for a pipe or a device.
    uint64_t Size() const { return file_.Size(); }
    // A file on disk, which opening again reads again from its start (a
    // pipe, a FIFO or a device gives its bytes once).
    bool Regular() const { return file_.Regular(); }
    // Back to the first byte of a Regular() file, for another pass over it.
    void Rewind();
    // The rest of the file.
    Bytes Rest();

private:
    std::string name_;
    uint64_t limit_;
    attrtools::InputFile file_;
};
std::unique_ptr<InputFile> OpenInputFile(const std::string& file, uint64_t limit);

// An InputFile as a stream buffer, for readers of a stream; its failures
// come out of the buffer's calls as InputFile's do.
class InputFileBuffer : public std::streambuf {
public:
    explicit InputFileBuffer(std::unique_ptr<InputFile> file) : file_(std::move(file)), buffer_(1 << 16) {}

protected:
    int_type underflow() override;
    // Reads a large piece straight into to, once nothing is buffered.
    std::streamsize xsgetn(char* to, std::streamsize count) override;

private:
    std::unique_ptr<InputFile> file_;
    ReadBuffer buffer_;
};

// The whole content of the named file (never "-"), with InputFile's checks.
Bytes ReadFileInput(const std::string& file, uint64_t limit);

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
