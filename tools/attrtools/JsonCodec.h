#pragma once

#include <Mira3DAppAttribute/BlockDiagnostics.h>
#include <Mira3DAppAttribute/CDataBlockExt.h>
#include <Mira3DAppAttribute/DataAttribute.h>
#include <Mira3DAppAttribute/DataBinExtention.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The JSON form of an attribute tree, read and written through one door: the
// form is described in docs/attrblock.md ("JSON form of a tree"). Which reader
// or writer serves a call (the direct one for the common text, the full one
// for the rest) is this codec's own choice; every one gives the same tree,
// the same text and the same errors.
namespace attrtools {

class JsonError : public std::runtime_error {
public:
    JsonError(std::string where, const std::string& message)
        : std::runtime_error(message), location(std::move(where)) {}

    // JSON pointer of the offending value, for example "/children/0/intValue";
    // empty for the document as a whole (syntax errors, excessive nesting).
    std::string location;
};

// Node and extension levels together along a path: the block format's own
// bound, so that every tree the JSON form accepts also saves.
inline constexpr unsigned kMaxTreeDepth = CDataBlockExt::kMaxNestingDepth;
// JSON nesting that the readers accept: two levels per tree level and a few
// more for a node's fields.
inline constexpr int kMaxJsonDepth = 2 * static_cast<int>(kMaxTreeDepth) + 8;

// How the text is written; every variant reads back to the same tree.
struct JsonOptions {
    bool kindWords = false;      // "type" as its kind word where it has one
    bool int64AsString = false;  // int64Value as a decimal string (integer fields read either form)
    bool stringLists = false;    // an item's string value list as "stringList": [strings] in place of
                                 // "binBlocks", when its block decodes and encodes back to the same bytes
    bool omitDefaults = false;   // fields at their default value left out
    int indent = -1;             // below 0 one compact line; else laid out with this many spaces a level
};

// What a read refuses besides malformed text.
struct ReadOptions {
    // What an attribute block cannot carry, rather than lose it on saving: a
    // non-empty binaryValue and a string holding U+0000.
    bool forBlock = false;
};

// A text read in pieces, so that a large one need not be held whole.
class TextSource {
public:
    virtual ~TextSource() = default;
    // Up to size bytes into to; 0 only at the end. May throw.
    virtual size_t Read(char* to, size_t size) = 0;
    // Back to the first byte, for another pass over the same text. May throw.
    virtual void Rewind() = 0;
};

// A string field as a host wrote it in narrow text (its encoding flag not 1):
// where it lies in the tree and its bytes (flag, length, payload).
struct NarrowField {
    std::string path;  // as the block reader names it: "root.children[0].extension.name"
    std::vector<unsigned char> bytes;
};

// A tree, with the narrow string fields of the block it comes from or goes to,
// so that block -> JSON -> block gives back the same bytes.
class BlockTree {
public:
    Mira3D::DATA::DataAttribute tree;
    std::vector<NarrowField> narrow;  // in the order they were read

    // The tree of a block; false, failure and consumed set, when no whole
    // root record reads. consumed receives the bytes the root record took.
    bool Read(const unsigned char* data, size_t size, Mira3DAppAttribute::BlockReadFailure& failure,
              uint64_t& consumed);
    // The block of the tree, narrow fields as written; nullopt when the tree
    // cannot be written (nested too deep, beyond 4 GiB).
    std::optional<std::vector<unsigned char>> Block() const;
};

// What WriteTree writes: a tree alone, or one with its block's narrow fields
// (either converts implicitly).
class TreeView {
public:
    TreeView(const Mira3D::DATA::DataAttribute& tree) : tree_(tree) {}
    TreeView(const BlockTree& tree) : tree_(tree.tree), narrow_(&tree.narrow) {}
    const Mira3D::DATA::DataAttribute& tree() const { return tree_; }
    const std::vector<NarrowField>* narrow() const { return narrow_; }

private:
    const Mira3D::DATA::DataAttribute& tree_;
    const std::vector<NarrowField>* narrow_ = nullptr;
};

// The tree that a JSON text describes, held whole or read in pieces (over
// which the reader may pass again, after Rewind), or a parsed document.
// Throws JsonError naming the offending value, or the byte of a syntax error.
BlockTree ReadTree(std::string_view text, const ReadOptions& options = {});
BlockTree ReadTree(TextSource& text, const ReadOptions& options = {});
BlockTree ReadTreeDocument(const nlohmann::json& document, const ReadOptions& options = {});
// An extension record as its node's "extension" field describes it.
ZephModel3DView::DataBinExtention ReadExtensionDocument(const nlohmann::json& document);

// The JSON text of a tree, without a final newline: appended to out, or given
// to sink, the compact text in one piece and the indented one in pieces of
// about 64 KiB (so that the indented form of a large tree is never held whole).
void WriteTree(TreeView tree, const JsonOptions& options, std::string& out);
void WriteTree(TreeView tree, const JsonOptions& options, const std::function<void(std::string_view)>& sink);

// The same as a document, in the written order, for a caller that takes it
// apart field by field (the indent is the document's dump's to choose).
nlohmann::ordered_json WriteTreeDocument(const Mira3D::DATA::DataAttribute& tree, const JsonOptions& options);

// A line of a stream of trees: {"file": NAME, "tree": TREE}, NAME a string,
// or {"bytes": HEX} for a name that is not UTF-8. A line that is a tree alone
// is read too.
struct JsonLine {
    std::optional<std::string> file;
    BlockTree tree;
};
// One line without its line feed; JsonError as ReadTree, the location of an
// error in the tree relative to the tree.
JsonLine ReadJsonLine(std::string_view line, const ReadOptions& options = {});
// Appends the compact line and its line feed; without file, no "file".
void WriteJsonLine(const std::optional<std::string>& file, TreeView tree, const JsonOptions& options, std::string& out);

// Parses any JSON text, refusing nesting deeper than kMaxJsonDepth so that
// hostile input cannot exhaust the stack, and any NUL byte. Throws JsonError
// with an empty location and the byte offset in the message.
nlohmann::json ParseJson(std::string_view text);

// The JSON number of a finite float other than -0.0: its shortest decimal
// when that reads back to the same float through a double, else its double.
double FloatJsonNumber(float value);

}  // namespace attrtools
