#pragma once

#include <Mira3DAppAttribute/CDataBlockExt.h>
#include <Mira3DAppAttribute/DataAttribute.h>
#include <Mira3DAppAttribute/DataBinExtention.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The JSON form of an attribute tree: one object per node with the record's
// field names, the node's extension as an object and its children as an
// array. It keeps every bit of every field (binaryValue included), so that
// TreeFromJson(TreeToJson(t)) equals t:
//
//   GUIDs          "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case (either
//                  case is read)
//   byte runs      lower-case hex, two digits a byte ("" when empty)
//   integers       JSON integers over the field's whole range; a number outside
//                  the range, or with a fraction, is an error
//   type           an integer; a kind word (root, table, byte, bool, uint,
//                  ulong, int, double, string, float, int64, guid, bytes) is
//                  also read
//   doubleValue,   a JSON number when it is finite and not -0.0; otherwise the
//   floatValue     strings "-0.0", "Infinity", "-Infinity", "NaN" (the quiet
//                  NaN without payload: 0x7ff8000000000000, for a float
//                  0x7fc00000) or, for any other NaN, its bits as "0x" and 16
//                  (double) or 8 (float) hex digits; the bit form is read for
//                  any value
//   strings        a JSON string when the UTF-16 text is well formed; a text
//                  holding a lone surrogate is written as {"utf16": "<hex>"},
//                  four hex digits a code unit, which is also read for any text
//
// A field that is missing takes its default, so a hand-written tree can be
// short. A key that is not a field name is an error (it is most likely a typo).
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
// JSON nesting that ParseJson accepts: two levels per tree level and a few
// more for a node's fields.
inline constexpr int kMaxJsonDepth = 2 * static_cast<int>(kMaxTreeDepth) + 8;

// Variants of the written form for other readers; every one reads back
// through TreeFromJson to the same tree.
struct JsonOptions {
    bool kindWords = false;      // "type" as its kind word where it has one
    bool int64AsString = false;  // int64Value as a decimal string (integer fields read either form)
    bool stringLists = false;    // an item's string value list as "stringList": [strings] in place of
                                 // "binBlocks", when its block decodes and encodes back to the same bytes
    bool omitDefaults = false;   // fields at their default value left out
};

nlohmann::json TreeToJson(const Mira3D::DATA::DataAttribute& node);
// The same, with the keys in the record's field order, for people to read.
nlohmann::ordered_json TreeToOrderedJson(const Mira3D::DATA::DataAttribute& node);
nlohmann::ordered_json TreeToOrderedJson(const Mira3D::DATA::DataAttribute& node, const JsonOptions& options);
nlohmann::json ExtensionToJson(const ZephModel3DView::DataBinExtention& ext);

// Replaces node with the tree that json describes. Throws JsonError naming
// the offending value; node is then unchanged. forBlock refuses what an
// attribute block cannot carry, rather than lose it on saving: a non-empty
// binaryValue and a string holding U+0000.
void TreeFromJson(const nlohmann::json& json, Mira3D::DATA::DataAttribute& node, bool forBlock = false);
void TreeFromJson(const nlohmann::ordered_json& json, Mira3D::DATA::DataAttribute& node, bool forBlock = false);
// The same from JSON text, read in one pass without building a document, so
// that memory stays near the size of the tree; the checks of ParseJson apply.
void TreeFromJsonText(std::string_view text, Mira3D::DATA::DataAttribute& node, bool forBlock = false);

// A text read in pieces, so that a large one need not be held whole.
class TextSource {
public:
    virtual ~TextSource() = default;
    // Up to size bytes into to; 0 only at the end. May throw.
    virtual size_t Read(char* to, size_t size) = 0;
};
// The same as the text form, from a text that open gives afresh for each of
// the two passes (the first bounds the nesting and sizes the lists).
void TreeFromJsonText(const std::function<std::unique_ptr<TextSource>()>& open, Mira3D::DATA::DataAttribute& node,
                      bool forBlock = false);
void ExtensionFromJson(const nlohmann::json& json, ZephModel3DView::DataBinExtention& ext);

// Parses a JSON text, refusing nesting deeper than kMaxJsonDepth so that
// hostile input cannot exhaust the stack, and any NUL byte (nlohmann would
// end the text there). Throws JsonError with an empty location and the byte
// offset in the message.
nlohmann::json ParseJson(std::string_view text);

// The JSON number of a finite float other than -0.0: its shortest decimal
// when that reads back to the same float through a double, else its double.
double FloatJsonNumber(float value);

}  // namespace attrtools
