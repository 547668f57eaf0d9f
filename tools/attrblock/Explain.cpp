// explain: every field the module's own reader takes from a block, and
// where it breaks off.
#include "Explain.h"

#include "BlockReport.h"
#include "CommandLine.h"
#include "Encoding.h"
#include "FileIo.h"

#include <Mira3DAppAttribute/BlockDiagnostics.h>
#include <Mira3DAppAttribute/RecordLayout.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <bit>
#include <cstring>

namespace attrblock {

using Mira3D::DATA::DataAttribute;
using Mira3DAppAttribute::BlockFieldKind;
using Mira3DAppAttribute::BlockReadFailure;

namespace {

// Hex of bytes [begin, end), long runs shortened to their ends.
std::string HexRun(const Bytes& block, uint64_t begin, uint64_t end) {
    // Must stay at 14 or more, the 12 leading and 2 trailing bytes shown of a long run, or the two
    // ends would overlap. A run of 20 bytes shows its first 12, its last 2 and "(20 bytes)".
    constexpr uint64_t kShown = 16;
    const auto hex = [&](uint64_t from, uint64_t to) {
        std::string out;
        for (uint64_t i = from; i < to; ++i) {
            if (!out.empty()) out += ' ';
            out += attrtools::HexEncode(&block[i], 1);
        }
        return out;
    };
    // Needs begin <= end <= block.size(): the subtraction is unsigned and the bytes are read
    // unchecked. An empty range gives an empty string.
    if (end - begin <= kShown) return hex(begin, end);
    return hex(begin, begin + 12) + " .. " + hex(end - 2, end) + " (" + std::to_string(end - begin) + " bytes)";
}

// Reads a little-endian value on any host. Going through memcpy allows any alignment, which
// matters as fields lie at arbitrary offsets. The caller must have checked that sizeof(T) bytes
// are there.
template <class T>
T Little(const Bytes& block, uint64_t at) {
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &block[at], sizeof(T));
    if constexpr (std::endian::native == std::endian::big) std::reverse(raw, raw + sizeof(T));
    T value;
    std::memcpy(&value, raw, sizeof(T));
    return value;
}

// Gives the text of the value column. A fixed-width field cut off by the end of the block breaks
// out of the switch and yields an empty text, so the row still shows its range and bytes.
std::string Decode(const Bytes& block, const Mira3DAppAttribute::BlockFieldEvent& f) {
    const uint64_t size = f.end - f.begin;
    // A fixed-width field is decoded only when it lies whole in the block.
    const bool whole = size == Mira3DAppAttribute::layout::FieldBytes(f.kind);
    switch (f.kind) {
        case BlockFieldKind::Guid: {
            if (!whole) break;
            GUID g;
            // The first three parts are little-endian numbers, the last eight bytes are taken in
            // stored order.
            g.Data1 = Little<uint32_t>(block, f.begin);
            g.Data2 = Little<uint16_t>(block, f.begin + 4);
            g.Data3 = Little<uint16_t>(block, f.begin + 6);
            std::memcpy(g.Data4, &block[f.begin + 8], 8);
            return attrtools::GuidToString(g);
        }
        case BlockFieldKind::String: {
            constexpr uint64_t kHead = Mira3DAppAttribute::layout::kStringHeadBytes;
            // Without the whole head there is neither a flag nor a length to read.
            if (size < kHead) break;
            const unsigned flag = block[f.begin];
            const uint32_t length = Little<uint32_t>(block, f.begin + 1);
            // Only flag 1 is decoded as UTF-16 here; for other flags the flag and the stored
            // length are shown instead of the text.
            if (flag != 1) return "narrow text (flag " + std::to_string(flag) + "), L " + std::to_string(length);
            // Code units stored last first, up to the first NUL.
            std::u16string units;
            // The bound i + 1 < f.end leaves out an odd last byte instead of reading past the
            // field.
            for (uint64_t i = f.begin + kHead; i + 1 < f.end; i += 2) {
                // The bytes within a unit are low first, though the units run backwards: 42 00 41
                // 00 is read as B, A and reversed to "AB".
                const auto u = static_cast<char16_t>(block[i] | (block[i + 1] << 8));
                if (u == 0) break;
                units += u;
            }
            std::reverse(units.begin(), units.end());
            std::string text = attrtools::Utf16ToUtf8(units);
            std::string shown;
            // Control characters would break the table, a newline above all. The cast matters
            // where char is signed: without it the bytes of non-ASCII UTF-8 would be negative and
            // turn into '?' as well.
            for (char c : text) shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
            // L is the length as stored in the block, not the number of characters shown, so the
            // two can be compared by eye.
            return "\"" + shown + "\" (L " + std::to_string(length) + ")";
        }
        case BlockFieldKind::Int32:
            if (whole) return std::to_string(Little<int32_t>(block, f.begin));
            break;
        case BlockFieldKind::UInt32:
            if (whole) return std::to_string(Little<uint32_t>(block, f.begin));
            break;
        case BlockFieldKind::Count:
            if (whole) return "count " + std::to_string(Little<uint32_t>(block, f.begin));
            break;
        case BlockFieldKind::Length:
            if (whole) return "length " + std::to_string(Little<uint32_t>(block, f.begin));
            break;
        case BlockFieldKind::Bool:
            if (whole) {
                const unsigned b = block[f.begin];
                // Values other than 0 and 1 are shown as they are stored, together with how they
                // are read.
                return b == 0 ? "false" : b == 1 ? "true" : std::to_string(b) + " (read as true)";
            }
            break;
        case BlockFieldKind::Byte:
            if (whole) return std::to_string(block[f.begin]);
            break;
        case BlockFieldKind::Double:
            if (whole) return attrtools::FormatDouble(std::bit_cast<double>(Little<uint64_t>(block, f.begin)));
            break;
        case BlockFieldKind::Float:
            if (whole) return attrtools::FormatFloat(std::bit_cast<float>(Little<uint32_t>(block, f.begin)));
            break;
        case BlockFieldKind::Int64:
            if (whole) return std::to_string(Little<int64_t>(block, f.begin));
            break;
        case BlockFieldKind::Bytes:
            // Has no fixed width to be checked against, so the size of the range itself is the
            // value.
            return std::to_string(size) + " bytes";
    }
    return "";
}

// Takes a half-open range and prints it inclusive: 10 to 14 becomes "10-13". An empty range prints
// just its position, which also avoids computing end - 1 for an end of 0.
std::string Range(uint64_t begin, uint64_t end) {
    if (end <= begin) return std::to_string(begin);
    return std::to_string(begin) + "-" + std::to_string(end - 1);
}

// Lower limits for the widths, raised by Row while measuring and only read while writing. One
// instance is shared by both RowWriters.
struct Columns {
    size_t range = 5;
    size_t path = 4;
    size_t hex = 5;
};

// The table of fields, one row as each field is read: a first reading with
// measure set finds the column widths, a second one writes the rows, so that
// no more than a row is held at a time.
class RowWriter final : public Mira3DAppAttribute::BlockReadObserver {
public:
    // A null out selects measuring. block and columns are kept by reference and must outlive the
    // writer.
    RowWriter(const Bytes& block, bool fullPaths, Columns& columns, Output* out)
        : block_(block), fullPaths_(fullPaths), columns_(columns), out_(out) {}

