#include "TreeRows.h"

#include "Encoding.h"

#include <Mira3DAppAttribute/CAttributeBuilder.h>

#include <bit>
#include <cmath>
#include <utility>

namespace attrtools {

using Mira3D::DATA::DataAttribute;

namespace {

void SetType(ItemRow& row, const DataAttribute& node) {
    using Type = ItemRow::Type;
    row.type = Type::Integer;
    row.real = 0;
    switch (node.type) {
        case Mira3D::DATA::kItemByte:
            row.integer = node.byteValue;
            break;
        case Mira3D::DATA::kItemBool:
            row.integer = node.boolValue ? 1 : 0;
            break;
        case Mira3D::DATA::kItemUInt:
            row.integer = node.uintValue;
            break;
        case Mira3D::DATA::kItemULong:
            row.integer = node.ulongValue;
            break;
        case Mira3D::DATA::kItemInt:
            row.integer = node.intValue;
            break;
        case Mira3D::DATA::kItemInt64:
            row.integer = node.int64Value;
            break;
        case Mira3D::DATA::kItemDouble:
            row.type = Type::Real;
            row.real = node.doubleValue;
            break;
        case Mira3D::DATA::kItemFloat:
            row.type = Type::Real;
            row.real = node.floatValue;
            break;
        case Mira3D::DATA::kItemString:
        case Mira3D::DATA::kItemGuid:
        case Mira3D::DATA::kItemBinary:
            row.type = Type::Text;
            break;
        default:
            row.type = Type::None;
    }
    if (row.type != Type::Integer) row.integer = 0;
}

}  // namespace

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

ItemRowCursor::ItemRowCursor(const DataAttribute& root) : stack_{{&root, 0, 0}} {}

bool ItemRowCursor::Next(ItemRow& row) {
    while (!stack_.empty()) {
        Level& top = stack_.back();
        if (top.next == top.node->children.size()) {
            path_.resize(top.pathSize);
            stack_.pop_back();
            continue;
        }
        const DataAttribute& child = top.node->children[top.next++];
        std::string name = Utf16ToUtf8(std::u16string_view(child.name));
        const bool item = child.type != Mira3D::DATA::kNodeRoot && child.type != Mira3D::DATA::kNodeTable;
        if (item) {
            row.table = path_;
            row.node = &child;
            row.kind = Mira3D::DATA::KindText(child.type);
            bool utf16 = false;
            row.value = ItemValueText(child, utf16);
            SetType(row, child);
            row.info = "ext=" + std::to_string(child.extension.subExtensions.size());
            if (IsStringListRecord(child.extension)) row.info += ",list";
            if (utf16) row.info += ",utf16";
            if (!child.children.empty()) row.info += ",children=" + std::to_string(child.children.size());
        }
        if (!child.children.empty()) {
            const size_t before = path_.size();
            if (stack_.size() > 1) path_ += '.';
            path_ += name;
            stack_.push_back({&child, 0, before});
        }
        if (item) {
            row.name = std::move(name);
            return true;
        }
    }
    return false;
}

void ForEachItemRow(const DataAttribute& root, const std::function<void(const ItemRow&)>& emit) {
    ItemRowCursor cursor(root);
    ItemRow row;
    while (cursor.Next(row)) emit(row);
}

std::vector<ItemRow> ItemRows(const DataAttribute& root) {
    std::vector<ItemRow> rows;
    ForEachItemRow(root, [&rows](const ItemRow& row) { rows.push_back(row); });
    return rows;
}

}  // namespace attrtools
