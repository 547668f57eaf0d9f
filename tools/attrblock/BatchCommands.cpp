// check, show and to-json over many blocks, and from-json over a stream of
// JSON lines.
#include "Commands.h"
#include "Encoding.h"
#include "FileLayer.h"

#include "TreeJson.h"
#include "TreeJsonText.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <istream>
#include <mutex>
#include <ostream>
#include <system_error>
#include <thread>

namespace attrblock {

using Mira3D::DATA::DataAttribute;

namespace {

// Every input through work, the results in input order to output, after
// head; the summary line when summary.
int EachInput(const BatchOptions& batch, const std::string& output, Streams& streams,
              const std::function<ItemResult(const std::string& file)>& work, bool summary = true,
              std::string_view head = {}) {
    const std::vector<std::string> inputs = CollectInputs(batch, streams);
    if (inputs.empty()) throw ToolError(kExitUsage, "no input files");
    Output out(output, streams);
    out.Write(head);
    BatchRun run;
    FromList(run, inputs);
    run.work = [&](size_t, size_t, const std::string& file) { return work(file); };
    run.take = [&](size_t, ItemResult& result) {
        out.Write(result.out);
        streams.err << result.err;
    };
    run.jobs = batch.jobs;
    run.outOnTerminal = (output.empty() || output == "-") && streams.outIsTerminal;
    run.finish = [&] { out.Commit(); };
    return RunBatch(run, streams, summary && !batch.Single());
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

// A file name as JSON: a string when it is UTF-8, else {"bytes": hex} of its
// bytes (names on POSIX are any bytes), so that it comes back the same.
std::string FileNameJson(const std::string& name) {
    if (attrtools::TryUtf8ToUtf16(name)) return nlohmann::json(name).dump();
    return "{\"bytes\":\"" + attrtools::HexEncode(reinterpret_cast<const unsigned char*>(name.data()), name.size()) +
           "\"}";
}

// The file name a line's "file" holds, in either form FileNameJson writes.
std::string FileNameFromJson(const nlohmann::json& value, const std::string& where) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_object() && value.size() == 1 && value.contains("bytes") && value["bytes"].is_string())
        if (const auto bytes = attrtools::TryHexDecode(value["bytes"].get<std::string>()))
            return std::string(bytes->begin(), bytes->end());
    throw ToolError(kExitBadData, where + ": JSON /file: expected a string or {\"bytes\": hex}");
}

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

int ShowEach(const ShowOptions& options, Streams& streams) {
    return EachInput(options.batch, options.output, streams, [&](const std::string& file) {
        ItemResult result = Isolated(
            [&](Streams& own) {
                ShowOptions one;
                one.file = file;
                one.batch.files = {file};
                one.guids = options.guids;
                return Show(one, own);
            },
            streams);
        if (result.status == kExitOk) result.out = "==> " + DisplayName(file) + " <==\n" + result.out;
        return result;
    });
}

int CheckEach(const CheckOptions& options, Streams& streams) {
    return EachInput(options.batch, options.output, streams, [&](const std::string& file) {
        // A damaged block is a finding of the report: its line goes with the others.
        std::string damage;
        ItemResult result = Isolated(
            [&](Streams& own) {
                try {
                    CheckOptions one;
                    one.file = file;
                    one.strict = options.strict;
                    one.batch.files = {file};
                    return Check(one, own);
                } catch (const ToolError& e) {
                    if (e.exitCode != kExitBadData) throw;
                    const std::string prefix = DisplayName(file) + ": ";
                    const std::string what = e.what();
                    damage = prefix + "damaged: " + (what.rfind(prefix, 0) == 0 ? what.substr(prefix.size()) : what);
                    return int{kExitBadData};
                }
            },
            streams);
        if (!damage.empty()) result.out += OneLine(damage) + "\n";
        return result;
    });
}

int ToJsonEach(const ToJsonOptions& options, Streams& streams) {
    return EachInput(options.batch, options.output, streams, [&](const std::string& file) {
        std::string line;
        ItemResult result = Isolated(
            [&](Streams& own) {
                const Bytes block = ReadInput(file, own);
                uint64_t consumed = 0;
                line += '{';
                if (file != "-") line += "\"file\":" + FileNameJson(file) + ",";
                line += "\"tree\":";
                AppendBlockJson(block, file, consumed, options.form, line);
                line += "}\n";
                WarnTrailing(block, consumed, file, own);
                return int{kExitOk};
            },
            streams);
        if (result.status == kExitOk) result.out = std::move(line);
        return result;
    });
}

int GetEach(const GetOptions& options, Streams& streams) {
    const auto work = [&](const std::string& file) {
        ItemResult result = Isolated(
            [&](Streams& own) {
                GetOptions one = options;
                one.file = file;
                one.output.clear();
                one.batch = BatchOptions{};
                one.batch.files = {file};
                return Get(one, own);
            },
            streams);
        if (result.status != kExitOk) return result;
        std::string_view value = result.out;
        if (!value.empty() && value.back() == '\n') value.remove_suffix(1);
        std::string line;
        AppendTsvField(line, DisplayName(file));
        line += options.tsv ? "\t" : ": ";
        AppendTsvField(line, value);
        line += '\n';
        result.out = std::move(line);
        return result;
    };
    // A block without the item is no damage: no summary of damaged blocks.
    return EachInput(options.batch, options.output, streams, work, false, options.tsv ? "file\tvalue\n" : "");
}

int FromJsonLines(const FromJsonOptions& options, Streams& streams) {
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
                DataAttribute fast;
                std::string fastFile;
                // The direct reader refuses the object form of narrow fields.
                if (attrtools::FastJsonLine(line, fastFile, fast)) {
                    SeedGuids(fast, options.guidSeed, index, true);
                    WriteBlockFile(dir, number, SafeBaseName(fastFile), Block(fast, where), own);
                    return int{kExitOk};
                }
                auto json = ParseJsonText(line, where);
                if (json.is_object() && json.contains("tree")) {
                    // A line of to-json --jsonl: the tree under "tree", its source under "file".
                    for (const auto& [key, value] : json.items())
                        if (key != "tree" && key != "file")
                            throw ToolError(kExitBadData, where + ": JSON /" + key + ": unknown field");
                    if (json.contains("file")) name = SafeBaseName(FileNameFromJson(json["file"], where));
                    json = std::move(json["tree"]);
                }
                WriteBlockFile(dir, number, name,
                               BlockFromJson(json, where, MayHoldNarrow(line), options.guidSeed, index), own);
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

}  // namespace attrblock
