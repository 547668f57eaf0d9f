// to-json, from-json, build and get: the tree in and out of other forms.
#include "Commands.h"

#include "Encoding.h"
#include "FileLayer.h"
#include "TreeJson.h"
#include "TreeJsonText.h"
#include "TreeRows.h"

#include <Mira3DAppAttribute/CAttributeBuilder.h>
#include <Mira3DAppAttribute/CAttributeVisitor.h>
#include <Mira3DAppAttribute/DottedPath.h>

#include <string_view>

namespace attrblock {

using Mira3D::DATA::DataAttribute;
using Mira3DAppAttribute::CAttributeBuilder;

namespace {

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Blocks are binary: a terminal would only show garbage.
void RefuseTerminal(const std::string& output, const Streams& streams, const char* command) {
    // An empty path and "-" both mean standard output, as in Output. FromJson and Build call this
    // before they read input, so a refusal costs no work.
    if ((output.empty() || output == "-") && streams.outIsTerminal)
        throw ToolError(kExitUsage,
                        std::string(command) + ": standard output is a terminal; give -o OUT or pipe the block");
}

// The view copies nothing, so the vector must outlive it. A temporary block inside a WriteOutput
// call, as in FromJson and Build, lives until that call has returned.
std::string_view View(const Bytes& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The caller's status tells bad arguments (kExitUsage) from bad lines of a pairs file
// (kExitBadData); where opens the message in both cases.
CString Utf16Arg(std::string_view utf8, const std::string& where, int status) {
    auto units = attrtools::TryUtf8ToUtf16(utf8);
    if (!units) throw ToolError(status, where + ": not valid UTF-8");
    return CString(std::move(*units));
}

using Pair = std::pair<CString, CString>;

// The pairs to build, and a warning for each that the build skips as
// SimpleBuildingAttribute does: a path needs a table and an item.
struct Pairs {
    // Holds the pairs warned about too, so it is empty only when no pair was given at all.
    std::vector<Pair> pairs;
    std::vector<std::string> warnings;

    void Add(CString path, CString value, const std::string& where) {
        std::vector<CString> segments;
        // The segments are counted before path is moved into the pair below. A path "Width" gives
        // one segment and a warning; "Size.Width" gives two and none.
        Mira3DAppAttribute::SplitPathSegments(path, segments);
        if (segments.size() < 2)
            warnings.push_back(where + ": warning: the path names no table and item; the pair is ignored");
        pairs.emplace_back(std::move(path), std::move(value));
    }
};

// path=value, split at the first '='.
bool SplitPair(std::string_view text, std::string_view& path, std::string_view& value) {
    // "A.b=x=y" gives the path "A.b" and the value "x=y": a value may hold '=', a path cannot.
    // Both results point into text, and without a '=' they are left untouched.
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) return false;
    path = text.substr(0, eq);
    value = text.substr(eq + 1);
    return true;
}

// Takes one pair a line and appends it behind those already in pairs. Blank lines are skipped but
// still counted, so that the number in a message matches the file.
void ReadPairsFile(const std::string& file, Streams& streams, Pairs& pairs) {
    const std::string text = AsText(ReadInput(file, streams));
    size_t lineNo = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a newline runs to the end of the text; at then becomes size + 1,
        // which ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        ++lineNo;
        const std::string where = DisplayName(file) + ": line " + std::to_string(lineNo);
        at = end + 1;
        // Drops the '\r' of a CRLF ending before the test for an empty line, so that a line of
        // "\r" alone counts as blank and no value ends in '\r'.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        std::string_view path, value;
        if (!SplitPair(line, path, value)) throw ToolError(kExitBadData, where + ": expected path=value");
        pairs.Add(Utf16Arg(path, where, kExitBadData), Utf16Arg(value, where, kExitBadData), where);
    }
}

}  // namespace

