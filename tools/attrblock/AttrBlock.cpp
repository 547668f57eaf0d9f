// The command line: subcommands, their options and their manual text.
#include "AttrBlock.h"

#include "Commands.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <ostream>
#include <sstream>

namespace attrblock {

namespace {

// Error lines stay one line whatever a file name or a parser message holds.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return text;
}

constexpr const char* kCommonNotes = R"(
FILES
  Every FILE may be "-" for standard input; an input longer than 4 GiB, or
  than --max-input SIZE, is refused. Output goes to standard output unless
  -o OUT is given. A regular file OUT, a new one, or the file that a symlink
  OUT leads to, is written whole or not at all (a nameless file beside it,
  then put in its place). A device, a FIFO or /dev/stdout is written
  through.

EXIT STATUS
  0 success, 1 bad or damaged data (also: item not found, an input over the
  size limit, output that broke off while being written), 2 wrong usage or a
  file that cannot be opened or read. Every error is one line on standard
  error naming the file and the byte offset or the JSON location.)";

constexpr const char* kJsonForm = R"(
JSON FORM
  One object per node with the record's fields: guid, name, type, flag,
  byteValue, boolValue, uintValue, ulongValue, intValue, doubleValue,
  stringValue, floatValue, int64Value, guidValue, binaryValue, extension
  (guid, displayName, name, extType, binBlocks, subExtensions) and children.
  A missing field takes its default; an unknown field is an error.
    GUIDs         "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case
    byte blocks   lower-case hex strings, "" when empty
    integers      JSON integers over the field's full range
    type          an integer (a kind word such as "table" or "string" is read)
    doubles and   JSON numbers when finite and not -0.0, otherwise "-0.0",
    floats        "Infinity", "-Infinity", "NaN" (the plain quiet NaN) or the
                  bits of any other NaN as "0x" + 16 (double) / 8 (float) hex
                  digits; the bit form is read for every value
    strings       JSON strings; a string holding a lone surrogate is written
                  as {"utf16": "<hex>"}, four hex digits a UTF-16 code unit)";

struct Command {
    const char* name;
    const char* summary;
    const char* details;
};

std::string Footer(const char* details, bool json = false) {
    return std::string(details) + "\n" + (json ? std::string(kJsonForm) + "\n" : "") + kCommonNotes;
}

void AddOutput(CLI::App* app, std::string& output) {
    app->add_option("-o,--output", output, "Write to OUT (whole or not at all) instead of standard output")
        ->type_name("OUT");
}

}  // namespace

