// check and explain: what the module's own reader finds in a block, field by
// field, and where it breaks off.
#include "Commands.h"

#include "BlockReport.h"
#include "Encoding.h"

#include <Mira3DAppAttribute/BlockDiagnostics.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace attrblock {

using Mira3D::DATA::DataAttribute;
using Mira3DAppAttribute::BlockFieldKind;
using Mira3DAppAttribute::BlockReadFailure;

namespace {

// Totals for one tree. The root adds to nodes but to neither tables nor items, so nodes equals
// tables + items + 1 once Count has run from the root.
struct TreeStats {
    uint64_t nodes = 0;
    uint64_t tables = 0;
    uint64_t items = 0;
    uint64_t depth = 0;
};

// Tables and items as the visitor counts them: among children, kind 1 is a
// table and every other kind an item.
void Count(const DataAttribute& node, uint64_t level, TreeStats& stats) {
    // The caller passes level 1 for the root. A root holding one table with two items gives nodes
    // 4, tables 1, items 2, depth 3.
    ++stats.nodes;
    stats.depth = std::max(stats.depth, level);
    for (const auto& child : node.children) {
        if (child.type == Mira3D::DATA::kNodeTable)
            ++stats.tables;
        else
            ++stats.items;
        // Recursion goes as deep as the tree is nested, one stack frame a level.
        Count(child, level + 1, stats);
    }
}

// Hex of bytes [begin, end), long runs shortened to their ends.
std::string HexRun(const Bytes& block, uint64_t begin, uint64_t end) {
    // Up to 16 bytes are shown in full. A longer run gives its first 12 and last 2, so 40 bytes
    // read as twelve pairs, "..", two pairs and "(40 bytes)". The subtraction is unsigned, so
    // begin must not exceed end; an empty run gives an empty string.
    constexpr uint64_t kShown = 16;
    const auto hex = [&](uint64_t from, uint64_t to) {
        std::string out;
        for (uint64_t i = from; i < to; ++i) {
            if (!out.empty()) out += ' ';
            out += attrtools::HexEncode(&block[i], 1);
        }
        return out;
    };
    if (end - begin <= kShown) return hex(begin, end);
    return hex(begin, begin + 12) + " .. " + hex(end - 2, end) + " (" + std::to_string(end - begin) + " bytes)";
}

// Reads a little-endian T at any offset, aligned or not, since it copies bytes instead of casting
// the pointer; on a big-endian host the copy is reversed first. Nothing here checks bounds: the
// caller must know that sizeof(T) bytes exist at that offset, as Decode does by testing the
// field's size.
template <class T>
T Little(const Bytes& block, uint64_t at) {
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &block[at], sizeof(T));
    if constexpr (std::endian::native == std::endian::big) std::reverse(raw, raw + sizeof(T));
    T value;
    std::memcpy(&value, raw, sizeof(T));
    return value;
}

