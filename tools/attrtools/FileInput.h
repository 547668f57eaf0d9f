#pragma once

// The tools' input files: opened by the path of their name, read in pieces or
// whole, bounded in length. The open and read calls are each platform's own
// (posix/, win32/, one chosen by the build); what a failure is called is each
// tool's, from the InputError it is given.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace attrtools {

// Closes a file's descriptor (a HANDLE on Windows) on every way out.
class FileHandle {
public:
    // -1 is no descriptor, and INVALID_HANDLE_VALUE as well.
    static constexpr intptr_t kNone = -1;
    explicit FileHandle(intptr_t native = kNone) : native_(native) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    intptr_t get() const { return native_; }
    bool valid() const { return native_ != kNone; }
    void reset(intptr_t native) {
        Close();
        native_ = native;
    }
    intptr_t release() {
        const intptr_t native = native_;
        native_ = kNone;
        return native;
    }
    // False, with the system's error set, when closing fails.
    bool Close();

private:
    intptr_t native_;
};

// Why a named input cannot be read.
enum class InputFault {
    kSystem,     // the system refused: the message is its text
    kDirectory,  // never read
    kPipe,       // the next three only when a regular file is asked for
    kDevice,
    kOtherKind,
    kTooLong,  // longer than the limit
};

class InputError : public std::runtime_error {
public:
    // step is "cannot open" or "cannot read", for a system failure.
    InputError(InputFault fault, const char* step, const std::string& message = {})
        : std::runtime_error(message), fault(fault), step(step) {}
    InputFault fault;
    const char* step;
};

struct InputOptions {
    uint64_t limit = UINT64_MAX;
    // Only a regular file, refused before it is opened where the system can
    // tell: opening a FIFO waits for a writer, opening a device may do
    // something, and neither need ever end.
    bool regularOnly = false;
};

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

// A named file read in pieces; a directory is never opened as one. Failures
// throw InputError: a file known to be longer than the limit before any of it
// is read, one that grows past it while it is read.
class InputFile {
public:
    InputFile(const std::filesystem::path& path, const InputOptions& options);
    // Up to size bytes into to; 0 only at the end.
    size_t Read(char* to, size_t size);
    // The length a file on disk had when opened; 0 for a pipe or a device.
    uint64_t Size() const { return size_; }
    // A file on disk, which opening again reads again from its start (a
    // pipe, a FIFO or a device gives its bytes once).
    bool Regular() const { return regular_; }
    // Back to the first byte of a Regular() file, for another pass over it
    // without opening it again; the limit counts from there afresh.
    void Rewind();

private:
    // The piece of n bytes just read, counted against the limit.
    size_t Count(size_t n);

    FileHandle handle_;
    uint64_t limit_;
    uint64_t read_ = 0;
    uint64_t size_ = 0;
    bool regular_ = false;
};

// The rest of an open input.
std::vector<unsigned char> ReadRest(InputFile& input);

}  // namespace attrtools
