#pragma once

// A command's files: its inputs read whole, its output written whole or not
// at all, and the tree of a block.

#include "AttrBlock.h"

#include <Mira3DAppAttribute/BlockDiagnostics.h>
#include <Mira3DAppAttribute/DataAttribute.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace attrblock {

using attrtools::OneLine;
using attrtools::ToolError;

// How a file argument is named in messages ("-" is standard input).
std::string DisplayName(const std::string& file);

using Bytes = std::vector<unsigned char>;

inline std::string_view Chars(const Bytes& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The whole content of file, or of standard input for "-". An input longer
// than streams.maxInput is refused (bad data) without reading it all.
Bytes ReadInput(const std::string& file, Streams& streams);

class OutputFile;

// An output that cannot be opened or written (a full disk, say): the run
// stops there, with the usage status, rather than counting it against one
// input as damaged data.
class OutputError : public ToolError {
public:
    explicit OutputError(const std::string& message) : ToolError(kExitUsage, message) {}
};

// How an output path is taken.
struct OutputMode {
    // A replaced file reaches the disk before it takes the name.
    bool durable = true;
    // The name is an entry the run makes in a folder (one block of many):
    // only a regular file there is replaced, and by a new entry; a symlink,
    // a FIFO or a device standing at the name is refused, never followed.
    bool entryOnly = false;
};

// Where a command's output goes: standard output for "-" or an empty path;
// a device, a FIFO or an open descriptor (/dev/stdout) is written through;
// any other path (a symlink's target for a symlink) ends up holding either its
// old content or all that Commit() completes. Failures throw OutputError.
class Output {
public:
    Output(const std::string& path, Streams& streams, OutputMode mode = {});
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void Write(std::string_view data);
    void Commit();

private:
    void Flush();

    Streams& streams_;
    std::unique_ptr<OutputFile> file_;  // null: streams.out
    std::string buffer_;
};

// Output of data in one piece.
void WriteOutput(const std::string& path, std::string_view data, Streams& streams, OutputMode mode = {});

// Blocks are binary: a terminal would only show garbage, so command refuses
// standard output when it is one.
void RefuseTerminal(const std::string& output, const Streams& streams, const char* command);

// Reads the tree of a block; ToolError (bad data) naming the byte offset and
// field when no whole node record reads. consumed receives the bytes the root
// record took.
Mira3D::DATA::DataAttribute LoadTree(const Bytes& block, const std::string& file, uint64_t& consumed,
                                     Mira3DAppAttribute::BlockReadObserver* observer = nullptr);
// A warning line on err when bytes lie behind the root record.
void WarnTrailing(const Bytes& block, uint64_t consumed, const std::string& file, Streams& streams);

}  // namespace attrblock
