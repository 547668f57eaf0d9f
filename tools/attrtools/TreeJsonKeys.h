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