Bytes Block(const DataAttribute& tree, const std::string& source) {
    Bytes block;
    if (!CAttributeBuilder::SaveAttributeToBuffer(block, tree))
        throw ToolError(kExitBadData,
                        source + ": the tree cannot be written as a block (nested too deep or beyond 4 GiB)");
    return block;
}

void AppendBlockJson(const Bytes& block, const std::string& file, uint64_t& consumed,
                     const attrtools::JsonOptions& form, std::string& out) {
    std::vector<NarrowFieldCheck::Field> narrow;
    const DataAttribute tree = LoadTreeFindingNarrow(block, file, consumed, narrow);
    if (narrow.empty()) {
        // The common case straight to text: a JSON document of a tree takes
        // several times the memory of its text and most of the time. The
        // text runs to about three times the block.
        out.reserve(out.size() + 3 * block.size() + 64);
        attrtools::AppendTreeJsonText(tree, form, out);
        return;
    }
    auto json = attrtools::TreeToOrderedJson(tree, form);
    KeepNarrowFields(json, block, narrow);
    out += json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

[[noreturn]] void JsonFailure(const attrtools::JsonError& e, const std::string& source) {
    // A pointer into hostile nesting can run to pages; keep its ends.
    std::string location = e.location;
    // A location of 200 characters becomes its first 60, "/..." and its last 80, 144 in all.
    if (location.size() > 160) location = location.substr(0, 60) + "/..." + location.substr(location.size() - 80);
    const std::string where = location.empty() ? "" : "JSON " + location + ": ";
    throw ToolError(kExitBadData, source + ": " + where + e.what());
}

}  // namespace

nlohmann::json ParseJsonText(std::string_view text, const std::string& source) {
    try {
        return attrtools::ParseJson(text);
    } catch (const attrtools::JsonError& e) {
        // JsonFailure does not return, so no value is needed after the catch.
        JsonFailure(e, source);
    }
}

namespace {

// splitmix64: a full-period stream of well-mixed 64-bit values.
class SeededStream {
public:
    // The seed is mixed once before the stream number goes in. The multiplier is odd, so for one
    // seed different stream numbers give different states; stream 0 leaves the mixed seed as it
    // is.
    SeededStream(uint64_t seed, uint64_t stream) : state_(seed) { state_ = Next() ^ (stream * 0xD1B54A32D192ED03u); }
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // Shaped as a random (version 4, RFC 4122 variant) GUID.
    GUID NextGuid() {
        // The order of these two draws is part of the result: swapping them would change the GUIDs
        // that a given seed yields.
        const uint64_t hi = Next(), lo = Next();
        GUID g{};
        g.Data1 = static_cast<uint32_t>(hi >> 32);
        g.Data2 = static_cast<uint16_t>(hi >> 16);
        // The top four bits are replaced by the version: low bits 0xFABC become 0x4ABC.
        g.Data3 = static_cast<uint16_t>((hi & 0x0FFF) | 0x4000);
        // Takes lo from its highest byte down, by shifts, so the GUID does not depend on the
        // machine's byte order.
        for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<unsigned char>(lo >> (56 - 8 * i));
        // The two top bits become binary 10, the variant: 0xFF turns into 0xBF, 0x00 into 0x80.
        g.Data4[0] = static_cast<unsigned char>((g.Data4[0] & 0x3F) | 0x80);
        return g;
    }

private:
    uint64_t state_;
};

void Seed(DataAttribute& node, SeededStream& stream, bool onlyNull) {
    // A node that keeps its GUID draws nothing from the stream. With onlyNull, the value a null
    // node gets thus depends on how many null nodes come before it, not on its place among all
    // nodes.
    if (!onlyNull || node.guid == GUID{}) node.guid = stream.NextGuid();
    for (auto& child : node.children) Seed(child, stream, onlyNull);
}

}  // namespace

void SeedGuids(DataAttribute& tree, std::optional<uint64_t> seed, uint64_t stream, bool onlyNull) {
    if (!seed) return;
    SeededStream guids(*seed, stream);
    Seed(tree, guids, onlyNull);
}

