#pragma once

#include "AttrBlock.h"

#include <Mira3DAppAttribute/DataAttribute.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace attrblock {

// A failure that ends the run: the message is the whole error line, without
// the program name.
class ToolError : public std::runtime_error {
public:
    ToolError(int status, const std::string& message) : std::runtime_error(message), exitCode(status) {}
    int exitCode;
};

// How a file argument is named in messages ("-" is standard input).
std::string DisplayName(const std::string& file);

using Bytes = std::vector<unsigned char>;

// The whole content of file, or of standard input for "-". An input longer
// than streams.maxInput is refused (bad data) without reading it all.
Bytes ReadInput(const std::string& file, Streams& streams);

class OutputFile;

// Where a command's output goes: standard output for "-" or an empty path;
// a device, a FIFO or an open descriptor (/dev/stdout) is written through;
// any other path (a symlink's target for a symlink) ends up holding either its
// old content or all that Commit() completes. Open failures throw a usage
// ToolError, failures while writing a bad-data one.
class Output {
public:
    Output(const std::string& path, Streams& streams);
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
void WriteOutput(const std::string& path, std::string_view data, Streams& streams);

// Reads the tree of a block; ToolError (bad data) naming the byte offset and
// field when no whole node record reads. consumed receives the bytes the root
// record took.
Mira3D::DATA::DataAttribute LoadTree(const Bytes& block, const std::string& file, uint64_t& consumed);
// A warning line on err when bytes lie behind the root record.
void WarnTrailing(const Bytes& block, uint64_t consumed, const std::string& file, Streams& streams);

struct ShowOptions {
    std::string file;
    std::string output;
    bool guids = false;
};
struct FileOptions {
    std::string file;
    std::string output;
};
struct ExplainOptions {
    std::string file;
    std::string output;
    bool fullPaths = false;
};
struct BuildOptions {
    std::vector<std::string> pairs;
    std::string pairsFile;
    std::string output;
    bool flag = false;
};
struct GetOptions {
    std::string file;
    std::string tablePath;
    std::string item;
    std::string type = "string";
    std::string output;
};

int Show(const ShowOptions& options, Streams& streams);
int Check(const FileOptions& options, Streams& streams);
int Explain(const ExplainOptions& options, Streams& streams);
int ToJson(const FileOptions& options, Streams& streams);
int FromJson(const FileOptions& options, Streams& streams);
int Build(const BuildOptions& options, Streams& streams);
int Get(const GetOptions& options, Streams& streams);

}  // namespace attrblock
