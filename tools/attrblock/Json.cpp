// to-json and from-json: a block's tree as JSON and back, one block or many.
#include "Json.h"

#include "BlockReport.h"
#include "CommandLine.h"
#include "Encoding.h"
#include "FileLayer.h"
#include "JsonCodec.h"
#include "TreeBlock.h"

#include <CLI/CLI.hpp>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <istream>
#include <mutex>
#include <ostream>
#include <string_view>
#include <system_error>
#include <thread>

namespace attrblock {

using Mira3D::DATA::DataAttribute;

namespace {

const attrtools::ManualSection kJsonForm{"JSON FORM", R"(  Described in docs/attrblock.md, "JSON form of a tree".)"};

attrtools::Manual ToJsonManual() {
    return {
        .description = R"(  Writes every field of every node and extension, so that from-json gives
  back the same bytes (bytes behind the root record aside, which draw a
  warning). Many blocks, or --jsonl, give one compact JSON object a line,
  {"file": FILE, "tree": TREE} ("file" left out for standard input; a name
  that is not UTF-8 as {"bytes": HEX}), that from-json --jsonl reads back.

  The options change the form, never what it holds: from-json reads every
  variant back to the same block, byte for byte.
    --compact          one line, no spaces
    --kind-words       "type": "string" in place of "type": 1006
    --int64-as-string  "int64Value": "-9007199254740993", as the Protocol
                       Buffers JSON mapping writes 64-bit integers; JSON
                       readers that keep numbers as doubles (common jq
                       builds) would round the number form
    --string-lists     an item's string value list record (extType 2, name
                       StringListValues) shows "stringList": ["A", "B"] in
                       place of "binBlocks": ["<hex>"], when the block decodes
                       whole to well-formed strings that encode back to the
                       same bytes; otherwise it stays hex
    --omit-defaults    fields at their default (0, false, "", the null GUID,
                       [] and an all-default extension) are left out)",
        .examples = R"(  attrblock to-json pipe.blk -o pipe.json
  attrblock to-json --compact --kind-words --int64-as-string pipe.blk | jq .
  attrblock to-json -r blocks/ -o all.jsonl)",
        .notes = {kManyBlocksNotes, kJsonForm, kFilesNotes},
        .exitStatus = kExitStatusText,
    };
}

attrtools::Manual FromJsonManual() {
    return {
        .description = R"(  Builds the tree that the JSON describes and writes its attribute block.
  -o OUT is required unless standard output is a pipe or a file. Wrong input
  (a wrong type, a number out of range, a malformed GUID or hex string, an
  unknown field) is an error naming its JSON location, e.g. /children/0/type;
  so is what a block cannot carry: a string holding U+0000, a binaryValue
  other than "".

  A node without a "guid" (or with the null GUID) keeps the null GUID;
  with --guid-seed N (0 to 2^64-1) it gets an identity drawn from N, so that
  the same JSON gives the same bytes on every run. The n-th tree of a
  --jsonl stream draws from N and n. Seeded identities are reproducible, not
  unique: other seeds and other tools may give the same ones.

  With --jsonl, every non-empty line is a tree or a line of to-json
  --jsonl; its block goes into the directory -o DIR (made when missing) as
  NNNNNNNN-NAME, NNNNNNNN the line's number in the stream, as its errors give
  it (zero-padded, so that the names sort in input order) and NAME the last segment of the
  line's "file", or as NNNNNNNN.blk for a line without one. A bad line is
  reported with its number and the others are still written; then a
  summary line, and exit 1 if any line was bad. Each block is written whole
  or not at all, without waiting for the disk (run sync for that). Only a
  regular file of DIR is replaced: a symlink, a FIFO or a device at a
  block's name is refused, never followed, and the run exits 2.)",
        .examples = R"(  attrblock from-json pipe.json -o pipe.blk
  attrblock to-json pipe.blk | attrblock from-json - | cmp - pipe.blk
  attrblock to-json -r blocks/ | attrblock from-json --jsonl - -o copies/
  attrblock from-json --guid-seed 7 examples/attrblock/pipeline.json -o pipe.blk)",
        .notes = {kJsonForm, kFilesNotes},
        .exitStatus = kExitStatusText,
    };
}

[[noreturn]] void JsonFailure(const attrtools::JsonError& e, const std::string& source) {
    // A pointer into hostile nesting can run to pages; keep its ends.
    std::string location = e.location;
    if (location.size() > 160) location = location.substr(0, 60) + "/..." + location.substr(location.size() - 80);
    const std::string where = location.empty() ? "" : "JSON " + location + ": ";
    throw ToolError(kExitBadData, source + ": " + where + e.what());
}

