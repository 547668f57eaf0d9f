// view: a block (or two) as one self-contained HTML page. The page's code is
// in view/; this side reads the block with the module's diagnostic reader and
// embeds what the page needs: the bytes, every field the reader reported
// (range, kind, path) in a compact form, the records they belong to, the
// failure of a damaged block, and the lines of diff.
#include "View.h"

#include "BlockReport.h"
#include "CommandLine.h"
#include "Diff.h"
#include "Encoding.h"
#include "FileIo.h"
#include "JsonCodec.h"

#include <Mira3DAppAttribute/CAttributeBuilder.h>

#include <CLI/CLI.hpp>

#include <cstring>
#include <map>
#include <sstream>
#include <unordered_map>

namespace attrblock {

using Mira3D::DATA::DataAttribute;
using Mira3DAppAttribute::BlockFieldEvent;
using Mira3DAppAttribute::BlockFieldKind;
using ZephModel3DView::DataBinExtention;

namespace {

attrtools::Manual ViewManual() {
    return {
        .description = R"(  Writes one HTML page that needs nothing else (no network; opens from
  file://): the block's tree, foldable, beside its bytes in hex and text,
  each field coloured by kind (string heads and byte block lengths, payload,
  fixed-width fields, counts; fields of extension records underlined).
  Selecting a node highlights its bytes; selecting a byte shows the path of
  its field, as explain and check print it, and selects its node. A damaged
  block shows what was read before the break, the failing field and offset
  marked and the bytes after it greyed with the reason check gives (the
  page is still written; the exit status is then 1).

  With two blocks A and B, both trees side by side, every line of
  "attrblock diff A B" marked in both and listed; a line selects its nodes.

  In the page: / searches names, dotted paths (Pipe.Flange.Type) and field
  paths (root.children[0]), Enter going from match to match; arrows move in
  the tree (Left and Right fold and unfold) and in the bytes; Enter folds or
  unfolds; Tab goes from pane to pane. Only the visible rows are drawn, so
  that blocks of tens of megabytes stay usable. The page holds the block in
  base64 and its fields packed (most in two bytes before base64).)",
        .examples = R"(  attrblock view pipe.blk -o pipe.html
  attrblock view old.blk new.blk -o changes.html)",
        .notes = {kFilesNotes},
        .exitStatus = kExitStatusText,
    };
}

}  // namespace

void ViewArguments(CLI::App& app, ViewOptions& options) {
    app.add_option("FILE", options.file, "Attribute block (A, when comparing)")->required();
    app.add_option("B", options.other, "A second block, to compare with the first");
    app.callback([&options] {
        options.files = {options.file};
        if (!options.other.empty()) options.files.push_back(options.other);
    });
    app.add_flag("--ignore-guids", options.ignoreGuids, "Comparing: leave the GUIDs of nodes and extensions out");
    app.add_flag("--ignore-extensions", options.ignoreExtensions, "Comparing: leave every node's extension out");
    app.add_option("-o,--output", options.output, "Write the page to OUT (whole or not at all)")->type_name("OUT");
    SetManual(app, ViewManual());
}

