#pragma once

#include <Mira3DAppAttribute/DataAttribute.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The flat form of an attribute tree: one row per item, for tables, SQL and
// scripts that look for items without walking trees.
namespace attrtools {

struct ItemRow {
    // Names of the nodes between the root and the item, joined by "." (empty
    // for an item directly below the root). Text that is not well-formed
    // UTF-16 shows U+FFFD here and in name.
    std::string table;
    std::string name;
    // The kind word (as in TreeJson's "type"), or the number for a kind
    // without one.
    std::string kind;
    // Text that reads back as the same value: decimal integers, "true" and
    // "false", floating-point values as in TreeJson (shortest decimal, "-0.0",
    // "Infinity", "NaN", or "0x" and the bits of any other NaN), GUIDs in the
    // registry form, bytes as lower-case hex, strings as UTF-8 (as four hex
    // digits a UTF-16 code unit when the info says "utf16"). Empty for a node
    // of a kind without payload.
    std::string value;
    // Comma-separated: "ext=N" the number of attached extensions, "list" when
    // the item's own extension holds a string value list, "utf16" when value
    // is code-unit hex, "children=N" when the item holds children (their rows
    // follow, under the item's path).
    std::string info;
    // The value's type for SQL's typed columns: the integer kinds and bool (0
    // or 1) as integer, float and double as real, strings, GUIDs and bytes as
    // the text of value; none for a kind without payload.
    enum class Type { None, Integer, Real, Text } type = Type::None;
    int64_t integer = 0;
    double real = 0;
    // The item itself, for callers that want its value typed; valid while
    // the tree is.
    const Mira3D::DATA::DataAttribute* node = nullptr;
};

// The rows of a tree one at a time, so that a caller can stop and go on
// later: every node below root whose kind is neither root nor table, depth
// first in stored order. Iterative: any depth is safe. The tree must outlive
// the cursor and stay as it is.
class ItemRowCursor {
public:
    explicit ItemRowCursor(const Mira3D::DATA::DataAttribute& root);
    // The next row into row; false at the end.
    bool Next(ItemRow& row);

private:
    struct Level {
        const Mira3D::DATA::DataAttribute* node;
        size_t next;
        size_t pathSize;  // length of path before this level's name was added
    };
    std::vector<Level> stack_;
    std::string path_;
};

// Calls emit for every row of ItemRowCursor.
void ForEachItemRow(const Mira3D::DATA::DataAttribute& root, const std::function<void(const ItemRow&)>& emit);
std::vector<ItemRow> ItemRows(const Mira3D::DATA::DataAttribute& root);

// The value column of a node of an item kind; utf16 tells whether a string
// was written as code-unit hex.
std::string ItemValueText(const Mira3D::DATA::DataAttribute& node, bool& utf16);

}  // namespace attrtools