// The lines of a stream, each at most limit bytes, read in large pieces.
class LineReader {
public:
    LineReader(std::istream& in, uint64_t limit, std::string source)
        : in_(in), limit_(limit), source_(std::move(source)), buffer_(1 << 20) {}

    // The next line without its LF; false at the end.
    bool Next(std::string& line, size_t lineNo) {
        line.clear();
        for (;;) {
            if (at_ == end_) {
                if (!Fill()) return !line.empty();
            }
            const char* begin = buffer_.data() + at_;
            const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', end_ - at_));
            const size_t n = lf ? static_cast<size_t>(lf - begin) : end_ - at_;
            if (line.size() + n > limit_)
                throw ToolError(kExitBadData, source_ + ": line " + std::to_string(lineNo) + ": longer than " +
                                                  std::to_string(limit_) + " bytes (see --max-input)");
            line.append(begin, n);
            at_ += n;
            if (lf) {
                ++at_;
                return true;
            }
        }
    }

private:
    bool Fill() {
        const auto n = in_.rdbuf()->sgetn(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        at_ = 0;
        end_ = n > 0 ? static_cast<size_t>(n) : 0;
        return end_ > 0;
    }

    std::istream& in_;
    uint64_t limit_;
    std::string source_;
    ReadBuffer buffer_;  // a file's stream reads straight into it
    size_t at_ = 0, end_ = 0;
};

// The non-empty lines of a reader, read ahead on a thread of their own: the
// workers take them without waiting for the input, nor for each other while
// one of them reads. At most kAhead bytes wait (or one line longer than that).
// Not ahead: read when asked, for a single worker that has nothing else to do.
class LinesAhead {
public:
    LinesAhead(LineReader& lines, std::istream& in, std::string source, bool ahead)
        : lines_(lines), in_(in), source_(std::move(source)) {
        if (!ahead) return;
        try {
            thread_ = std::thread([this] { Read(); });
        } catch (const std::system_error&) {
            // No thread to spare: the workers read in turn.
        }
    }
    ~LinesAhead() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        room_.notify_all();
        thread_.join();
    }
    LinesAhead(const LinesAhead&) = delete;
    LinesAhead& operator=(const LinesAhead&) = delete;

    // The next line and its number; false at the end. The reader's error
    // comes after the lines before it.
    bool Next(std::string& line, size_t& number) {
        if (!thread_.joinable()) return NextNow(line, number);
        std::unique_lock guard(lock_);
        ready_.wait(guard, [&] { return !waiting_.empty() || ended_; });
        if (waiting_.empty()) {
            if (error_) std::rethrow_exception(error_);
            return false;
        }
        line = std::move(waiting_.front().first);
        number = waiting_.front().second;
        waiting_.pop_front();
        bytes_ -= line.size();
        guard.unlock();
        room_.notify_one();
        return true;
    }

private:
    static constexpr size_t kAhead = size_t{1} << 20;

    // The next non-empty line of the reader; false at its end.
    bool NextNow(std::string& line, size_t& number) {
        for (;;) {
            number = ++lineNo_;
            if (!lines_.Next(line, number)) {
                if (in_.bad()) throw ToolError(kExitUsage, source_ + ": cannot read");
                return false;
            }
            if (!line.empty() && line != "\r") return true;
        }
    }

    void Read() {
        try {
            std::string line;
            for (size_t lineNo = 0; NextNow(line, lineNo);) {
                std::unique_lock guard(lock_);
                room_.wait(guard, [&] { return stop_ || waiting_.empty() || bytes_ + line.size() <= kAhead; });
                if (stop_) return;
                bytes_ += line.size();
                waiting_.emplace_back(std::move(line), lineNo);
                guard.unlock();
                ready_.notify_one();
                line = std::string();
            }
        } catch (...) {
            std::lock_guard guard(lock_);
            error_ = std::current_exception();
        }
        {
            std::lock_guard guard(lock_);
            ended_ = true;
        }
        ready_.notify_all();
    }