// Turns a field's bytes into the text of the value column. Each fixed-width kind is decoded only
// when the field has exactly that width; otherwise its case breaks out of the switch and the value
// stays empty. The field must lie within the block, which Explain checks before calling.
std::string Decode(const Bytes& block, const BlockField& f) {
    const uint64_t size = f.end - f.begin;
    const auto fits = [&](uint64_t width) { return size == width; };
    switch (f.kind) {
        case BlockFieldKind::Guid: {
            if (!fits(16)) break;
            GUID g;
            // The first three GUID members are little-endian integers, while the last eight bytes
            // are copied in stored order.
            g.Data1 = Little<uint32_t>(block, f.begin);
            g.Data2 = Little<uint16_t>(block, f.begin + 4);
            g.Data3 = Little<uint16_t>(block, f.begin + 6);
            std::memcpy(g.Data4, &block[f.begin + 8], 8);
            return attrtools::GuidToString(g);
        }
        case BlockFieldKind::String: {
            // A string field starts with a flag byte and a four-byte length, with the payload from
            // offset 5. The L shown is the stored length, not a count of the characters decoded.
            if (size < 5) break;
            const unsigned flag = block[f.begin];
            const uint32_t length = Little<uint32_t>(block, f.begin + 1);
            if (flag != 1) return "narrow text (flag " + std::to_string(flag) + "), L " + std::to_string(length);
            // Code units stored last first, up to the first NUL.
            std::u16string units;
            // The bound i + 1 < f.end leaves out an odd last byte rather than reading past the
            // field.
            for (uint64_t i = f.begin + 5; i + 1 < f.end; i += 2) {
                const auto u = static_cast<char16_t>(block[i] | (block[i + 1] << 8));
                if (u == 0) break;
                units += u;
            }
            // Payload 42 00 41 00 gives the units B, A and so the text "AB". Reversing must come
            // before the UTF-8 conversion, because surrogate pairs are stored backwards too.
            std::reverse(units.begin(), units.end());
            std::string text = attrtools::Utf16ToUtf8Lossy(units);
            std::string shown;
            // A line feed or tab in the text would break the table's rows. The unsigned cast keeps
            // bytes of multi-byte UTF-8 characters, from 0x80 up, from counting as below 0x20.
            for (char c : text) shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
            return "\"" + shown + "\" (L " + std::to_string(length) + ")";
        }
        case BlockFieldKind::Int32:
            if (fits(4)) return std::to_string(Little<int32_t>(block, f.begin));
            break;
        case BlockFieldKind::UInt32:
            if (fits(4)) return std::to_string(Little<uint32_t>(block, f.begin));
            break;
        case BlockFieldKind::Count:
            if (fits(4)) return "count " + std::to_string(Little<uint32_t>(block, f.begin));
            break;
        case BlockFieldKind::Length:
            if (fits(4)) return "length " + std::to_string(Little<uint32_t>(block, f.begin));
            break;
        case BlockFieldKind::Bool:
            if (fits(1)) {
                const unsigned b = block[f.begin];
                return b == 0 ? "false" : b == 1 ? "true" : std::to_string(b) + " (read as true)";
            }
            break;
        case BlockFieldKind::Byte:
            if (fits(1)) return std::to_string(block[f.begin]);
            break;
        case BlockFieldKind::Double:
            // Floating-point values go through an integer of the same width, so Little settles the
            // byte order before the bits are reinterpreted.
            if (fits(8)) return attrtools::FormatDouble(std::bit_cast<double>(Little<uint64_t>(block, f.begin)));
            break;
        case BlockFieldKind::Float:
            if (fits(4)) return attrtools::FormatFloat(std::bit_cast<float>(Little<uint32_t>(block, f.begin)));
            break;
        case BlockFieldKind::Int64:
            if (fits(8)) return std::to_string(Little<int64_t>(block, f.begin));
            break;
        case BlockFieldKind::Bytes:
            return std::to_string(size) + " bytes";
    }
    return "";
}

// Takes a half-open range and prints it with an inclusive end: [4, 8) gives "4-7". An empty range
// gives just its start, which also avoids computing end - 1 when end is 0.
std::string Range(uint64_t begin, uint64_t end) {
    if (end <= begin) return std::to_string(begin);
    return std::to_string(begin) + "-" + std::to_string(end - 1);
}