    void OnField(const Mira3DAppAttribute::BlockFieldEvent& f) override {
        if (f.end > block_.size() || f.begin > f.end) return;  // never from a sound reader
        // The value is handed over as a callable, so nothing is decoded during the measuring pass;
        // it is the last column and needs no width.
        Row(Range(f.begin, f.end), fullPaths_ ? std::string(f.path) : ShortPath(f.path), HexRun(block_, f.begin, f.end),
            [&] { return Decode(block_, f); });
    }

    template <class Value>
    void Row(const std::string& range, const std::string& path, const std::string& hex, const Value& value) {
        // Both passes go through this one function with the same texts, which is what guarantees
        // that each cell fits its column later.
        if (!out_) {
            columns_.range = std::max(columns_.range, range.size());
            columns_.path = std::max(columns_.path, path.size());
            columns_.hex = std::max(columns_.hex, hex.size());
            return;
        }
        // The buffer is a member so that its memory is reused from row to row.
        line_.clear();
        Cell(range, columns_.range);
        Cell(path, columns_.path);
        Cell(hex, columns_.hex);
        line_ += value();
        while (!line_.empty() && line_.back() == ' ') line_.pop_back();
        line_ += '\n';
        out_->Write(line_);
    }

    void Heading() {
        Row("bytes", "field", "hex", [] { return "value"; });
    }

private:
    void Cell(const std::string& text, size_t width) {
        line_ += text;
        // The subtraction is unsigned, so text must not be longer than width. A row written
        // without having been measured would ask for an enormous padding.
        line_.append(width - text.size() + 2, ' ');
    }