Bytes BlockFromJson(const nlohmann::json& json, const std::string& source, bool narrow, std::optional<uint64_t> seed,
                    uint64_t stream) {
    DataAttribute tree;
    try {
        attrtools::TreeFromJson(json, tree, true);
    } catch (const attrtools::JsonError& e) {
        JsonFailure(e, source);
    }
    // Must come before Block, which writes the GUIDs into the bytes. Only null ones are filled, so
    // identities given in the JSON survive.
    SeedGuids(tree, seed, stream, true);
    Bytes block = Block(tree, source);
    // The tree holds only converted text, so the original bytes of narrow fields are put back into
    // the finished block, guided by the JSON document.
    return narrow ? RestoreNarrowFields(json, std::move(block), source) : block;
}

int ToJson(const ToJsonOptions& options, Streams& streams) {
    if (options.jsonl || !options.batch.Single()) return ToJsonEach(options, streams);
    const Bytes block = ReadInput(options.file, streams);
    uint64_t consumed = 0;
    std::string text;
    AppendBlockJson(block, options.file, consumed, options.form, text);
    Output out(options.output, streams);
    if (options.compact)
        out.Write(text);
    else
        attrtools::IndentJsonText(text, 2, [&](std::string_view piece) { out.Write(piece); });
    out.Write("\n");
    out.Commit();
    WarnTrailing(block, consumed, options.file, streams);
    return kExitOk;
}

namespace {

// The block of a JSON text held whole.
Bytes BlockFromText(std::string_view text, const std::string& source, std::optional<uint64_t> seed) {
    // Narrow fields are put back from the document; any other tree is read
    // in one pass without one, so that memory stays near the tree's size.
    if (MayHoldNarrow(text)) return BlockFromJson(ParseJsonText(text, source), source, true, seed);
    DataAttribute tree;
    try {
        // The direct reader takes the common text; the full one the rest.
        if (!attrtools::FastTreeFromJsonText(text, tree)) {
            // A reader that gave up may have left nodes behind; the full reader starts from an
            // empty tree.
            tree = DataAttribute();
            attrtools::TreeFromJsonText(text, tree, true);
        }
    } catch (const attrtools::JsonError& e) {
        JsonFailure(e, source);
    }
    // Stream 0 is also the default of BlockFromJson, so one seed numbers the null nodes alike on
    // the narrow and the plain route.
    SeedGuids(tree, seed, 0, true);
    return Block(tree, source);
}

// A JSON file read in pieces; notes whether the key of a narrow field occurs.
class JsonFileText : public attrtools::TextSource {
public:
    explicit JsonFileText(std::unique_ptr<InputFile> file) : file_(std::move(file)) {}