int Run(const std::vector<std::string>& args, Streams& streams) {
    CLI::App app("attrblock - inspect, check, explain, convert and build attribute blocks", "attrblock");
    app.allow_windows_style_options(false);  // "/path" is a file, never an option
    app.require_subcommand(1);
    app.footer(std::string(R"(
DESCRIPTION
  An attribute block is the byte image of one attribute tree. Run
  "attrblock COMMAND --help" for the manual of a command.

EXAMPLES
  attrblock build Pipe.DN=100 Pipe.Material=Steel -o pipe.blk
  attrblock show pipe.blk
  attrblock check damaged.blk
)") + kCommonNotes);

    ShowOptions show;
    FileOptions check, toJson, fromJson;
    ExplainOptions explain;
    BuildOptions build;
    GetOptions get;
    std::function<int()> action;

    Streams run = streams;
    app.add_option("--max-input", run.maxInput,
                   "Refuse an input longer than SIZE bytes (K, M, G: 1024, 1024^2, 1024^3; default and at most 4G)")
        ->type_name("SIZE")
        ->transform(CLI::AsSizeValue(false))
        ->check(CLI::Range(uint64_t{0}, kMaxInput));
    app.fallthrough();

    auto* showCmd = app.add_subcommand("show", "The tree as an indented outline, one line a node");
    showCmd->add_option("FILE", show.file, "Attribute block")->required();
    showCmd->add_flag("--guids", show.guids, "Add the identity GUID of every node and extension");
    AddOutput(showCmd, show.output);
    showCmd->footer(Footer(R"(
DESCRIPTION
  Prints one line a node: its kind in words (root, table, string, int,
  double, bool, byte, uint, ulong, float, int64, guid, bytes, or the number
  of any other kind), its name and its value, indented by depth. A string
  item's value list is decoded and shown as "list [...]"; every attached
  extension is summarised as "[ext: ...]" ("default" for an empty record).
  Names and values are printed as UTF-8.

EXAMPLE
  attrblock show --guids pipe.blk)"));
    showCmd->callback([&] { action = [&] { return Show(show, run); }; });

    auto* checkCmd = app.add_subcommand("check", "Whether a whole node record reads, and where it breaks");
    checkCmd->add_option("FILE", check.file, "Attribute block")->required();
    checkCmd->footer(Footer(R"(
DESCRIPTION
  When a whole node record reads, prints one summary line (nodes, tables,
  items, depth, bytes) and exits 0; bytes behind the root record draw a
  warning but still exit 0. Otherwise exits 1 with one line giving the byte
  offset of the field that could not be read, its path in the tree (for
  example root.children[0].extension.binBlocks[1]) and what was missing.

EXAMPLE
  attrblock check pipe.blk
  head -c 200 pipe.blk | attrblock check -)"));
    checkCmd->callback([&] { action = [&] { return Check(check, run); }; });

    auto* explainCmd = app.add_subcommand("explain", "Annotated byte layout of a block, field by field");
    explainCmd->add_option("FILE", explain.file, "Attribute block")->required();
    explainCmd->add_flag("--full-paths", explain.fullPaths,
                         "Show every field path whole (paths past 160 characters lose their middle otherwise)");
    AddOutput(explainCmd, explain.output);
    explainCmd->footer(Footer(R"(
DESCRIPTION
  A table of every field read: its byte range (decimal, inclusive), its path,
  its bytes in hex (runs over 16 bytes shortened) and its decoded value. A
  path longer than 160 characters shows its first 60 and last 80 with "..."
  between, unless --full-paths is given. On a damaged block the table goes
  up to the break, marks it with "!!" and shows the bytes not read; the
  explanation is written and the exit status is 1.

EXAMPLE
  attrblock explain pipe.blk | less)"));
    explainCmd->callback([&] { action = [&] { return Explain(explain, run); }; });

    auto* toJsonCmd = app.add_subcommand("to-json", "The tree as JSON, lossless");
    toJsonCmd->add_option("FILE", toJson.file, "Attribute block")->required();
    AddOutput(toJsonCmd, toJson.output);
    toJsonCmd->footer(Footer(R"(
DESCRIPTION
  Writes every field of every node and extension, so that from-json gives
  back the same bytes (bytes behind the root record aside, which draw a
  warning).

EXAMPLE
  attrblock to-json pipe.blk -o pipe.json)",
                             true));
    toJsonCmd->callback([&] { action = [&] { return ToJson(toJson, run); }; });

    auto* fromJsonCmd = app.add_subcommand("from-json", "The block of a JSON tree");
    fromJsonCmd->add_option("JSON", fromJson.file, "JSON tree")->required();
    AddOutput(fromJsonCmd, fromJson.output);
    fromJsonCmd->footer(Footer(R"(
DESCRIPTION
  Builds the tree that the JSON describes and writes its attribute block.
  -o OUT is required unless standard output is a pipe or a file. Wrong input
  (a wrong type, a number out of range, a malformed GUID or hex string, an
  unknown field) is an error naming its JSON location, e.g. /children/0/type;
  so is what a block cannot carry: a string holding U+0000, a binaryValue
  other than "".

EXAMPLE
  attrblock from-json pipe.json -o pipe.blk
  attrblock to-json pipe.blk | attrblock from-json - | cmp - pipe.blk)",
                               true));
    fromJsonCmd->callback([&] { action = [&] { return FromJson(fromJson, run); }; });

    auto* buildCmd = app.add_subcommand("build", "A block from dotted path and value pairs");
    buildCmd->add_option("PAIRS", build.pairs, "PATH=VALUE pairs, split at the first '='")->type_name("PATH=VALUE");
    buildCmd->add_option("--pairs", build.pairsFile, "Also read pairs from FILE, one PATH=VALUE a line (UTF-8)")
        ->type_name("FILE");
    buildCmd->add_flag("--flag", build.flag, "Set the flag of every table and item made");
    AddOutput(buildCmd, build.output);
    buildCmd->footer(Footer(R"(
DESCRIPTION
  Builds the tree with SimpleBuildingAttribute: every pair is one string
  item, its path naming tables below the root and, last, the item; tables
  are shared, items never merged, values stored verbatim. Paths of fewer
  than two segments are skipped, with a warning. Pairs from the command
  line come first, then those of --pairs FILE (empty lines skipped, a
  trailing CR dropped).
  -o OUT is required unless standard output is a pipe or a file.

EXAMPLE
  attrblock build Pipe.DN=100 Pipe.Material=Steel Pipe.Flange.Type=PN16 -o pipe.blk
  attrblock build --pairs pipe.pairs --flag -o pipe.blk)"));
    buildCmd->callback([&] { action = [&] { return Build(build, run); }; });

    auto* getCmd = app.add_subcommand("get", "One item's value, read through the visitor");
    getCmd->add_option("FILE", get.file, "Attribute block")->required();
    getCmd->add_option("TABLEPATH", get.tablePath, "Dotted table path below the root")->required();
    getCmd->add_option("ITEM", get.item, "Item name")->required();
    getCmd->add_option("--type", get.type, "Item kind to read (default string)")
        ->check(CLI::IsMember({"string", "int", "double", "bool"}))
        ->type_name("string|int|double|bool");
    AddOutput(getCmd, get.output);
    getCmd->footer(Footer(R"(
DESCRIPTION
  Moves the visitor to the table (SeekToTableFullPath) and reads the first
  item of that name and kind (GetTableItem); prints its value. Exits 1 when
  the table or the item is not found. Items directly below the root cannot
  be read this way.

EXAMPLE
  attrblock get pipe.blk Pipe DN
  attrblock get pipe.blk Pipe.Flange Rating --type int)"));
    getCmd->callback([&] { action = [&] { return Get(get, run); }; });

    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            app.exit(e, streams.out, streams.err);
            return kExitOk;
        }
        streams.err << "attrblock: " << OneLine(e.what()) << " (see attrblock --help)\n";
        return kExitUsage;
    }

    try {
        return action ? action() : kExitUsage;
    } catch (const ToolError& e) {
        streams.err << "attrblock: " << OneLine(e.what()) << '\n';
        return e.exitCode;
    } catch (const std::bad_alloc&) {
        streams.err << "attrblock: out of memory\n";
        return kExitBadData;
    } catch (const std::exception& e) {
        streams.err << "attrblock: " << OneLine(e.what()) << '\n';
        return kExitBadData;
    }
}

}  // namespace attrblock
