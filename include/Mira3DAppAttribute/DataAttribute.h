#pragma once

#include <Mira3DAppAttribute/CString.h>
#include <Mira3DAppAttribute/DataBinExtention.h>
#include <Mira3DAppAttribute/Export.h>
#include <Mira3DAppAttribute/Guid.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Mira3D::DATA {

// Node kinds (the type field).
enum : int32_t {
    kNodeRoot = 0,
    kNodeTable = 1,
    kItemByte = 1000,
    kItemBool = 1001,
    kItemUInt = 1002,
    kItemULong = 1003,
    kItemInt = 1004,
    kItemDouble = 1005,
    kItemString = 1006,
    kItemFloat = 1007,
    kItemInt64 = 1008,
    kItemGuid = 1009,
    kItemBinary = 1010,
};

// The word of each kind, as the JSON form, the tools and the Python module
// spell it.
struct KindWordEntry {
    int32_t kind;
    std::string_view word;
};
inline constexpr KindWordEntry kKindWords[] = {
    {kNodeRoot, "root"},     {kNodeTable, "table"}, {kItemByte, "byte"},   {kItemBool, "bool"},
    {kItemUInt, "uint"},     {kItemULong, "ulong"}, {kItemInt, "int"},     {kItemDouble, "double"},
    {kItemString, "string"}, {kItemFloat, "float"}, {kItemInt64, "int64"}, {kItemGuid, "guid"},
    {kItemBinary, "bytes"},
};

// The word of a node type, or nullopt for a type without one.
constexpr std::optional<std::string_view> KindWord(int32_t type) noexcept {
    for (const auto& [kind, word] : kKindWords)
        if (kind == type) return word;
    return std::nullopt;
}
// The node type a word names, or nullopt for a word that names none.
constexpr std::optional<int32_t> KindFromWord(std::string_view word) noexcept {
    for (const auto& [kind, name] : kKindWords)
        if (name == word) return kind;
    return std::nullopt;
}
// A node type as text: its word, or its number for a type without one.
inline std::string KindText(int32_t type) {
    const auto word = KindWord(type);
    return word ? std::string(*word) : std::to_string(type);
}

// The node of an attribute tree. It owns its whole subtree by value; copies are
// deep and keep every guid. Only the payload field of the node's own kind has
// a meaning, but every field is copied and (but binaryValue) serialised.
struct MIRA3D_API DataAttribute {
    GUID guid{};
    CString name;
    int32_t type = kNodeRoot;
    bool flag = false;
    uint8_t byteValue = 0;
    bool boolValue = false;
    uint32_t uintValue = 0;
    uint32_t ulongValue = 0;
    int32_t intValue = 0;
    double doubleValue = 0.0;
    CString stringValue;
    float floatValue = 0.0f;
    int64_t int64Value = 0;
    GUID guidValue{};
    std::vector<unsigned char> binaryValue;  // not carried by the block format
    ZephModel3DView::DataBinExtention extension;
    std::vector<DataAttribute> children;

    DataAttribute();
    // As DataBinExtention's: the same node as DataAttribute(), made inline.
    explicit DataAttribute(std::in_place_t) noexcept : extension(std::in_place) {}
    DataAttribute(const DataAttribute& other);
    DataAttribute(DataAttribute&& other) noexcept;
    // Strong guarantee: on an exception the target is unchanged. Assigning a
    // node from one of its own descendants is safe.
    DataAttribute& operator=(const DataAttribute& other);
    DataAttribute& operator=(DataAttribute&& other) noexcept;
    ~DataAttribute();

    void swap(DataAttribute& other) noexcept;
};

inline void swap(DataAttribute& a, DataAttribute& b) noexcept { a.swap(b); }

// The payload of an item: f(member) with the field that node's kind holds its
// value in (uint and ulong both a uint32_t), or none() for a kind without one
// (root, table, an unknown number). Node may be const; the callers' results
// must have one type.
template <class Node, class F, class None>
decltype(auto) VisitItemValue(Node& node, F&& f, None&& none) {
    switch (node.type) {
        case kItemByte:
            return f(node.byteValue);
        case kItemBool:
            return f(node.boolValue);
        case kItemUInt:
            return f(node.uintValue);
        case kItemULong:
            return f(node.ulongValue);
        case kItemInt:
            return f(node.intValue);
        case kItemDouble:
            return f(node.doubleValue);
        case kItemString:
            return f(node.stringValue);
        case kItemFloat:
            return f(node.floatValue);
        case kItemInt64:
            return f(node.int64Value);
        case kItemGuid:
            return f(node.guidValue);
        case kItemBinary:
            return f(node.binaryValue);
        default:
            return none();
    }
}

// Field by field, at every depth; doubles and floats compare by their bits, so
// that NaN equals itself and -0.0 differs from 0.0.
MIRA3D_API bool operator==(const DataAttribute& a, const DataAttribute& b);

// As the extension's: the subtree and its extension records at any depth in
// bounded stack. ReleaseTree empties children and extension.subExtensions.
MIRA3D_API void ReleaseTree(DataAttribute& node) noexcept;
MIRA3D_API DataAttribute CopyTree(const DataAttribute& node);
MIRA3D_API bool SameTree(const DataAttribute& a, const DataAttribute& b);

}  // namespace Mira3D::DATA
