#include "TreeRows.h"

#include "Encoding.h"
#include "TreeJson.h"

#include <Mira3DAppAttribute/CAttributeBuilder.h>

#include <bit>
#include <cmath>
#include <utility>

namespace attrtools {

using Mira3D::DATA::DataAttribute;

std::string ItemValueText(const DataAttribute& node, bool& utf16) {
    utf16 = false;
    switch (node.type) {
        case Mira3D::DATA::kItemByte:
            return std::to_string(node.byteValue);
        case Mira3D::DATA::kItemBool:
            return node.boolValue ? "true" : "false";
        case Mira3D::DATA::kItemUInt:
            return std::to_string(node.uintValue);
        case Mira3D::DATA::kItemULong:
            return std::to_string(node.ulongValue);
        case Mira3D::DATA::kItemInt:
            return std::to_string(node.intValue);
        case Mira3D::DATA::kItemInt64:
            return std::to_string(node.int64Value);
        case Mira3D::DATA::kItemDouble: {
            const auto bits = std::bit_cast<uint64_t>(node.doubleValue);
            if (std::isnan(node.doubleValue) && bits != kDoubleQuietNaN) return HexBits(bits, 16);
            return FormatDouble(node.doubleValue);
        }
        case Mira3D::DATA::kItemFloat: {
            const auto bits = std::bit_cast<uint32_t>(node.floatValue);
            if (std::isnan(node.floatValue) && bits != kFloatQuietNaN) return HexBits(bits, 8);
            return FormatFloat(node.floatValue);
        }
        case Mira3D::DATA::kItemString: {
            if (auto text = TryUtf16ToUtf8(std::u16string_view(node.stringValue))) return std::move(*text);
            utf16 = true;
            std::string hex;
            AppendUtf16Hex(hex, std::u16string_view(node.stringValue));
            return hex;
        }
        case Mira3D::DATA::kItemGuid:
            return GuidToString(node.guidValue);
        case Mira3D::DATA::kItemBinary:
            return HexEncode(node.binaryValue);
        default:
            return std::string();
    }
}

void ForEachItemRow(const DataAttribute& root, const std::function<void(const ItemRow&)>& emit) {
    struct Level {
        const DataAttribute* node;
        size_t next;
        size_t pathSize;  // length of path before this level's name was added
    };
    std::vector<Level> stack{{&root, 0, 0}};
    std::string path;
    ItemRow row;
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next == top.node->children.size()) {
            path.resize(top.pathSize);
            stack.pop_back();
            continue;
        }
        const DataAttribute& child = top.node->children[top.next++];
        const std::string name = Utf16ToUtf8(std::u16string_view(child.name));
        if (child.type != Mira3D::DATA::kNodeRoot && child.type != Mira3D::DATA::kNodeTable) {
            row.table = path;
            row.name = name;
            row.kind = Mira3D::DATA::KindText(child.type);
            bool utf16 = false;
            row.value = ItemValueText(child, utf16);
            row.info = "ext=" + std::to_string(child.extension.subExtensions.size());
            if (IsStringListRecord(child.extension)) row.info += ",list";
            if (utf16) row.info += ",utf16";
            if (!child.children.empty()) row.info += ",children=" + std::to_string(child.children.size());
            emit(row);
        }
        if (!child.children.empty()) {
            const size_t before = path.size();
            if (stack.size() > 1) path += '.';
            path += name;
            stack.push_back({&child, 0, before});
        }
    }
}

std::vector<ItemRow> ItemRows(const DataAttribute& root) {
    std::vector<ItemRow> rows;
    ForEachItemRow(root, [&rows](const ItemRow& row) { rows.push_back(row); });
    return rows;
}

}  // namespace attrtools