// Widths count bytes, not characters. Text already at the width or beyond is returned uncut.
std::string Pad(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// One line of explain's table, with each cell already formatted as text.
struct Row {
    std::string range;
    std::string path;
    std::string hex;
    std::string value;
};

// Works in two passes, since a column's width is known only after every row has been measured. The
// value column comes last and is not padded.
std::string Table(const std::vector<Row>& rows) {
    size_t rangeWidth = 5, pathWidth = 4, hexWidth = 5;
    for (const auto& r : rows) {
        rangeWidth = std::max(rangeWidth, r.range.size());
        pathWidth = std::max(pathWidth, r.path.size());
        hexWidth = std::max(hexWidth, r.hex.size());
    }
    std::string out =
        Pad("bytes", rangeWidth) + "  " + Pad("field", pathWidth) + "  " + Pad("hex", hexWidth) + "  value\n";
    for (const auto& r : rows) {
        // An empty value would leave the padding of the columns before it at the end of the line,
        // so trailing spaces are trimmed.
        std::string line =
            Pad(r.range, rangeWidth) + "  " + Pad(r.path, pathWidth) + "  " + Pad(r.hex, hexWidth) + "  " + r.value;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + '\n';
    }
    return out;
}

}  // namespace

// Damage throws before anything is written, so the "ok" line appears only for a block whose node
// record reads whole. Bytes behind that record do not make the check fail; they are left to
// WarnTrailing.
int Check(const FileOptions& options, Streams& streams) {
    const Bytes block = ReadInput(options.file, streams);
    DataAttribute tree;
    const Inspection inspection = InspectBlock(block, tree, false);
    if (!inspection.whole)
        throw ToolError(kExitBadData, DisplayName(options.file) + ": " + FailureText(inspection.failure));
    const uint64_t consumed = inspection.consumed;
    TreeStats stats;
    Count(tree, 1, stats);
    std::string line = DisplayName(options.file) + ": ok: " + std::to_string(stats.nodes) + " nodes, " +
                       std::to_string(stats.tables) + " tables, " + std::to_string(stats.items) + " items, depth " +
                       std::to_string(stats.depth) + ", " + std::to_string(consumed) + " bytes\n";
    WriteOutput(options.output, line, streams);
    WarnTrailing(block, consumed, options.file, streams);
    return kExitOk;
}

// Unlike check, a damaged block still gets its table: the text is written first and the error
// thrown afterwards, so the reader sees the fields up to the break as well as the failing exit
// status.
int Explain(const FileOptions& options, Streams& streams) {
    const Bytes block = ReadInput(options.file, streams);
    DataAttribute tree;
    const Inspection inspection = InspectBlock(block, tree, true);
    const bool whole = inspection.whole;
    const uint64_t consumed = inspection.consumed;
    const BlockReadFailure& failure = inspection.failure;

    std::vector<Row> rows;
    rows.reserve(inspection.fields.size() + 2);
    for (const auto& f : inspection.fields) {
        // HexRun and Decode index the block without checks, and a reversed range would wrap their
        // unsigned sizes.
        if (f.end > block.size() || f.begin > f.end) continue;  // never from a sound reader
        rows.push_back({Range(f.begin, f.end), f.path, HexRun(block, f.begin, f.end), Decode(block, f)});
    }
    // Clamped so that the "<not read>" row never starts beyond the block; a failure right at the
    // end gives an empty run there.
    const uint64_t stop = whole ? consumed : std::min<uint64_t>(failure.offset, block.size());
    std::string text = DisplayName(options.file) + ": " + std::to_string(block.size()) + " bytes\n";
    if (!whole) {
        rows.push_back(
            {Range(stop, block.size()), "<not read>", HexRun(block, stop, block.size()), "!! " + FailureText(failure)});
    } else if (consumed < block.size()) {
        // A block of 120 bytes whose root record takes 100 gets a last row for 100-119.
        rows.push_back({Range(consumed, block.size()), "<behind the root record>",
                        HexRun(block, consumed, block.size()), "ignored by readers"});
    }
    text += Table(rows);
    text += whole ? "whole node record, " + std::to_string(consumed) + " bytes\n"
                  : "!! broken off at " + FailureText(failure) + "\n";
    WriteOutput(options.output, text, streams);
    if (!whole) throw ToolError(kExitBadData, DisplayName(options.file) + ": " + FailureText(failure));
    WarnTrailing(block, consumed, options.file, streams);
    return kExitOk;
}

}  // namespace attrblock