namespace {

using Json = nlohmann::ordered_json;

// What the page calls the kinds, indexed by BlockFieldKind.
constexpr const char* kKindWords[] = {"guid",   "string", "int32", "uint32", "bool",   "byte",
                                      "double", "float",  "int64", "count",  "length", "bytes"};

// A record of the block: a node, its own extension record or a nested one.
enum class RecordType : uint8_t { Node, OwnExtension, SubExtension };

struct Record {
    int32_t parent = -1;
    RecordType type = RecordType::Node;
    uint32_t index = 0;    // among the parent's children or nested extensions
    bool ownDone = false;  // its last own field (a count) was read
};

struct Field {
    uint64_t begin, end;
    uint32_t record;
    uint32_t form;  // index of (suffix, kind) among the forms
};

std::string Utf8(const CString& text) { return attrtools::Utf16ToUtf8(std::u16string_view(text)); }

// Long texts are cut for the tree: the bytes pane holds them whole.
std::string Cut(std::string text) {
    constexpr size_t kShown = 240;
    if (text.size() <= kShown) return text;
    size_t at = kShown;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;  // a UTF-8 character whole
    return text.substr(0, at) + "\u2026";
}

std::string Quoted(const CString& text) {
    return Json(Utf8(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string ExtensionSummary(const DataBinExtention& ext) {
    std::string out;
    const auto add = [&](const std::string& part) { out += (out.empty() ? "" : ", ") + part; };
    if (!ext.name.IsEmpty()) add("name " + Quoted(ext.name));
    if (!ext.displayName.IsEmpty()) add("display " + Quoted(ext.displayName));
    add("type " + std::to_string(ext.extType));
    if (!ext.binBlocks.empty()) add(std::to_string(ext.binBlocks.size()) + " byte blocks");
    if (IsStringListRecord(ext)) {
        std::vector<CString> list;
        if (ReadStringListFromBuffer(ext.binBlocks[0], list)) {
            std::string items;
            for (const auto& item : list) items += (items.empty() ? "" : ", ") + Quoted(item);
            add("list [" + items + "]");
        } else {
            add("list (unreadable)");
        }
    }
    return out;
}

// Collects the fields of one reading, each with the record it belongs to and
// its path below that record ("name", "binBlocks[0]").
class FieldTable final : public Mira3DAppAttribute::BlockReadObserver {
public:
    explicit FieldTable(const Bytes& block) : block_(block) { records_.push_back({}); }

    void OnField(const BlockFieldEvent& f) override {
        std::string_view suffix;
        const uint32_t record = Locate(f.path, suffix);
        if (suffix == "children" && records_[record].type == RecordType::Node) records_[record].ownDone = true;
        if (suffix == "subExtensions" && records_[record].type != RecordType::Node) records_[record].ownDone = true;
        const auto kind = static_cast<unsigned>(f.kind);
        const auto key = std::string(suffix) + '\0' + std::to_string(kind);
        auto [it, fresh] = forms_.try_emplace(key, static_cast<uint32_t>(formList_.size()));
        if (fresh) formList_.push_back(Json::array({std::string(suffix), kind}));
        // Narrow text (flag other than 1) is read in the code page of the
        // run; the page, which reads UTF-16 itself, takes its text from the tree.
        if (f.kind == BlockFieldKind::String && f.end - f.begin >= 5 && f.end <= block_.size() && block_[f.begin] != 1)
            narrow_.push_back(static_cast<uint32_t>(fields_.size()));
        fields_.push_back({f.begin, f.end, record, it->second});
    }

    // The record a field path lies in ("root.children[2].extension.guid":
    // the own extension of the third child), made on first sight; suffix
    // receives the rest of the path. Records come in reading order, so the
    // open ones form a chain from the root.
    uint32_t Locate(std::string_view path, std::string_view& suffix) {
        constexpr std::string_view kRoot = "root";
        if (path.substr(0, kRoot.size()) != kRoot) {
            suffix = path;
            return 0;
        }
        std::string_view rest = path.substr(kRoot.size());
        size_t depth = 0;
        uint32_t current = 0;
        for (;;) {
            RecordType type;
            uint32_t index = 0;
            if (!Step(rest, records_[current].type, type, index)) break;
            ++depth;
            // The chain below the current record: the same record again, or a new one.
            if (chain_.size() >= depth && records_[chain_[depth - 1]].type == type &&
                records_[chain_[depth - 1]].index == index && records_[chain_[depth - 1]].parent == int32_t(current)) {
                current = chain_[depth - 1];
            } else {
                chain_.resize(depth - 1);
                Record r;
                r.parent = static_cast<int32_t>(current);
                r.type = type;
                r.index = index;
                records_.push_back(r);
                current = static_cast<uint32_t>(records_.size() - 1);
                chain_.push_back(current);
            }
        }
        if (chain_.size() > depth) chain_.resize(depth);
        suffix = rest.empty() ? rest : rest.substr(1);
        return current;
    }

    std::vector<Record>& Records() { return records_; }
    std::vector<Field>& Fields() { return fields_; }
    Json& Forms() { return formList_; }
    const std::vector<uint32_t>& Narrow() const { return narrow_; }

private:
    // One step into a nested record at the front of rest (".children[3]",
    // ".extension", ".subExtensions[0]"), when one is there and more follows.
    static bool Step(std::string_view& rest, RecordType in, RecordType& type, uint32_t& index) {
        const auto indexed = [&](std::string_view head) {
            if (rest.substr(0, head.size()) != head) return false;
            const size_t close = rest.find(']', head.size());
            if (close == std::string_view::npos || close == head.size() || close + 1 >= rest.size() ||
                rest[close + 1] != '.')
                return false;
            uint64_t value = 0;
            for (size_t i = head.size(); i < close; ++i) {
                if (rest[i] < '0' || rest[i] > '9' || value > UINT32_MAX) return false;
                value = value * 10 + static_cast<unsigned>(rest[i] - '0');
            }
            index = static_cast<uint32_t>(value);
            rest = rest.substr(close + 1);
            return true;
        };
        if (in == RecordType::Node) {
            if (indexed(".children[")) {
                type = RecordType::Node;
                return true;
            }
            constexpr std::string_view kExt = ".extension.";
            if (rest.substr(0, kExt.size()) == kExt) {
                type = RecordType::OwnExtension;
                index = 0;
                rest = rest.substr(kExt.size() - 1);
                return true;
            }
            return false;
        }
        if (indexed(".subExtensions[")) {
            type = RecordType::SubExtension;
            return true;
        }
        return false;
    }

    const Bytes& block_;
    std::vector<Record> records_;
    std::vector<uint32_t> chain_;  // the open records below the root
    std::vector<Field> fields_;
    std::unordered_map<std::string, uint32_t> forms_;
    Json formList_ = Json::array();
    std::vector<uint32_t> narrow_;  // the narrow string fields
};

void Varint(std::string& out, uint64_t value) {
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

std::string Base64(const unsigned char* data, size_t size) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < size; i += 3) {
        const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        for (int shift : {18, 12, 6, 0}) out += kDigits[(v >> shift) & 63];
    }
    if (i < size) {
        const uint32_t v = (uint32_t{data[i]} << 16) | (i + 1 < size ? uint32_t{data[i + 1]} << 8 : 0);
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < size ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// One block made ready for the page.
struct BlockView {
    Json json;
    // The node records in block order, which is the nodes' depth-first
    // order: diff names its nodes by their place in it.
    std::vector<uint32_t> nodes;
};

// The records for the page: their shape (one digit a record: 0 a node, 1
// its own extension record, 2 a nested one, 3 an own extension record at
// its defaults, which the page shows as part of its node), each one's
// distance to its parent, those the reader broke off in, and the summary of
// every extension record shown (string value lists decoded); and the text
// the reader made of each narrow string field. Other names, kinds and values
// the page reads from the fields' bytes. For diff, the node
// records' names, GUIDs and children are kept in view.
void Describe(FieldTable& table, const DataAttribute& tree, Json& out, BlockView& view) {
    auto& records = table.Records();
    const size_t n = records.size();
    std::vector<const DataAttribute*> nodes(n, nullptr);
    std::vector<const DataBinExtention*> exts(n, nullptr);
    // A record with records below it is shown, default or not.
    std::vector<bool> above(n, false);
    for (size_t i = 1; i < n; ++i) above[static_cast<size_t>(records[i].parent)] = true;
    std::string shape;
    shape.reserve(n);
    Json up = Json::array(), partial = Json::array(), summaries = Json::array();
    for (size_t i = 0; i < n; ++i) {
        const Record& r = records[i];
        // The tree the reader filled holds the records it reached, and a
        // damaged block's last ones only in part: only what was read counts.
        if (i == 0) {
            nodes[0] = &tree;
        } else if (r.type == RecordType::Node) {
            const DataAttribute* above = nodes[static_cast<size_t>(r.parent)];
            if (above && r.index < above->children.size()) nodes[i] = &above->children[r.index];
        } else if (r.type == RecordType::OwnExtension) {
            if (const DataAttribute* above = nodes[static_cast<size_t>(r.parent)]) exts[i] = &above->extension;
        } else {
            const DataBinExtention* above = exts[static_cast<size_t>(r.parent)];
            if (above && r.index < above->subExtensions.size()) exts[i] = &above->subExtensions[r.index];
        }
        char digit = static_cast<char>('0' + static_cast<int>(r.type));
        if (r.type == RecordType::Node) view.nodes.push_back(uint32_t(i));
        if (const DataBinExtention* ext = exts[i]; ext && r.ownDone) {
            if (r.type == RecordType::OwnExtension && !above[i] && *ext == DataBinExtention())
                digit = '3';
            else
                summaries.push_back(Json::array({i, Cut(ExtensionSummary(*ext))}));
        }
        shape += digit;
        up.push_back(i == 0 ? 0 : i - static_cast<size_t>(r.parent));
        if (!r.ownDone) partial.push_back(i);
    }
    // Narrow string fields, with the text the reader made of them.
    Json narrow = Json::array();
    for (const uint32_t f : table.Narrow()) {
        const Field& field = table.Fields()[f];
        const std::string suffix = table.Forms()[field.form][0];
        const CString* text = nullptr;
        if (const DataAttribute* node = nodes[field.record])
            text = suffix == "name" ? &node->name : suffix == "stringValue" ? &node->stringValue : nullptr;
        else if (const DataBinExtention* ext = exts[field.record])
            text = suffix == "name" ? &ext->name : suffix == "displayName" ? &ext->displayName : nullptr;
        if (text) narrow.push_back(Json::array({f, Cut(Utf8(*text))}));
    }
    out["narrow"] = std::move(narrow);
    out["records"] = {{"shape", std::move(shape)},
                      {"up", std::move(up)},
                      {"partial", std::move(partial)},
                      {"extensions", std::move(summaries)}};
}

// The fields in order, 1 to 3 varints each: (form << 2) | gap flag | record
// flag, the size, then the gap from the previous field's end and the record
// (as a difference from the previous one, zigzag) when flagged. Fields are
// almost always contiguous and in the record of the one before, so most take
// two bytes.
std::string PackFields(const std::vector<Field>& fields) {
    std::string out;
    uint64_t end = 0;
    int64_t record = 0;
    for (const Field& f : fields) {
        const bool gap = f.begin != end;
        const int64_t step = int64_t(f.record) - record;
        Varint(out, (uint64_t{f.form} << 2) | (gap ? 2 : 0) | (step ? 1 : 0));
        Varint(out, f.end - f.begin);
        if (gap) Varint(out, f.begin - end);  // the reader never steps back
        if (step) Varint(out, step < 0 ? (uint64_t(-step) << 1) | 1 : uint64_t(step) << 1);
        end = f.end;
        record = f.record;
    }
    return out;
}

BlockView MakeBlockView(const std::string& file, Streams& streams) {
    const Bytes block = ReadInput(file, streams);
    if (block.size() > UINT32_MAX) throw ToolError(kExitBadData, DisplayName(file) + ": too large for a page");
    FieldTable table(block);
    DataAttribute tree;
    const Inspection inspection = InspectBlock(block, tree, &table);
    uint32_t failing = 0;
    if (!inspection.whole) {
        // The record the failing field lies in exists even when none of its fields was read.
        std::string_view suffix;
        failing = table.Locate(inspection.failure.path, suffix);
    }
    for (Field& f : table.Fields()) f.end = std::min<uint64_t>(f.end, block.size());  // never from a sound reader
    BlockView view;
    Json& j = view.json;
    j["file"] = DisplayName(file);
    j["size"] = block.size();
    j["whole"] = inspection.whole;
    j["consumed"] = inspection.consumed;
    if (!inspection.whole) {
        const auto& failure = inspection.failure;
        j["failure"] = {{"offset", std::min<uint64_t>(failure.offset, block.size())},
                        {"path", failure.path.empty() ? "root" : failure.path},
                        {"text", FailureText(failure)},
                        {"record", failing}};
    }
    j["kinds"] = kKindWords;
    // Node kinds by number, for the node whose type field was read but not
    // the node: the words of show and to-json --kind-words.
    Json words = Json::object();
    for (const auto& [kind, word] : Mira3D::DATA::kKindWords) words[std::to_string(kind)] = std::string(word);
    j["nodeKinds"] = std::move(words);
    j["forms"] = table.Forms();
    j["fieldCount"] = table.Fields().size();
    const std::string packed = PackFields(table.Fields());
    j["fields"] = Base64(reinterpret_cast<const unsigned char*>(packed.data()), packed.size());
    j["bytes"] = Base64(block.data(), block.size());
    Describe(table, tree, j, view);
    return view;
}

// The lines of "attrblock diff A B", each with the node records it names in
// A and in B (-1 for none), as diff itself reports them.
Json DiffLines(const ViewOptions& options, const BlockView& a, const BlockView& b, Json& status, Streams& streams) {
    Json lines = Json::array();
    const auto record = [](const BlockView& view, int64_t place) -> int64_t {
        return place >= 0 && static_cast<uint64_t>(place) < view.nodes.size() ? view.nodes[static_cast<size_t>(place)]
                                                                              : -1;
    };
    DiffOptions diff;
    diff.a = options.files[0];
    diff.b = options.files[1];
    diff.ignoreGuids = options.ignoreGuids;
    diff.ignoreExtensions = options.ignoreExtensions;
    diff.onLine = [&](const std::string& line, int64_t inA, int64_t inB) {
        const std::string what = line.substr(0, line.find(' '));
        lines.push_back({{"text", line}, {"what", what}, {"a", record(a, inA)}, {"b", record(b, inB)}});
    };
    std::ostringstream out, err;
    Streams captured{{streams.in, out, err, false, false}};
    captured.maxInput = streams.maxInput;
    captured.codePage = streams.codePage;
    try {
        status = Diff(diff, captured) == 0 ? "same" : "different";
    } catch (const ToolError& e) {
        status = std::string("diff: ") + e.what();
        lines = Json::array();
    }
    return lines;
}

// JSON inside a script element: "<" only ever stands in strings, where
// \u003c means the same and no "</script>" can end the element early.
std::string ScriptSafe(const Json& json) {
    const std::string text = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '<')
            out += "\\u003c";
        else
            out += c;
    }
    return out;
}

void Replace(std::string& page, std::string_view mark, std::string_view with) {
    const size_t at = page.find(mark);
    if (at != std::string::npos) page.replace(at, mark.size(), with);
}

}  // namespace

int View(const ViewOptions& options, Streams& streams) {
    Json data;
    Json views = Json::array();
    if (options.files.size() == 2 && (options.files[0] == "-" || options.files[1] == "-"))
        throw ToolError(kExitUsage, "view A B: both blocks are read twice (for diff too), so neither can be \"-\"");
    std::vector<BlockView> blocks;
    for (const auto& file : options.files) blocks.push_back(MakeBlockView(file, streams));
    if (blocks.size() == 2) {
        Json status;
        data["diff"] = DiffLines(options, blocks[0], blocks[1], status, streams);
        data["diffStatus"] = status;
    }
    std::string title;
    for (auto& b : blocks) {
        title += (title.empty() ? "" : " \u2194 ") + b.json["file"].get<std::string>();
        views.push_back(std::move(b.json));
    }
    data["views"] = std::move(views);
    data["title"] = title;

    std::string page = kViewPageHtml;
    // The marks stand in the frame once each; the data goes in last, so that
    // no text of a block is ever searched for a mark. The page takes its
    // title from the data.
    Replace(page, "/*{{STYLE}}*/", kViewPageCss);
    Replace(page, "/*{{SCRIPT}}*/", kViewPageJs);
    Replace(page, "{{DATA}}", ScriptSafe(data));
    WriteOutput(options.output, page, streams);

    for (const auto& view : data["views"]) {
        if (!view["whole"].get<bool>())
            throw ToolError(kExitBadData, view["file"].get<std::string>() + ": " +
                                              view["failure"]["text"].get<std::string>() + " (page written)");
    }
    return kExitOk;
}

}  // namespace attrblock
