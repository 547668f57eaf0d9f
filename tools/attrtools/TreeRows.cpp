/*
 * Flattens an attribute tree into rows, walking it with an explicit stack instead of recursion.
 * ItemRowCursor::Next advances until it meets an item, fills the row's text through ItemValueText
 * and its typed columns through SetType, and returns. The stack and the dotted path hold the
 * position between calls. ForEachItemRow and ItemRows run one cursor to its end.
 */
#include "TreeRows.h"

#include "Encoding.h"

#include <Mira3DAppAttribute/CAttributeBuilder.h>

#include <bit>
#include <cmath>
#include <type_traits>
#include <utility>

namespace attrtools {

using Mira3D::DATA::DataAttribute;

namespace {

void SetType(ItemRow& row, const DataAttribute& node) {
    using Type = ItemRow::Type;
    // The caller may pass the same row again: a number from the previous item must not survive
    // into a text row.
    row.integer = 0;
    row.real = 0;
    row.type = Mira3D::DATA::VisitItemValue(
        node,
        [&row](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_floating_point_v<T>) {
                row.real = v;
                return Type::Real;
            } else if constexpr (std::is_integral_v<T>) {
                row.integer = static_cast<int64_t>(v);
                return Type::Integer;
            } else {
                return Type::Text;
            }
        },
        [] { return Type::None; });
}

}  // namespace

std::string ItemValueText(const DataAttribute& node, bool& utf16) {
    utf16 = false;
    return Mira3D::DATA::VisitItemValue(
        node,
        [&utf16](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // Tested ahead of the integral branch, which would also take bool and write 1 or 0.
            if constexpr (std::is_same_v<T, bool>) {
                return v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, double>) {
                const auto bits = std::bit_cast<uint64_t>(v);
                // Decimal text would lose the sign and payload of such a NaN, so its bits are
                // written: 64 bits make 16 hex digits, a float's 32 make 8.
                if (std::isnan(v) && bits != kDoubleQuietNaN) return HexBits(bits, 16);
                return FormatDouble(v);
            } else if constexpr (std::is_same_v<T, float>) {
                const auto bits = std::bit_cast<uint32_t>(v);
                if (std::isnan(v) && bits != kFloatQuietNaN) return HexBits(bits, 8);
                return FormatFloat(v);
            } else if constexpr (std::is_same_v<T, CString>) {
                if (auto text = TryUtf16ToUtf8(std::u16string_view(v))) return std::move(*text);
                utf16 = true;
                std::string hex;
                AppendUtf16Hex(hex, std::u16string_view(v));
                return hex;
            } else if constexpr (std::is_same_v<T, GUID>) {
                return GuidToString(v);
            } else if constexpr (std::is_integral_v<T>) {
                return std::to_string(v);
            } else {
                return HexEncode(v);
            }
        },
        [] { return std::string(); });
}

ItemRowCursor::ItemRowCursor(const DataAttribute& root) : stack_{{&root, 0, 0}} {}

bool ItemRowCursor::Next(ItemRow& row) {
    while (!stack_.empty()) {
        Level& top = stack_.back();
        if (top.next == top.node->children.size()) {
            // Drops this level's name again: with path "A.B" and pathSize 1, "A" remains.
            path_.resize(top.pathSize);
            stack_.pop_back();
            continue;
        }
        // The index moves on before the push below, which may reallocate the stack and leave top
        // dangling. child stays valid, as it lies in the tree.
        const DataAttribute& child = top.node->children[top.next++];
        std::string name = Utf16ToUtf8(std::u16string_view(child.name));
        const bool item = child.type != Mira3D::DATA::kNodeRoot && child.type != Mira3D::DATA::kNodeTable;
        if (item) {
            // Taken before the path grows, so an item with children is not listed under its own
            // name.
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
            // Goes by depth, not by an empty path, so that a nameless level keeps its dot: "x"
            // below "" gives ".x".
            if (stack_.size() > 1) path_ += '.';
            path_ += name;
            stack_.push_back({&child, 0, before});
        }
        // The children's level is already pushed, so the next call starts with them.
        if (item) {
            row.name = std::move(name);
            return true;
        }
    }
    return false;
}

void ForEachItemRow(const DataAttribute& root, const std::function<void(const ItemRow&)>& emit) {
    ItemRowCursor cursor(root);
    // One row is refilled for every item: emit must copy what it wants to keep.
    ItemRow row;
    while (cursor.Next(row)) emit(row);
}

std::vector<ItemRow> ItemRows(const DataAttribute& root) {
    std::vector<ItemRow> rows;
    ForEachItemRow(root, [&rows](const ItemRow& row) { rows.push_back(row); });
    return rows;
}

}  // namespace attrtools