    LineReader& lines_;
    std::istream& in_;
    std::string source_;
    std::mutex lock_;
    std::condition_variable ready_, room_;
    std::deque<std::pair<std::string, size_t>> waiting_;
    size_t bytes_ = 0;
    size_t lineNo_ = 0;  // of the line last read
    bool ended_ = false, stop_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

// The last segment of a source name, safe as a file name.
std::string SafeBaseName(const std::string& file) {
    std::string base = file.substr(file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1);
    for (char& c : base)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
    if (base == "." || base == "..") base.clear();
    return base;
}

// The block of the tree on line lineNo of a stream, into dir: whole or not at all,
// without waiting for the disk.
void WriteBlockFile(const std::string& dir, size_t lineNo, const std::string& name, const Bytes& block,
                    Streams& streams) {
    char number[32];
    std::snprintf(number, sizeof number, "%08zu", lineNo);
    const std::string path = dir + "/" + number + (name.empty() ? ".blk" : "-" + name);
    WriteOutput(path, std::string_view(reinterpret_cast<const char*>(block.data()), block.size()), streams,
                {.durable = false, .entryOnly = true});
}

}  // namespace

void ToJsonArguments(CLI::App& app, ToJsonOptions& options) {
    AddBatch(app, options.batch, &options.file);
    app.add_flag("--jsonl", options.jsonl,
                 "One compact line a block: {\"file\": FILE, \"tree\": {...}} (the form for many blocks)");
    app.add_flag("--compact", options.compact, "No indentation: the whole tree on one line");
    app.add_flag("--kind-words", options.form.kindWords, "\"type\" as a kind word (\"string\") where it has one");
    app.add_flag("--int64-as-string", options.form.int64AsString,
                 "int64Value as a decimal string, so that readers with double-only numbers keep it");
    app.add_flag("--string-lists", options.form.stringLists,
                 "A string value list as \"stringList\": [strings] where it decodes cleanly");
    app.add_flag("--omit-defaults", options.form.omitDefaults, "Leave out every field at its default value");
    AddOutput(app, options.output);
    SetManual(app, ToJsonManual());
}

