// The door of the JSON codec: which path reads or writes a text, and the
// narrow string fields carried between a block and its JSON.
#include "JsonCodec.h"

#include "Encoding.h"
#include "TreeJson.h"
#include "TreeJsonKeys.h"
#include "TreeJsonText.h"

#include <Mira3DAppAttribute/CAttributeBuilder.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace attrtools {

using Mira3D::DATA::DataAttribute;
using Mira3DAppAttribute::BlockFieldEvent;
using Mira3DAppAttribute::BlockFieldKind;
using Mira3DAppAttribute::CAttributeBuilder;
namespace layout = Mira3DAppAttribute::layout;

namespace {

// ---------------------------------------------------------------- narrow fields

// Hears the string fields of a block as it is read and keeps those in narrow
// text (encoding flag other than 1) as they were written.
class NarrowFinder : public Mira3DAppAttribute::BlockReadObserver {
public:
    NarrowFinder(const unsigned char* block, std::vector<NarrowField>& found) : block_(block), found_(found) {}
    void OnField(const BlockFieldEvent& field) override {
        if (field.kind != BlockFieldKind::String || field.end - field.begin < layout::kStringHeadBytes ||
            block_[field.begin] == 1)
            return;
        found_.push_back({std::string(field.path), {block_ + field.begin, block_ + field.end}});
    }

private:
    const unsigned char* block_;
    std::vector<NarrowField>& found_;
};

// Hears where the kept fields lie in a block written from their tree (there
// as UTF-16, as the writer makes every string field).
class FieldPlaces : public Mira3DAppAttribute::BlockReadObserver {
public:
    explicit FieldPlaces(const std::vector<NarrowField>& kept) {
        for (const auto& field : kept) byPath_.emplace(field.path, &field);
    }
    void OnField(const BlockFieldEvent& field) override {
        if (field.kind != BlockFieldKind::String) return;
        if (const auto it = byPath_.find(field.path); it != byPath_.end())
            places.push_back({field.begin, field.end, it->second});
    }
    struct Place {
        uint64_t begin, end;
        const NarrowField* field;
    };
    std::vector<Place> places;  // in block order

private:
    std::unordered_map<std::string_view, const NarrowField*> byPath_;
};

// ---------------------------------------------------------------- writing

// About the length of a tree's compact text, from those of the default
// records: room reserved at once, rather than grown to twice the text.
struct DefaultTextSizes {
    size_t node, extension;
};

const DefaultTextSizes& DefaultSizes() {
    static const DefaultTextSizes sizes = [] {
        DataAttribute node;
        std::string alone, withSub;
        AppendTreeJsonText(node, {}, alone);
        node.extension.subExtensions.resize(1);
        AppendTreeJsonText(node, {}, withSub);
        return DefaultTextSizes{alone.size(), withSub.size() - alone.size()};
    }();
    return sizes;
}

// A byte a code unit, as most text is ASCII; other text grows the string
// as it would without a guess.
size_t TextBytes(const CString& text) { return std::u16string_view(text).size(); }

// What an extension adds to the default record's text.
size_t TextBeyondDefault(const ZephModel3DView::DataBinExtention& e) {
    size_t size = TextBytes(e.displayName) + TextBytes(e.name);
    for (const auto& block : e.binBlocks) size += 2 * block.size() + 3;
    for (const auto& sub : e.subExtensions) size += DefaultSizes().extension + TextBeyondDefault(sub);
    return size;
}

size_t TextSizeGuess(const DataAttribute& n) {
    size_t size = DefaultSizes().node + TextBytes(n.name) + TextBytes(n.stringValue) + 2 * n.binaryValue.size() +
                  TextBeyondDefault(n.extension);
    for (const auto& child : n.children) size += 1 + TextSizeGuess(child);
    return size;
}

// ---------------------------------------------------------------- reading

// JSON text that may hold narrow string fields: the key of their object.
bool MayHoldNarrow(std::string_view text) {
    constexpr std::string_view kKey = "\"narrow\"";
    static_assert(kKey.substr(1, kKey.size() - 2) == json_keys::kNarrow);
    return text.find(kKey) != std::string_view::npos;
}

// A source that notes whether the key of a narrow field occurs in what it
// has given, across the seams between pieces too.
class NarrowNoting : public TextSource {
public:
    explicit NarrowNoting(TextSource& text) : text_(text) {}