    size_t Read(char* to, size_t size) override {
        const size_t n = file_->Read(to, size);
        // Once the key has been seen the answer cannot change, so later pieces are passed on
        // without a search.
        if (!narrow_ && n) {
            // Across the seam between two pieces too.
            constexpr size_t kSeam = kNarrowKey.size() - 1;
            // The key is 8 characters with its quotes, so a split one has at most 7 on either
            // side. If one piece ends in "nar (with the opening quote) and the next begins with
            // row", seam_ joins them and the search finds the key.
            const std::string_view piece(to, n);
            seam_.append(piece.substr(0, kSeam));
            narrow_ = MayHoldNarrow(seam_) || MayHoldNarrow(piece);
            if (piece.size() >= kSeam) seam_.assign(piece.substr(piece.size() - kSeam));
            // A piece shorter than 7 characters was appended whole above. Only the last 7 of the
            // joined text are kept, so a key spread over several tiny pieces is still found.
            if (seam_.size() > kSeam) seam_.erase(0, seam_.size() - kSeam);
        }
        return n;
    }
    bool narrow() const { return narrow_; }

private:
    std::unique_ptr<InputFile> file_;
    std::string seam_;
    bool narrow_ = false;
};

// The block of a JSON file, read in pieces (twice or more when the direct
// reader declines it) rather than held whole: its text is several times the
// size of its tree. What cannot be read twice (a pipe, a FIFO, /dev/stdin)
// is held whole, as standard input is.
Bytes BlockFromFile(const std::string& file, const Streams& streams, std::optional<uint64_t> seed) {
    auto first = OpenInputFile(file, streams.maxInput);
    if (!first->Regular()) return BlockFromText(View(first->Rest()), file, seed);
    const auto open = [&] { return std::make_unique<JsonFileText>(OpenInputFile(file, streams.maxInput)); };
    DataAttribute tree;
    auto text = std::make_unique<JsonFileText>(std::move(first));
    if (!attrtools::FastTreeFromJsonText(*text, tree) || text->narrow()) {
        tree = DataAttribute();
        // The key of a narrow field anywhere: the document decides, as for
        // standard input.
        text = open();
        std::vector<char> piece(1 << 16);
        while (!text->narrow() && text->Read(piece.data(), piece.size()) > 0) {
        }
        if (text->narrow()) {
            text.reset();
            const Bytes whole = ReadFileInput(file, streams.maxInput);
            return BlockFromText(View(whole), file, seed);
        }
        try {
            attrtools::TreeFromJsonText([&]() -> std::unique_ptr<attrtools::TextSource> { return open(); }, tree, true);
        } catch (const attrtools::JsonError& e) {
            JsonFailure(e, file);
        }
    }
    text.reset();
    SeedGuids(tree, seed, 0, true);
    return Block(tree, file);
}

}  // namespace

int FromJson(const FromJsonOptions& options, Streams& streams) {
    if (options.jsonl) return FromJsonLines(options, streams);
    RefuseTerminal(options.output, streams, "from-json");
    if (options.file != "-") {
        // BlockFromFile finishes before WriteOutput starts, so JSON that fails to convert never
        // touches the output.
        WriteOutput(options.output, View(BlockFromFile(options.file, streams, options.guidSeed)), streams);
        return kExitOk;
    }
    // Standard input cannot be opened a second time as BlockFromFile does with a file, so its text
    // is held whole.
    const Bytes text = ReadInput(options.file, streams);
    WriteOutput(options.output, View(BlockFromText(View(text), DisplayName(options.file), options.guidSeed)), streams);
    return kExitOk;
}

int Build(const BuildOptions& options, Streams& streams) {
    RefuseTerminal(options.output, streams, "build");
    Pairs pairs;
    for (const auto& arg : options.pairs) {
        std::string_view path, value;
        const std::string where = "build: \"" + arg + "\"";
        if (!SplitPair(arg, path, value)) throw ToolError(kExitUsage, where + " is not PATH=VALUE");
        pairs.Add(Utf16Arg(path, where, kExitUsage), Utf16Arg(value, where, kExitUsage), where);
    }
    if (!options.pairsFile.empty()) ReadPairsFile(options.pairsFile, streams, pairs);
    if (pairs.pairs.empty()) throw ToolError(kExitUsage, "build: no PATH=VALUE pairs given");
    DataAttribute root;
    CAttributeBuilder::SimpleBuildingAttribute(root, std::move(pairs.pairs), options.flag);
    SeedGuids(root, options.guidSeed, 0, false);
    WriteOutput(options.output, View(Block(root, "build")), streams);
    for (const auto& warning : pairs.warnings) Report(streams.err, warning);
    return kExitOk;
}

