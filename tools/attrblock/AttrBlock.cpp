// The command line: subcommands, their options and their manual text.
#include "AttrBlock.h"

#include "Commands.h"

#include <Mira3DAppAttribute/AnsiCodePage.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <ostream>
#include <sstream>

namespace attrblock {

std::string OneLine(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return text;
}

namespace {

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
                  as {"utf16": "<hex>"}, four hex digits a UTF-16 code unit
    integers as   also read for every integer field: "-12" (what
    strings       --int64-as-string writes)
    stringList    in an extension, read in place of binBlocks: an array of
                  strings, encoded as the one block of a string value list)";

struct Command {
    const char* name;
    const char* summary;
    const char* details;
};

std::string Footer(const std::string& details, bool json = false) {
    return details + "\n" + (json ? std::string(kJsonForm) + "\n" : "") + kCommonNotes;
}

constexpr const char* kBatchNotes = R"(
MANY BLOCKS
  Given several FILEs, -r DIR or --files-from LIST, every block is read in
  one process on -j N threads (default: one a core); the results come in
  input order, each tagged with its file, then a summary line on standard
  error ("998 ok, 2 damaged"). The exit status is 1 when any block was
  damaged, 2 when any file could not be read. On a terminal, a progress line
  (count, rate, time left) is drawn on standard error while the work runs
  past a second.)";