    size_t Read(char* to, size_t size) override {
        const size_t n = text_.Read(to, size);
        if (!narrow_ && n) {
            constexpr size_t kSeam = sizeof "\"narrow\"" - 2;
            const std::string_view piece(to, n);
            seam_.append(piece.substr(0, kSeam));
            narrow_ = MayHoldNarrow(seam_) || MayHoldNarrow(piece);
            if (piece.size() >= kSeam) seam_.assign(piece.substr(piece.size() - kSeam));
            if (seam_.size() > kSeam) seam_.erase(0, seam_.size() - kSeam);
        }
        return n;
    }
    void Rewind() override {
        text_.Rewind();
        seam_.clear();
    }
    bool narrow() const { return narrow_; }

private:
    TextSource& text_;
    std::string seam_;
    bool narrow_ = false;
};

std::string Whole(TextSource& text) {
    std::string whole;
    std::vector<char> piece(1 << 16);
    for (size_t n; (n = text.Read(piece.data(), piece.size())) > 0;) whole.append(piece.data(), n);
    return whole;
}

// A file name as a line's "file": a string when it is UTF-8, else {"bytes":
// hex} of its bytes (names on POSIX are any bytes), so that it comes back the same.
std::string FileNameJson(const std::string& name) {
    if (TryUtf8ToUtf16(name)) return nlohmann::json(name).dump();
    return "{\"" + std::string(json_keys::kFileBytes) + "\":\"" +
           HexEncode(reinterpret_cast<const unsigned char*>(name.data()), name.size()) + "\"}";
}

// The file name a line's "file" holds, in either form FileNameJson writes.
std::string FileNameFromJson(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    const std::string bytes(json_keys::kFileBytes);
    if (value.is_object() && value.size() == 1 && value.contains(bytes) && value[bytes].is_string())
        if (const auto decoded = TryHexDecode(value[bytes].get<std::string>()))
            return std::string(decoded->begin(), decoded->end());
    throw JsonError("/" + std::string(json_keys::kLineFile), "expected a string or {\"bytes\": hex}");
}

}  // namespace

// ---------------------------------------------------------------- blocks

bool BlockTree::Read(const unsigned char* data, size_t size, Mira3DAppAttribute::BlockReadFailure& failure,
                     uint64_t& consumed) {
    narrow.clear();
    tree = DataAttribute();
    // The plain read notes narrow text at no cost to UTF-16 fields; only a
    // block that holds some (or does not read) is read again, observed, for
    // the fields' paths and bytes (or the failure).
    Mira3DAppAttribute::BlockReadNotes notes;
    if (Mira3DAppAttribute::InspectAttributeBlock(data, size, tree, nullptr, nullptr, &consumed, &notes) &&
        !notes.narrowText)
        return true;
    tree = DataAttribute();
    NarrowFinder finder(data, narrow);
    return Mira3DAppAttribute::InspectAttributeBlock(data, size, tree, &finder, &failure, &consumed);
}

std::optional<std::vector<unsigned char>> BlockTree::Block() const {
    std::vector<unsigned char> block;
    if (!CAttributeBuilder::SaveAttributeToBuffer(block, tree)) return std::nullopt;
    if (narrow.empty()) return block;
    FieldPlaces fields(narrow);
    DataAttribute scratch;
    Mira3DAppAttribute::InspectAttributeBlock(block, scratch, &fields, nullptr, nullptr);
    std::vector<unsigned char> out;
    out.reserve(block.size());
    uint64_t at = 0;
    for (const auto& place : fields.places) {
        out.insert(out.end(), block.begin() + static_cast<std::ptrdiff_t>(at),
                   block.begin() + static_cast<std::ptrdiff_t>(place.begin));
        out.insert(out.end(), place.field->bytes.begin(), place.field->bytes.end());
        at = place.end;
    }
    out.insert(out.end(), block.begin() + static_cast<std::ptrdiff_t>(at), block.end());
    return out;
}

// ---------------------------------------------------------------- trees