void FromJsonArguments(CLI::App& app, FromJsonOptions& options) {
    app.add_option("JSON", options.file, "JSON tree (with --jsonl: a stream of them)")->required();
    app.add_flag("--jsonl", options.jsonl, "Read one tree a line; write one block a line into -o DIR");
    app.add_option("-j,--jobs", options.jobs,
                   "With --jsonl: threads to use (default: one for each CPU the process may use)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));
    AddGuidSeed(app, options.guidSeed,
                "Give nodes without a GUID identities from seed N, the same on every run (default: none)");
    AddOutput(app, options.output);
    SetManual(app, FromJsonManual());
}

namespace {

// The tree of a block with its narrow string fields; ToolError (bad data)
// naming the byte offset and field when no whole node record reads.
attrtools::BlockTree ReadBlockTree(const Bytes& block, const std::string& file, uint64_t& consumed) {
    attrtools::BlockTree tree;
    Mira3DAppAttribute::BlockReadFailure failure;
    if (!tree.Read(block.data(), block.size(), failure, consumed))
        throw ToolError(kExitBadData, DisplayName(file) + ": " + DamageText(block, failure));
    return tree;
}

constexpr attrtools::ReadOptions kForBlock{.forBlock = true};

// The block of the JSON tree that read gives, nodes with the null GUID given
// the identities of SeedGuids; ToolError naming source and the JSON location.
template <class Read>
Bytes BlockOfJson(const Read& read, const std::string& source, std::optional<uint64_t> seed, uint64_t stream = 0) {
    attrtools::BlockTree tree;
    try {
        tree = read();
    } catch (const attrtools::JsonError& e) {
        JsonFailure(e, source);
    }
    SeedGuids(tree.tree, seed, stream, true);
    return Block(tree, source);
}

}  // namespace

int ToJson(const ToJsonOptions& options, Streams& streams) {
    EachInput each;
    // One input is one tree, indented unless --compact and written in pieces
    // when its turn comes; with --jsonl or many inputs each block is one line
    // that names its file.
    const bool lines = options.jsonl || !options.batch.Single();
    std::optional<attrtools::BlockTree> one;
    each.work = [&](const std::string& file, Streams& own, std::string& text) {
        const Bytes block = ReadInput(file, own);
        uint64_t consumed = 0;
        attrtools::BlockTree tree = ReadBlockTree(block, file, consumed);
        if (lines) {
            // The text runs to about three times the block.
            text.reserve(text.size() + 3 * block.size() + 64);
            attrtools::WriteJsonLine(file == "-" ? std::nullopt : std::optional(file), tree, options.form, text);
        } else {
            one = std::move(tree);
        }
        WarnTrailing(block, consumed, file, own);
        return int{kExitOk};
    };
    if (!lines)
        each.write = [&](Output& out, const std::string&) {
            attrtools::JsonOptions form = options.form;
            form.indent = options.compact ? -1 : 2;
            attrtools::WriteTree(*one, form, [&](std::string_view piece) { out.Write(piece); });
            out.Write("\n");
        };
    return RunEach(options.batch, options.output, streams, each, !options.jsonl);
}

namespace {

// A JSON file as the codec reads it: in pieces, and again from its start.
class JsonFileText : public attrtools::TextSource {
public:
    explicit JsonFileText(InputFile& file) : file_(file) {}
    size_t Read(char* to, size_t size) override { return file_.Read(to, size); }
    void Rewind() override { file_.Rewind(); }

private:
    InputFile& file_;
};

// The block of a JSON file, opened once and read in pieces (again from its
// start when the direct reader declines it) rather than held whole: its text
// is several times the size of its tree. What cannot be read twice (a pipe, a
// FIFO, /dev/stdin) is held whole, as standard input is.
Bytes BlockFromFile(const std::string& file, const Streams& streams, std::optional<uint64_t> seed) {
    const auto input = OpenInputFile(file, streams.maxInput);
    if (!input->Regular()) {
        const Bytes whole = input->Rest();
        return BlockOfJson([&] { return attrtools::ReadTree(Chars(whole), kForBlock); }, file, seed);
    }
    JsonFileText text(*input);
    return BlockOfJson([&] { return attrtools::ReadTree(text, kForBlock); }, file, seed);
}

// from-json --jsonl: a block a line, into the directory -o DIR.
int BlocksFromLines(const FromJsonOptions& options, Streams& streams) {
    const std::string& dir = options.output;
    if (dir.empty() || dir == "-") throw ToolError(kExitUsage, "from-json --jsonl: give -o DIR for the blocks");
    const std::filesystem::path where = attrtools::PathFromUtf8(dir);
    std::error_code error;
    std::filesystem::create_directory(where, error);
    if (error) throw ToolError(kExitUsage, dir + ": cannot make the directory: " + error.message());
    if (!std::filesystem::is_directory(where, error)) throw ToolError(kExitUsage, dir + ": not a directory");

    // Lines are bounded one by one, not the file.
    std::unique_ptr<InputFileBuffer> buffer;
    std::istream file(nullptr);
    std::istream* in = &streams.in;
    if (options.file != "-") {
        buffer = std::make_unique<InputFileBuffer>(OpenInputFile(options.file, UINT64_MAX));
        file.rdbuf(buffer.get());
        in = &file;
    }
    const std::string source = DisplayName(options.file);
    LineReader lines(*in, streams.maxInput, source);
    LinesAhead ahead(lines, *in, source, options.jobs != 1);
    BatchRun run;
    run.next = [&](std::string& line, size_t& number) { return ahead.Next(line, number); };
    run.work = [&](size_t index, size_t number, const std::string& line) {
        return Isolated(
            [&](Streams& own) {
                const std::string where = source + ": line " + std::to_string(number);
                std::string name;
                const Bytes block = BlockOfJson(
                    [&] {
                        auto read = attrtools::ReadJsonLine(line, kForBlock);
                        if (read.file) name = SafeBaseName(*read.file);
                        return std::move(read.tree);
                    },
                    where, options.guidSeed, index);
                WriteBlockFile(dir, number, name, block, own);
                return int{kExitOk};
            },
            streams);
    };
    run.take = [&](size_t, ItemResult& result) { streams.err << result.err; };
    run.outOnTerminal = false;
    run.jobs = options.jobs;
    run.unit = "lines";
    return RunBatch(run, streams, true);
}

}  // namespace

int FromJson(const FromJsonOptions& options, Streams& streams) {
    if (options.jsonl) return BlocksFromLines(options, streams);
    RefuseTerminal(options.output, streams, "from-json");
    if (options.file != "-") {
        WriteOutput(options.output, Chars(BlockFromFile(options.file, streams, options.guidSeed)), streams);
        return kExitOk;
    }
    const Bytes text = ReadInput(options.file, streams);
    const Bytes block = BlockOfJson([&] { return attrtools::ReadTree(Chars(text), kForBlock); },
                                    DisplayName(options.file), options.guidSeed);
    WriteOutput(options.output, Chars(block), streams);
    return kExitOk;
}

}  // namespace attrblock
