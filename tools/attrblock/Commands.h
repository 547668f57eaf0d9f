#pragma once

#include "AttrBlock.h"
#include "Batch.h"
#include "BlockReport.h"
#include "TreeJson.h"

#include <Mira3DAppAttribute/DataAttribute.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace attrblock {

using attrtools::ToolError;

// How a file argument is named in messages ("-" is standard input).
std::string DisplayName(const std::string& file);

// field appended as one TSV field: backslash, tab, LF and CR as \\, \t, \n, \r.
void AppendTsvField(std::string& out, std::string_view field);

using Bytes = std::vector<unsigned char>;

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

// Reads the tree of a block; ToolError (bad data) naming the byte offset and
// field when no whole node record reads. consumed receives the bytes the root
// record took.
Mira3D::DATA::DataAttribute LoadTree(const Bytes& block, const std::string& file, uint64_t& consumed,
                                     Mira3DAppAttribute::BlockReadObserver* observer = nullptr);
// A warning line on err when bytes lie behind the root record.
void WarnTrailing(const Bytes& block, uint64_t consumed, const std::string& file, Streams& streams);

// Narrow string fields through JSON: into the JSON of a tree as their bytes,
// and back into a block made from such JSON.
void KeepNarrowFields(nlohmann::ordered_json& json, const Bytes& block,
                      const std::vector<NarrowFieldCheck::Field>& fields);
Bytes RestoreNarrowFields(const nlohmann::json& json, Bytes block, const std::string& source);
// LoadTree for the JSON forms, which need the narrow string fields (narrow
// receives them): the plain reader, and the diagnostic one only for a block
// that may hold such fields or does not read.
Mira3D::DATA::DataAttribute LoadTreeFindingNarrow(const Bytes& block, const std::string& file, uint64_t& consumed,
                                                  std::vector<NarrowFieldCheck::Field>& narrow);

struct ShowOptions {
    std::string file;
    std::string output;
    bool guids = false;
    BatchOptions batch;
};
struct CheckOptions {
    std::string file;
    std::string output;
    bool strict = false;  // bytes behind the root record are damage, not a warning
    BatchOptions batch;
};
struct ToJsonOptions {
    std::string file;
    std::string output;
    BatchOptions batch;
    bool jsonl = false;
    bool compact = false;
    attrtools::JsonOptions form;
};
struct FromJsonOptions {
    std::string file;
    std::string output;
    bool jsonl = false;
    unsigned jobs = 0;
    std::optional<uint64_t> guidSeed;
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
    std::optional<uint64_t> guidSeed;
};
struct GetOptions {
    std::string file;
    std::string tablePath;            // with no item: the item's full dotted path
    std::optional<std::string> item;  // "" is a name, as items may have
    std::string type;                 // empty: string when item is given, else any kind
    std::string output;
    std::optional<std::string> fallback;  // printed for a block without the item
    bool tsv = false;                     // many blocks: a header and file<TAB>value rows
    BatchOptions batch;
};

struct RowsOptions {
    std::string output;
    std::string format = "tsv";
    std::string sqlite;
    BatchOptions batch;
};

struct DiffOptions {
    std::string a, b;
    std::string output;
    bool ignoreGuids = false;
    bool ignoreExtensions = false;
    bool stat = false;       // counts only
    bool recursive = false;  // A and B are directories of blocks
    // Given each line as it is printed with the nodes it names: their places
    // in depth-first order in A and in B, or -1 where it names none there.
    std::function<void(const std::string& line, int64_t inA, int64_t inB)> onLine;
};

int Rows(const RowsOptions& options, Streams& streams);
int Diff(const DiffOptions& options, Streams& streams);
int Show(const ShowOptions& options, Streams& streams);
int Check(const CheckOptions& options, Streams& streams);
int Explain(const ExplainOptions& options, Streams& streams);
int ToJson(const ToJsonOptions& options, Streams& streams);
int FromJson(const FromJsonOptions& options, Streams& streams);

// The batch forms: many inputs, results in input order, a summary line.
int ShowEach(const ShowOptions& options, Streams& streams);
int CheckEach(const CheckOptions& options, Streams& streams);
int ToJsonEach(const ToJsonOptions& options, Streams& streams);
int FromJsonLines(const FromJsonOptions& options, Streams& streams);
int GetEach(const GetOptions& options, Streams& streams);

// Appends the compact JSON text of a block's tree to out, narrow string
// fields as written ({"narrow": hex, "flag": N, "text": ...}); ToolError as
// LoadTree.
void AppendBlockJson(const Bytes& block, const std::string& file, uint64_t& consumed,
                     const attrtools::JsonOptions& form, std::string& out);
// JSON text parsed, and a block's bytes from a JSON tree; failures are
// ToolErrors naming source and the JSON location.
nlohmann::json ParseJsonText(std::string_view text, const std::string& source);
// narrow: the JSON may hold narrow string fields, to be put back as written.
// With a seed, nodes with the null GUID get the identities of SeedGuids.
Bytes BlockFromJson(const nlohmann::json& json, const std::string& source, bool narrow,
                    std::optional<uint64_t> seed = {}, uint64_t stream = 0);
// Reproducible identities: with a seed, gives the node GUIDs of the tree (only
// the null ones when onlyNull), depth first, from a generator of its own that
// depends on seed and stream alone. Unlike the module's GUIDs, which come from
// the system's random source, they are not unique across seeds: use them for
// blocks that must come out the same, not for identities that meet others.
// Without a seed, nothing changes.
void SeedGuids(Mira3D::DATA::DataAttribute& tree, std::optional<uint64_t> seed, uint64_t stream, bool onlyNull);
// The block of a tree; ToolError when it cannot be written.
Bytes Block(const Mira3D::DATA::DataAttribute& tree, const std::string& source);
// JSON text that may hold narrow string fields.
inline constexpr std::string_view kNarrowKey = "\"narrow\"";
inline bool MayHoldNarrow(std::string_view text) { return text.find(kNarrowKey) != std::string_view::npos; }

using attrtools::OneLine;
int Build(const BuildOptions& options, Streams& streams);
int Get(const GetOptions& options, Streams& streams);

}  // namespace attrblock