BlockTree ReadTree(std::string_view text, const ReadOptions& options) {
    BlockTree read;
    // Narrow fields are read from the document; any other tree without one,
    // so that memory stays near the tree's size: the direct reader takes the
    // common text, the full one the rest.
    if (MayHoldNarrow(text)) {
        TreeFromJson(ParseJson(text), read.tree, options.forBlock, &read.narrow);
    } else if (!FastTreeFromJsonText(text, read.tree)) {
        read.tree = DataAttribute();
        TreeFromJsonText(text, read.tree, options.forBlock, &read.narrow);
    }
    return read;
}

BlockTree ReadTree(TextSource& source, const ReadOptions& options) {
    BlockTree read;
    NarrowNoting text(source);
    if (FastTreeFromJsonText(text, read.tree) && !text.narrow()) return read;
    read.tree = DataAttribute();
    // Every NUL byte first, as for a text held whole, and the key of a narrow
    // field anywhere: the document decides then, as for a text held whole.
    text.Rewind();
    RefuseNulBytes(text);
    if (text.narrow()) {
        text.Rewind();
        return ReadTree(Whole(text), options);
    }
    TreeFromJsonSource(text, read.tree, options.forBlock, &read.narrow);
    return read;
}

BlockTree ReadTreeDocument(const nlohmann::json& document, const ReadOptions& options) {
    BlockTree read;
    TreeFromJson(document, read.tree, options.forBlock, &read.narrow);
    return read;
}

ZephModel3DView::DataBinExtention ReadExtensionDocument(const nlohmann::json& document) {
    ZephModel3DView::DataBinExtention ext;
    ExtensionFromJson(document, ext);
    return ext;
}

void WriteTree(TreeView tree, const JsonOptions& options, std::string& out) {
    if (options.indent < 0) {
        out.reserve(out.size() + TextSizeGuess(tree.tree()) + kTextStretchRoom);
        return AppendTreeJsonText(tree.tree(), options, out, tree.narrow());
    }
    std::string compact;
    compact.reserve(TextSizeGuess(tree.tree()) + kTextStretchRoom);
    AppendTreeJsonText(tree.tree(), options, compact, tree.narrow());
    out.reserve(out.size() + compact.size() + compact.size() / 2);
    IndentJsonText(compact, options.indent, [&](std::string_view piece) { out.append(piece); });
}

void WriteTree(TreeView tree, const JsonOptions& options, const std::function<void(std::string_view)>& sink) {
    std::string compact;
    compact.reserve(TextSizeGuess(tree.tree()) + kTextStretchRoom);
    AppendTreeJsonText(tree.tree(), options, compact, tree.narrow());
    if (options.indent < 0) return sink(compact);
    IndentJsonText(compact, options.indent, sink);
}

nlohmann::ordered_json WriteTreeDocument(const DataAttribute& tree, const JsonOptions& options) {
    return TreeToOrderedJson(tree, options);
}

// ---------------------------------------------------------------- lines

JsonLine ReadJsonLine(std::string_view line, const ReadOptions& options) {
    JsonLine read;
    // The direct reader refuses the object forms of strings and file names.
    if (FastJsonLine(line, read.file, read.tree.tree)) return read;
    read = JsonLine();
    auto json = ParseJson(line);
    const std::string tree(json_keys::kLineTree), file(json_keys::kLineFile);
    if (json.is_object() && json.contains(tree)) {
        for (const auto& [key, value] : json.items())
            if (key != tree && key != file) throw JsonError("/" + key, "unknown field");
        if (json.contains(file)) read.file = FileNameFromJson(json[file]);
        json = std::move(json[tree]);
    }
    TreeFromJson(json, read.tree.tree, options.forBlock, &read.tree.narrow);
    return read;
}

void WriteJsonLine(const std::optional<std::string>& file, TreeView tree, const JsonOptions& options,
                   std::string& out) {
    out += "{\"";
    if (file) {
        out += json_keys::kLineFile;
        out += "\":";
        out += FileNameJson(*file);
        out += ",\"";
    }
    out += json_keys::kLineTree;
    out += "\":";
    AppendTreeJsonText(tree.tree(), options, out, tree.narrow());
    out += "}\n";
}

}  // namespace attrtools
