#pragma once

// Code: this header alone.

#include <Mira3DAppAttribute/RecordLayout.h>

#include <array>
#include <cstddef>
#include <string_view>

// The keys of the JSON tree form, from the records' layout: a record's fields
// under their own names, in the order a block holds them.
namespace attrtools::json_keys {

namespace layout = Mira3DAppAttribute::layout;

constexpr std::string_view Node(layout::NodeField f) { return layout::kNodeFields[f].name; }
constexpr std::string_view Extension(layout::ExtensionField f) { return layout::kExtensionFields[f].name; }

// Binary values are the JSON form's own (the block does not carry them).
inline constexpr std::string_view kBinaryValue = "binaryValue";
// So are an item's string value list written as its strings, in place of
// binBlocks, and the objects of strings that a JSON string cannot carry: a
// lone surrogate as UTF-16 hex, narrow text as the bytes a host wrote.
inline constexpr std::string_view kStringList = "stringList";
inline constexpr std::string_view kUtf16 = "utf16";
inline constexpr std::string_view kNarrow = "narrow";
inline constexpr std::string_view kNarrowFlag = "flag";
inline constexpr std::string_view kNarrowText = "text";

// A line of a stream of trees: the tree and the name of its file, which is
// {"bytes": hex} when it is not UTF-8.
inline constexpr std::string_view kLineFile = "file";
inline constexpr std::string_view kLineTree = "tree";
inline constexpr std::string_view kFileBytes = "bytes";

// A node's keys in the written order: its fields, binaryValue, the extension
// record and the children.
inline constexpr auto kNodeKeys = [] {
    std::array<std::string_view, layout::kNodeFieldCount + 3> keys{};
    for (size_t i = 0; i < layout::kNodeFieldCount; ++i) keys[i] = layout::kNodeFields[i].name;
    keys[layout::kNodeFieldCount] = kBinaryValue;
    keys[layout::kNodeFieldCount + 1] = layout::kNodeExtension;
    keys[layout::kNodeFieldCount + 2] = layout::kNodeChildren.name;
    return keys;
}();

// An extension's keys in the written order: its fields, the byte blocks and
// the sub-extensions.
inline constexpr auto kExtensionKeys = [] {
    std::array<std::string_view, layout::kExtensionFieldCount + 2> keys{};
    for (size_t i = 0; i < layout::kExtensionFieldCount; ++i) keys[i] = layout::kExtensionFields[i].name;
    keys[layout::kExtensionFieldCount] = layout::kExtensionBinBlocks.name;
    keys[layout::kExtensionFieldCount + 1] = layout::kExtensionSubExtensions.name;
    return keys;
}();

}  // namespace attrtools::json_keys