void AddBatch(CLI::App* app, BatchOptions& batch) {
    app->add_option("FILE", batch.files, "Attribute blocks (directories with -r)");
    app->add_flag("-r,--recursive", batch.recursive, "Read every regular file below each directory FILE, by name");
    app->add_option("--files-from", batch.filesFrom, "Also read the files named in LIST, one a line (- for stdin)")
        ->type_name("LIST");
    app->add_option("-j,--jobs", batch.jobs, "Threads to use (default: one a core)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));
}

// The single-file name, or a usage error when no input is given at all.
void RequireInput(const BatchOptions& batch, std::string& file) {
    if (batch.files.empty() && batch.filesFrom.empty()) throw CLI::RequiredError("FILE");
    if (batch.Single()) file = batch.files.front();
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

NARROW TEXT
  String fields of a block are UTF-16, but a host may write narrow text in
  its ANSI code page. --ansi-codepage CP (before or after the command) reads
  them in Windows code page CP: 936 (Chinese GBK), 54936 (GB18030), 932,
  949, 950, 1250 to 1258, 437 to 874, 20127 (ASCII), 28591 to 28606 (ISO
  8859), 65001 (UTF-8), ...; without it they read in the locale's code set.
  Text that does not convert reads as empty; check names each such field.

EXAMPLES
  attrblock build Pipe.DN=100 Pipe.Material=Steel -o pipe.blk
  attrblock show pipe.blk
  attrblock check damaged.blk
)") + kCommonNotes);

    ShowOptions show;
    CheckOptions check;
    ToJsonOptions toJson;
    FromJsonOptions fromJson;
    ExplainOptions explain;
    BuildOptions build;
    GetOptions get;
    RowsOptions rows;
    DiffOptions diff;
    std::function<int()> action;

    Streams run = streams;
    app.add_option("--max-input", run.maxInput,
                   "Refuse an input longer than SIZE bytes (K, M, G: 1024, 1024^2, 1024^3; default and at most 4G)")
        ->type_name("SIZE")
        ->transform(CLI::AsSizeValue(false))
        ->check(CLI::Range(uint64_t{0}, kMaxInput));
    app.add_option("--ansi-codepage", run.codePage,
                   "Read narrow string fields in Windows code page CP (936, 1252, 65001, ...; default: the locale's)")
        ->type_name("CP");
    app.fallthrough();

    auto* showCmd = app.add_subcommand("show", "The tree as an indented outline, one line a node");
    AddBatch(showCmd, show.batch);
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
  With many blocks, each outline follows a line "==> FILE <==".

EXAMPLE
  attrblock show --guids pipe.blk
  attrblock show -r blocks/ -o outlines.txt)" +
                           std::string(kBatchNotes)));
    showCmd->callback([&] {
        RequireInput(show.batch, show.file);
        action = [&] { return Show(show, run); };
    });

    auto* checkCmd = app.add_subcommand("check", "Whether a whole node record reads, and where it breaks");
    AddBatch(checkCmd, check.batch);
    AddOutput(checkCmd, check.output);
    checkCmd->footer(Footer(R"(
DESCRIPTION
  When a whole node record reads, prints one summary line (nodes, tables,
  items, depth, bytes) and exits 0; bytes behind the root record draw a
  warning but still exit 0. Otherwise exits 1 with one line giving the byte
  offset of the field that could not be read, its path in the tree (for
  example root.children[0].extension.binBlocks[1]) and what was missing.

EXAMPLE
  attrblock check pipe.blk
  With many blocks, a damaged one gives the line "FILE: damaged: byte ..."
  on standard output, among the others.

EXAMPLE
  attrblock check pipe.blk
  head -c 200 pipe.blk | attrblock check -
  find models -name '*.blk' | attrblock check --files-from - -j 8)" +
                            std::string(kBatchNotes)));
    checkCmd->callback([&] {
        RequireInput(check.batch, check.file);
        action = [&] { return Check(check, run); };
    });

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
    AddBatch(toJsonCmd, toJson.batch);
    toJsonCmd->add_flag("--jsonl", toJson.jsonl,
                        "One compact line a block: {\"file\": FILE, \"tree\": {...}} (the form for many blocks)");
    toJsonCmd->add_flag("--compact", toJson.compact, "No indentation: the whole tree on one line");
    toJsonCmd->add_flag("--kind-words", toJson.form.kindWords, "\"type\" as a kind word (\"string\") where it has one");
    toJsonCmd->add_flag("--int64-as-string", toJson.form.int64AsString,
                        "int64Value as a decimal string, so that readers with double-only numbers keep it");
    toJsonCmd->add_flag("--string-lists", toJson.form.stringLists,
                        "A string value list as \"stringList\": [strings] where it decodes cleanly");
    toJsonCmd->add_flag("--omit-defaults", toJson.form.omitDefaults, "Leave out every field at its default value");
    AddOutput(toJsonCmd, toJson.output);
    toJsonCmd->footer(Footer(R"(
DESCRIPTION
  Writes every field of every node and extension, so that from-json gives
  back the same bytes (bytes behind the root record aside, which draw a
  warning). Many blocks, or --jsonl, give one compact JSON object a line,
  {"file": FILE, "tree": TREE} ("file" left out for standard input), that
  from-json --jsonl reads back.

  The options change the form, never what it holds: from-json reads every
  variant back to the same block, byte for byte.
    --compact          one line, no spaces
    --kind-words       "type": "string" in place of "type": 1006
    --int64-as-string  "int64Value": "-9007199254740993", as the Protocol
                       Buffers JSON mapping writes 64-bit integers; JSON
                       readers that keep numbers as doubles (common jq
                       builds) would round the number form
    --string-lists     an item's string value list record (extType 2, name
                       StringListValues) shows "stringList": ["A", "B"] in
                       place of "binBlocks": ["<hex>"], when the block decodes
                       whole to well-formed strings that encode back to the
                       same bytes; otherwise it stays hex
    --omit-defaults    fields at their default (0, false, "", the null GUID,
                       [] and an all-default extension) are left out

EXAMPLE
  attrblock to-json pipe.blk -o pipe.json
  attrblock to-json --compact --kind-words --int64-as-string pipe.blk | jq .
  attrblock to-json -r blocks/ -o all.jsonl)" +
                                 std::string(kBatchNotes),
                             true));
    toJsonCmd->callback([&] {
        RequireInput(toJson.batch, toJson.file);
        action = [&] { return ToJson(toJson, run); };
    });

    auto* fromJsonCmd = app.add_subcommand("from-json", "The block of a JSON tree");
    fromJsonCmd->add_option("JSON", fromJson.file, "JSON tree (with --jsonl: a stream of them)")->required();
    fromJsonCmd->add_flag("--jsonl", fromJson.jsonl, "Read one tree a line; write one block a line into -o DIR");
    fromJsonCmd->add_option("-j,--jobs", fromJson.jobs, "With --jsonl: threads to use (default: one a core)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));
    fromJsonCmd
        ->add_option("--guid-seed", fromJson.guidSeed,
                     "Give nodes without a GUID identities from seed N, the same on every run (default: none)")
        ->type_name("N");
    AddOutput(fromJsonCmd, fromJson.output);
    fromJsonCmd->footer(Footer(R"(
DESCRIPTION
  Builds the tree that the JSON describes and writes its attribute block.
  -o OUT is required unless standard output is a pipe or a file. Wrong input
  (a wrong type, a number out of range, a malformed GUID or hex string, an
  unknown field) is an error naming its JSON location, e.g. /children/0/type;
  so is what a block cannot carry: a string holding U+0000, a binaryValue
  other than "".

  A node without a "guid" (or with the null GUID) keeps the null GUID;
  with --guid-seed N (0 to 2^64-1) it gets an identity drawn from N, so that
  the same JSON gives the same bytes on every run. The n-th tree of a
  --jsonl stream draws from N and n. Seeded identities are reproducible, not
  unique: other seeds and other tools may give the same ones.

EXAMPLE
  attrblock from-json pipe.json -o pipe.blk
  With --jsonl, every non-empty line is a tree or a line of to-json
  --jsonl; its block goes into the directory -o DIR (made when missing) as
  NNNNNNNN-NAME, NNNNNNNN the line's number among the trees (zero-padded, so
  that the names sort in input order) and NAME the last segment of the
  line's "file", or as NNNNNNNN.blk for a line without one. A bad line is
  reported with its number and the others are still written; then a
  summary line, and exit 1 if any line was bad. Each block is written whole
  or not at all, without waiting for the disk (run sync for that).

EXAMPLE
  attrblock from-json pipe.json -o pipe.blk
  attrblock to-json pipe.blk | attrblock from-json - | cmp - pipe.blk
  attrblock to-json -r blocks/ | attrblock from-json --jsonl - -o copies/
  attrblock from-json --guid-seed 7 examples/attrblock/pipeline.json -o pipe.blk)",
                               true));
    fromJsonCmd->callback([&] { action = [&] { return FromJson(fromJson, run); }; });

    auto* buildCmd = app.add_subcommand("build", "A block from dotted path and value pairs");
    buildCmd->add_option("PAIRS", build.pairs, "PATH=VALUE pairs, split at the first '='")->type_name("PATH=VALUE");
    buildCmd->add_option("--pairs", build.pairsFile, "Also read pairs from FILE, one PATH=VALUE a line (UTF-8)")
        ->type_name("FILE");
    buildCmd->add_flag("--flag", build.flag, "Set the flag of every table and item made");
    buildCmd
        ->add_option("--guid-seed", build.guidSeed,
                     "Draw every node's GUID from seed N: the same pairs give the same bytes (default: random)")
        ->type_name("N");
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

  Every node gets a new random GUID, so two runs give different bytes.
  --guid-seed N (0 to 2^64-1) draws them, depth first, from a generator of
  the tool seeded with N instead: the same pairs and N give the same bytes.
  Such identities are reproducible, not unique: other seeds and other tools
  may give the same ones.