    const Bytes& block_;
    bool fullPaths_;
    Columns& columns_;
    Output* out_;
    std::string line_;
};

// The 16 bytes named in the text are kShown in HexRun; change them together.
attrtools::Manual ExplainManual() {
    return {
        .description = R"(  A table of every field read: its byte range (decimal, inclusive), its path,
  its bytes in hex (runs over 16 bytes shortened) and its decoded value. A
  path longer than 160 characters shows its first 60 and last 80 with "..."
  between, unless --full-paths is given. On a damaged block the table goes
  up to the break, marks it with "!!" and shows the bytes not read; the
  explanation is written and the exit status is 1.)",
        .examples = R"(  attrblock explain pipe.blk | less)",
        .notes = {kFilesNotes},
        .exitStatus = kExitStatusText,
    };
}

}  // namespace

void ExplainArguments(CLI::App& app, ExplainOptions& options) {
    app.add_option("FILE", options.file, "Attribute block")->required();
    app.add_flag("--full-paths", options.fullPaths,
                 "Show every field path whole (paths past 160 characters lose their middle otherwise)");
    AddOutput(app, options.output);
    SetManual(app, ExplainManual());
}

int Explain(const ExplainOptions& options, Streams& streams) {
    const Bytes block = ReadInput(options.file, streams);
    Columns columns;
    // Filled by the first reading and used by tail in both passes, so that the closing row is
    // measured exactly as it is written.
    Inspection inspection;
    // The rows behind the last field read, after either reading.
    const auto tail = [&](RowWriter& rows) {
        const BlockReadFailure& failure = inspection.failure;
        // A failure can be reported behind the end of the block. Clamped, the range is then empty
        // and shows as a single position with no hex.
        const uint64_t stop = std::min<uint64_t>(failure.offset, block.size());
        const auto text = [&] { return "!! " + FailureText(failure); };
        // At most one closing row is added: the unread rest of a damaged block, or the bytes
        // behind a whole record. A block used to its last byte gets none.
        if (!inspection.whole)
            rows.Row(Range(stop, block.size()), "<not read>", HexRun(block, stop, block.size()), text);
        else if (inspection.consumed < block.size())
            rows.Row(Range(inspection.consumed, block.size()), "<behind the root record>",
                     HexRun(block, inspection.consumed, block.size()), [] { return "ignored by readers"; });
    };
    {
        // Needed by the reader but not looked at. The scope frees it before the second reading, so
        // two trees are not held at once.
        DataAttribute tree;
        RowWriter measure(block, options.fullPaths, columns, nullptr);
        // The heading has to be measured too, since "field" is longer than the starting width of
        // its column.
        measure.Heading();
        inspection = InspectBlock(block, tree, &measure);
        tail(measure);
    }
    // Made after the first reading, when the widths are final.
    Output out(options.output, streams);
    out.Write(DisplayName(options.file) + ": " + std::to_string(block.size()) + " bytes\n");
    RowWriter rows(block, options.fullPaths, columns, &out);
    rows.Heading();
    {
        DataAttribute tree;
        // The result is dropped because the same block gives the same one as before. This reading
        // is done for the rows it sends to the observer.
        InspectBlock(block, tree, &rows);
    }
    tail(rows);
    out.Write(inspection.whole ? "whole node record, " + std::to_string(inspection.consumed) + " bytes\n"
                               : "!! broken off at " + FailureText(inspection.failure) + "\n");
    // Comes before the throw below, so a damaged block still leaves its full explanation behind,
    // and the exit status tells of the damage.
    out.Commit();
    if (!inspection.whole)
        throw ToolError(kExitBadData, DisplayName(options.file) + ": " + DamageText(block, inspection.failure));
    // Reached for a whole record only, as consumed has no use here after a break.
    WarnTrailing(block, inspection.consumed, options.file, streams);
    return kExitOk;
}

}  // namespace attrblock
