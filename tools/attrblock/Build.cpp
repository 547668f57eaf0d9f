/*
 * Makes a block from path=value pairs and writes it out. BuildArguments ties the command line to a
 * BuildOptions, which Build then reads. Build gathers the pairs of the arguments and of the pairs
 * file into one Pairs, through the same split and UTF-16 conversion, and hands them to
 * CAttributeBuilder. The finished tree gets its GUIDs, becomes a block and goes to the output.
 * Malformed pairs stop the run before anything is written, while paths that are too short only
 * leave a warning.
 */
#include "Build.h"

#include "CommandLine.h"
#include "Encoding.h"
#include "FileIo.h"
#include "TreeBlock.h"

#include <Mira3DAppAttribute/CAttributeBuilder.h>
#include <Mira3DAppAttribute/DottedPath.h>

#include <CLI/CLI.hpp>

#include <string_view>

namespace attrblock {

using Mira3D::DATA::DataAttribute;
using Mira3DAppAttribute::CAttributeBuilder;

namespace {

using Pair = std::pair<CString, CString>;

// The pairs to build, and a warning for each that the build skips as
// SimpleBuildingAttribute does: a path needs a table and an item.
struct Pairs {
    std::vector<Pair> pairs;
    std::vector<std::string> warnings;

    // A short path is kept in the list as well as warned about, since the builder does the
    // skipping. The list is therefore not empty even when it holds nothing but such pairs, and
    // Build goes on to write a block.
    void Add(CString path, CString value, const std::string& where) {
        std::vector<CString> segments;
        Mira3DAppAttribute::SplitPathSegments(path, segments);
        // Pipe.DN has two segments and passes; Pipe alone has one and is warned about.
        if (segments.size() < 2)
            warnings.push_back(where + ": warning: the path names no table and item; the pair is ignored");
        pairs.emplace_back(std::move(path), std::move(value));
    }
};

// path=value, split at the first '='.
bool SplitPair(std::string_view text, std::string_view& path, std::string_view& value) {
    // Later signs stay in the value: A=b=c gives A and b=c. An empty path or value is accepted
    // here. Both results are views into text, so text must outlive them, and they are left
    // untouched on false.
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) return false;
    path = text.substr(0, eq);
    value = text.substr(eq + 1);
    return true;
}

void ReadPairsFile(const std::string& file, Streams& streams, Pairs& pairs) {
    // The views below point into these bytes, which must stay alive for the whole loop.
    const Bytes bytes = ReadInput(file, streams);
    const std::string_view text = Chars(bytes);
    size_t lineNo = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The last line may lack its LF; at then becomes size + 1, which ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        // Counted before empty lines are skipped, so that messages give the line's real place in
        // the file.
        ++lineNo;
        const std::string where = DisplayName(file) + ": line " + std::to_string(lineNo);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        std::string_view path, value;
        // A bad line in the file counts as bad data, a bad argument in Build as wrong usage.
        if (!SplitPair(line, path, value)) throw ToolError(kExitBadData, where + ": expected path=value");
        pairs.Add(Utf16Arg(path, where, kExitBadData), Utf16Arg(value, where, kExitBadData), where);
    }
}

attrtools::Manual BuildManual() {
    return {
        .description = R"(  Builds the tree with SimpleBuildingAttribute: every pair is one string
  item, its path naming tables below the root and, last, the item; tables
  are shared, items never merged, values stored verbatim. Paths of fewer
  than two segments are skipped, with a warning. Pairs from the command
  line come first, then those of --pairs FILE (empty lines skipped, a
  trailing CR dropped).
  -o OUT is required unless standard output is a pipe or a file.

  Every node gets a new random GUID, so two runs give different bytes.
  --guid-seed N (0 to 2^64-1) draws them, depth first, from a generator of
  the tool seeded with N instead: the same pairs and N give the same bytes.
  Such identities are reproducible, not unique: other seeds and other tools
  may give the same ones.)",
        .examples = R"(  attrblock build Pipe.DN=100 Pipe.Material=Steel Pipe.Flange.Type=PN16 -o pipe.blk
  attrblock build --pairs pipe.pairs --flag -o pipe.blk
  attrblock build --guid-seed 42 Pipe.DN=100 -o pipe.blk   # the same bytes every run)",
        .notes = {kFilesNotes},
        .exitStatus = kExitStatusText,
    };
}

}  // namespace

void BuildArguments(CLI::App& app, BuildOptions& options) {
    app.add_option("PAIRS", options.pairs, "PATH=VALUE pairs, split at the first '='")->type_name("PATH=VALUE");
    app.add_option("--pairs", options.pairsFile, "Also read pairs from FILE, one PATH=VALUE a line (UTF-8)")
        ->type_name("FILE");
    app.add_flag("--flag", options.flag, "Set the flag of every table and item made");
    AddGuidSeed(app, options.guidSeed,
                "Draw every node's GUID from seed N: the same pairs give the same bytes (default: random)");
    AddOutput(app, options.output);
    SetManual(app, BuildManual());
}

int Build(const BuildOptions& options, Streams& streams) {
    // Refused first, before a pairs file is read.
    RefuseTerminal(options.output, streams, "build");
    Pairs pairs;
    for (const auto& arg : options.pairs) {
        std::string_view path, value;
        const std::string where = "build: \"" + arg + "\"";
        if (!SplitPair(arg, path, value)) throw ToolError(kExitUsage, where + " is not PATH=VALUE");
        pairs.Add(Utf16Arg(path, where, kExitUsage), Utf16Arg(value, where, kExitUsage), where);
    }
    if (!options.pairsFile.empty()) ReadPairsFile(options.pairsFile, streams, pairs);
    if (pairs.pairs.empty()) throw ToolError(kExitUsage, "build: no PATH=VALUE pairs given");
    DataAttribute root;
    // Only the list of pairs is moved from; the warnings beside it are still needed below.
    CAttributeBuilder::SimpleBuildingAttribute(root, std::move(pairs.pairs), options.flag);
    // The GUIDs have to be settled before Block turns the tree into bytes.
    SeedGuids(root, options.guidSeed, 0, false);
    WriteOutput(options.output, Chars(Block(root, "build")), streams);
    // Reported once the output is written, so a failed write shows its error alone. Warnings do
    // not change the exit status.
    for (const auto& warning : pairs.warnings) Report(streams.err, warning);
    return kExitOk;
}

}  // namespace attrblock