EXAMPLE
  attrblock build Pipe.DN=100 Pipe.Material=Steel Pipe.Flange.Type=PN16 -o pipe.blk
  attrblock build --pairs pipe.pairs --flag -o pipe.blk
  attrblock build --guid-seed 42 Pipe.DN=100 -o pipe.blk   # the same bytes every run)"));
    buildCmd->callback([&] { action = [&] { return Build(build, run); }; });

    auto* getCmd = app.add_subcommand("get", "One item's value, by its full dotted path");
    getCmd->add_option("FILE", get.file, "Attribute block")->required();
    getCmd->add_option("PATH", get.tablePath, "The item's full dotted path (or, with ITEM, its table's path)")
        ->required();
    getCmd->add_option("ITEM", get.item, "Item name: read through the visitor in the table PATH");
    getCmd
        ->add_option("--type", get.type, "Insist on this kind (with ITEM: string, int, double or bool; default string)")
        ->check(CLI::IsMember(
            {"byte", "bool", "uint", "ulong", "int", "double", "string", "float", "int64", "guid", "bytes"}))
        ->type_name("KIND");
    AddOutput(getCmd, get.output);
    getCmd->footer(Footer(R"(
DESCRIPTION
  With one PATH, finds the item of any kind at that full dotted path: the
  segments but the last name tables from the root (the first table of each
  name), the last names the item (the first item of that name, or of that
  name and --type KIND). An item directly below the root has a path of one
  segment. The value is printed in the text form of "attrblock rows": 
  decimal integers, true/false, shortest decimal floating-point text, GUIDs
  in the registry form, bytes as hex, strings as UTF-8 (four hex digits a
  UTF-16 code unit when the text is not well formed).

  With PATH ITEM, moves the visitor to the table PATH (SeekToTableFullPath)
  and reads the first item of that name and kind (GetTableItem) with
  --type string (default), int, double or bool.

  Exits 1 when the table or the item is not found.

EXAMPLE
  attrblock get pipe.blk Pipe.Flange.Rating
  attrblock get pipe.blk Slope --type float
  attrblock get pipe.blk Pipe DN)"));
    getCmd->callback([&] { action = [&] { return Get(get, run); }; });

    auto* rowsCmd = app.add_subcommand("rows", "One row per item: TSV, CSV, JSON lines or an SQLite database");
    AddBatch(rowsCmd, rows.batch);
    rowsCmd->add_option("--format", rows.format, "tsv (default), csv (RFC 4180) or jsonl")
        ->check(CLI::IsMember({"tsv", "csv", "jsonl"}))
        ->type_name("tsv|csv|jsonl");
    rowsCmd->add_option("--sqlite", rows.sqlite, "Write the tables blocks and items of a new database DB instead")
        ->type_name("DB");
    AddOutput(rowsCmd, rows.output);
    rowsCmd->footer(Footer(R"(
DESCRIPTION
  One row per item (every node that is neither the root nor a table, depth
  first in stored order) with the columns
    file    the block's file
    table   the dotted path of the tables above the item ("" below the root)
    name    the item's name
    kind    its kind word (the number for a kind without one)
    value   text that reads back as the same value (see "attrblock get")
    info    comma-separated: ext=N attached extensions, "list" for a string
            value list, "utf16" when value is code-unit hex, children=N
  TSV has a header line and escapes backslash, tab, LF and CR as \\, \t, \n,
  \r; CSV has a header line, CRLF line ends and quotes as RFC 4180 says;
  JSON lines carry one object a row with the column names as keys.

  --sqlite DB makes (or replaces, whole or not at all) the database DB with
    blocks(id, file, status ok|damaged|unreadable, message, bytes, items)
    items(block -> blocks.id, seq, path, name, kind, value, info)
  path being the table column above, indexed, as are name and block.

EXAMPLE
  attrblock rows pipe.blk
  attrblock rows -r models/ --format csv -o items.csv
  attrblock rows -r models/ --sqlite items.db
  sqlite3 items.db "SELECT file, value FROM items JOIN blocks ON blocks.id = block
                    WHERE path = 'Pipe.Flange' AND name = 'Rating'")" +
                           std::string(kBatchNotes)));
    rowsCmd->callback([&] {
        std::string unused;
        RequireInput(rows.batch, unused);
        action = [&] { return Rows(rows, run); };
    });

    auto* diffCmd = app.add_subcommand("diff", "What differs between two trees, node by node");
    diffCmd->add_option("A", diff.a, "Attribute block")->required();
    diffCmd->add_option("B", diff.b, "Attribute block")->required();
    diffCmd->add_flag("--ignore-guids", diff.ignoreGuids, "Leave the GUIDs of nodes and extensions out");
    diffCmd->add_flag("--ignore-extensions", diff.ignoreExtensions, "Leave every node's extension out");
    AddOutput(diffCmd, diff.output);
    diffCmd->footer(R"D(
DESCRIPTION
  Walks both trees together, children by position, and prints a line for
  every difference, with the node's dotted path ("(root)" for the root; the
  n-th of several siblings of one name is NAME#n):
    changed PATH: FIELD: A -> B     a field of the node differs (the values
                                    in the JSON form of to-json)
    removed PATH: KIND [VALUE]      a node of A without counterpart in B
    added PATH: KIND [VALUE]        a node of B without counterpart in A
  A removed or added node stands for its whole subtree ("(N children)").
  The bytes of the blocks do not matter, only the trees they hold.

EXIT STATUS
  0 the trees are the same, 1 they differ, 2 trouble (a file that cannot be
  read, a damaged block, wrong usage), as for diff(1).

EXAMPLE
  attrblock diff old.blk new.blk
  attrblock diff --ignore-guids built-here.blk built-there.blk)D");
    diffCmd->callback([&] { action = [&] { return Diff(diff, run); }; });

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

    // The reading thread's code page, as it was once the run is over.
    struct CodePage {
        uint32_t before = Mira3DAppAttribute::GetThreadAnsiCodePage();
        ~CodePage() { Mira3DAppAttribute::SetThreadAnsiCodePage(before); }
    } codePage;
    if (!Mira3DAppAttribute::SetThreadAnsiCodePage(run.codePage)) {
        streams.err << "attrblock: --ansi-codepage " << run.codePage
                    << ": no code set for that code page on this system (see attrblock --help)\n";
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