namespace {

// The item at a full dotted path, of the kind word wanted (any item kind when
// wanted is empty), or null with why in missing.
const DataAttribute* FindItem(const DataAttribute& root, const CString& path, const std::string& wanted,
                              std::string& missing) {
    std::vector<CString> segments;
    Mira3DAppAttribute::SplitPathSegments(path, segments);
    if (segments.empty()) {
        missing = "an empty path";
        return nullptr;
    }
    // A word that names no item kind (the command line allows none) finds no
    // item, but a missing table is still told first.
    const auto kind = wanted.empty() ? std::nullopt : Mira3D::DATA::KindFromWord(wanted);
    const bool none =
        !wanted.empty() && (!kind || *kind == Mira3D::DATA::kNodeTable || *kind == Mira3D::DATA::kNodeRoot);
    size_t tables = 0;
    const DataAttribute* item = Mira3DAppAttribute::FindItem(root, path, none ? std::nullopt : kind, &tables);
    if (item && !none) return item;
    if (tables + 1 < segments.size()) {
        missing = "no table \"" + attrtools::Utf16ToUtf8(std::u16string_view(segments[tables])) + "\" on the path";
        return nullptr;
    }
    missing = "no " + (wanted.empty() ? std::string() : wanted + " ") + "item \"" +
              attrtools::Utf16ToUtf8(std::u16string_view(segments.back())) + "\"";
    return nullptr;
}

}  // namespace

namespace {

// The block holds no such table or item: --default stands in.
class NotFound : public ToolError {
public:
    explicit NotFound(const std::string& message) : ToolError(kExitBadData, message) {}
};

std::string ValueText(DataAttribute& tree, const GetOptions& options, const std::string& name) {
    std::string text;
    if (!options.item) {
        const CString path = Utf16Arg(options.tablePath, "get: PATH", kExitUsage);
        std::string missing;
        const DataAttribute* item = FindItem(tree, path, options.type, missing);
        if (!item) throw NotFound(name + ": " + options.tablePath + ": " + missing);
        bool utf16 = false;
        text = attrtools::ItemValueText(*item, utf16);
    } else {
        const std::string type = options.type.empty() ? "string" : options.type;
        if (type != "string" && type != "int" && type != "double" && type != "bool")
            throw ToolError(kExitUsage, "get: --type " + type + " needs the one-argument form PATH");
        const CString path = Utf16Arg(options.tablePath, "get: TABLEPATH", kExitUsage);
        const CString item = Utf16Arg(*options.item, "get: ITEM", kExitUsage);
        Mira3DAppAttribute::CAttributeVisitor visitor;
        visitor.Init(tree);
        if (!visitor.SeekToTableFullPath(path)) throw NotFound(name + ": no table \"" + options.tablePath + "\"");
        ZephModel3DView::DataBinExtention ext;
        bool found = false;
        if (type == "string") {
            CString value;
            found = visitor.GetTableItem(item, value, ext);
            text = attrtools::Utf16ToUtf8(std::u16string_view(value));
        } else if (type == "int") {
            int32_t value = 0;
            found = visitor.GetTableItem(item, value, ext);
            text = std::to_string(value);
        } else if (type == "double") {
            double value = 0;
            found = visitor.GetTableItem(item, value, ext);
            text = attrtools::FormatDouble(value);
        } else {
            bool value = false;
            found = visitor.GetTableItem(item, value, ext);
            text = value ? "true" : "false";
        }
        if (!found)
            throw NotFound(name + ": no " + type + " item \"" + *options.item + "\" in table \"" + options.tablePath +
                           "\"");
    }
    return text;
}

}  // namespace

int Get(const GetOptions& options, Streams& streams) {
    if (!options.batch.Single()) return GetEach(options, streams);
    const Bytes block = ReadInput(options.file, streams);
    uint64_t consumed = 0;
    DataAttribute tree = LoadTree(block, options.file, consumed);
    std::string text;
    try {
        text = ValueText(tree, options, DisplayName(options.file));
    } catch (const NotFound&) {
        if (!options.fallback) throw;
        text = *options.fallback;
    }
    WriteOutput(options.output, text + "\n", streams);
    WarnTrailing(block, consumed, options.file, streams);
    return kExitOk;
}

}  // namespace attrblock
