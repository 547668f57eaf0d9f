// check: what the module's own reader finds in a block, and where it breaks off.
#include "Check.h"

#include "BlockReport.h"
#include "CommandLine.h"
#include "FileIo.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <ostream>

namespace attrblock {

using Mira3D::DATA::DataAttribute;

namespace {

// Totals for one tree. The root adds to nodes but to neither tables nor items, so after Count
// nodes equals tables + items + 1.
struct TreeStats {
    uint64_t nodes = 0;
    uint64_t tables = 0;
    uint64_t items = 0;
    uint64_t depth = 0;
};

// Tables and items as the visitor counts them: among children, kind 1 is a
// table and every other kind an item.
void Count(const DataAttribute& node, uint64_t level, TreeStats& stats) {
    ++stats.nodes;
    // The caller starts level at 1 for the root, so a lone root has depth 1. A root holding one
    // table with one item gives 3 nodes, 1 table, 1 item and depth 3.
    stats.depth = std::max(stats.depth, level);
    for (const auto& child : node.children) {
        if (child.type == Mira3D::DATA::kNodeTable)
            ++stats.tables;
        else
            ++stats.items;
        Count(child, level + 1, stats);
    }
}

// The report of one block into text; ToolError when it is damaged.
int CheckOne(const std::string& file, bool strict, Streams& own, std::string& text) {
    const Bytes block = ReadInput(file, own);
    DataAttribute tree;
    // It must exist before the read, because InspectBlock takes it as an observer; its warnings
    // are used only once the block is known to be whole.
    NarrowFieldCheck narrow(block);
    const Inspection inspection = InspectBlock(block, tree, &narrow);
    // This throws before anything is appended to text, so a block that does not read leaves no
    // half-made summary.
    if (!inspection.whole)
        throw ToolError(kExitBadData, DisplayName(file) + ": " + DamageText(block, inspection.failure));
    const uint64_t consumed = inspection.consumed;
    TreeStats stats;
    Count(tree, 1, stats);
    const std::string name = DisplayName(file);
    for (const auto& warning : narrow.Warnings()) text += OneLine(name + ": warning: " + warning) + "\n";
    const size_t warnings = narrow.Warnings().size();
    // No warnings print as "ok", one as "read, 1 warning", two as "read, 2 warnings". Warnings
    // alone do not change the exit status.
    text += OneLine(name) + ": " +
            (warnings ? "read, " + std::to_string(warnings) + " warning" + (warnings == 1 ? "" : "s") : "ok") + ": " +
            std::to_string(stats.nodes) + " nodes, " + std::to_string(stats.tables) + " tables, " +
            std::to_string(stats.items) + " items, depth " + std::to_string(stats.depth) + ", " +
            std::to_string(consumed) + " bytes\n";
    // consumed is also the offset of the first byte behind the root record: a block of 120 bytes
    // with 100 consumed reports 20 bytes from byte 100. The comparison keeps the unsigned
    // subtraction from wrapping.
    if (strict && consumed < block.size())
        throw ToolError(kExitBadData, name + ": " + std::to_string(block.size() - consumed) +
                                          " bytes behind the root record (from byte " + std::to_string(consumed) +
                                          "), which --strict refuses");
    WarnTrailing(block, consumed, file, own);
    return kExitOk;
}

// The designated initializers have to follow the order in which Manual declares its fields, or
// this does not compile.
attrtools::Manual CheckManual() {
    return {
        .description = R"(  When a whole node record reads, prints one summary line (nodes, tables,
  items, depth, bytes) and exits 0; bytes behind the root record draw a
  warning but still exit 0. Otherwise exits 1 with one line giving the byte
  offset of the field that could not be read, its path in the tree (for
  example root.children[0].extension.binBlocks[1]) and what was missing.
  With --strict, bytes behind the root record are damage: exit 1 and one
  line saying how many and from where. The default warns only, since a
  host may keep data of its own behind a block; the Python module's read()
  refuses them unless allow_trailing=True, as a program reading one block
  means the whole buffer.
  With many blocks, a damaged one gives the line "FILE: damaged: byte ..."
  on standard output, among the others.)",
        .examples = R"(  attrblock check pipe.blk
  head -c 200 pipe.blk | attrblock check -
  find models -name '*.blk' | attrblock check --files-from - -j 8)",
        .notes = {kManyBlocksNotes, kFilesNotes},
        .exitStatus = kExitStatusText,
    };
}

}  // namespace

// The options are bound by reference, so they must outlive the parse. AddBatch also takes the
// app's callback; setting another on this app would replace it and lose the check for a missing
// input.
void CheckArguments(CLI::App& app, CheckOptions& options) {
    AddBatch(app, options.batch, &options.file);
    app.add_flag("--strict", options.strict, "Bytes behind the root record are damage (exit 1), not a warning");
    AddOutput(app, options.output);
    SetManual(app, CheckManual());
}

int Check(const CheckOptions& options, Streams& streams) {
    const bool many = !options.batch.Single();
    EachInput each;
    each.work = [&](const std::string& file, Streams& own, std::string& text) {
        // Of many blocks, a damaged one is a finding of the report: its line
        // goes with the others.
        try {
            return CheckOne(file, options.strict, own, text);
        } catch (const ToolError& e) {
            // Only bad data among many blocks becomes a report line. A single input's damage, and
            // any other status such as a usage error, goes on to the caller.
            if (e.exitCode != kExitBadData || !many) throw;
            // CheckOne's messages already begin with the file name, so it is cut off before
            // "damaged: " goes in: "a.blk: byte 12 ..." becomes "a.blk: damaged: byte 12 ...".
            // rfind with position 0 matches at the start only, so a name later in the message
            // stays.
            const std::string prefix = DisplayName(file) + ": ";
            const std::string what = e.what();
            own.out << OneLine(prefix + "damaged: " + (what.rfind(prefix, 0) == 0 ? what.substr(prefix.size()) : what))
                    << "\n";
            // The status still reports the damage although nothing is thrown. Both returns of the
            // lambda must deduce the same type, hence the explicit int.
            return int{kExitBadData};
        }
    };
    return RunEach(options.batch, options.output, streams, each);
}

}  // namespace attrblock
