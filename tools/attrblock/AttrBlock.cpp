// The command line: subcommands, their options and their manual text.
#include "AttrBlock.h"

#include "Commands.h"
#include "View.h"

#include <Mira3DAppAttribute/AnsiCodePage.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

namespace attrblock {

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
  size limit), 2 wrong usage, a file that cannot be opened or read, or an
  output that cannot be written (a full disk, say: the run stops there).
  Every error is one line on standard error naming the file and the byte
  offset or the JSON location, or the output and the system's reason.)";

constexpr const char* kJsonForm = R"(
JSON FORM
  Described in docs/attrblock.md, "JSON form of a tree".)";

constexpr const char* kBatchNotes = R"(
MANY BLOCKS
  Given several FILEs, -r DIR or --files-from LIST, every block is read in
  one process on -j N threads (default: one for each CPU the process may
  use, as taskset or a container sets them); the results come in
  input order, each tagged with its file, then a summary line on standard
  error ("998 ok, 2 damaged"). A folder or file below -r DIR that cannot be
  read is one line on standard error, counted as unreadable, and the walk
  goes on. The exit status is 1 when any block was damaged, 2 when any file
  or folder could not be read. On a terminal, a progress line
  (count, rate, time left) is drawn on standard error while the work runs
  past a second; it is cleared only before a line goes to that terminal.)";

// The inputs of a command that reads many blocks; file receives the name of a
// single one. No input at all is a usage error.
void AddBatch(CLI::App& app, BatchOptions& batch, std::string* file) {
    app.add_option("FILE", batch.files, "Attribute blocks (directories with -r)");
    app.add_flag("-r,--recursive", batch.recursive, "Read every regular file below each directory FILE, by name");
    app.add_option("--files-from", batch.filesFrom, "Also read the files named in LIST, one a line (- for stdin)")
        ->type_name("LIST");
    app.add_flag("-0,--null", batch.nulSeparated, "The names of LIST end with NUL (find -print0), not a line end");
    app.add_option("--include", batch.include,
                   "With -r, take only files whose name matches GLOB (*, ?, [a-z]; may be repeated)")
        ->type_name("GLOB")
        ->allow_extra_args(false);
    app.add_option("--exclude", batch.exclude, "With -r, leave out files whose name matches GLOB (may be repeated)")
        ->type_name("GLOB")
        ->allow_extra_args(false);
    app.add_option("-j,--jobs", batch.jobs, "Threads to use (default: one for each CPU the process may use)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));
    app.callback([&batch, file] {
        if (batch.files.empty() && batch.filesFrom.empty()) throw CLI::RequiredError("FILE");
        if (file && batch.Single()) *file = batch.files.front();
    });
}

// A seed is a decimal number from 0 to 2^64-1, digits only: a value out of
// range or empty is refused, never clamped or taken as no seed.
void AddGuidSeed(CLI::App& app, std::optional<uint64_t>& seed, const char* help) {
    app.add_option_function<std::string>(
           "--guid-seed",
           [&seed](const std::string& text) {
               uint64_t value = 0;
               const char* end = text.data() + text.size();
               const auto parsed = std::from_chars(text.data(), end, value);
               if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end)
                   throw CLI::ValidationError("--guid-seed",
                                              "\"" + text + "\" is not a whole number from 0 to 18446744073709551615");
               seed = value;
           },
           help)
        ->type_name("N");
}

void AddOutput(CLI::App& app, std::string& output) {
    app.add_option("-o,--output", output, "Write to OUT (whole or not at all) instead of standard output")
        ->type_name("OUT");
}

// Every command's options, filled in by the parse.
struct Options {
    ShowOptions show;
    CheckOptions check;
    ExplainOptions explain;
    ToJsonOptions toJson;
    FromJsonOptions fromJson;
    BuildOptions build;
    GetOptions get;
    RowsOptions rows;
    DiffOptions diff;
    ViewOptions view;
};

// The sections a command's manual takes after its own text.
enum Notes : unsigned {
    kOwnNotesOnly = 0,
    kWithManyBlocks = 1,  // MANY BLOCKS
    kWithJsonForm = 2,    // JSON FORM
    kWithFiles = 4,       // FILES and EXIT STATUS
};

struct Subcommand {
    const char* name;
    const char* summary;
    void (*arguments)(CLI::App& app, Options& o);
    const char* help;  // DESCRIPTION and EXAMPLES
    unsigned notes;
    int (*action)(const Options& o, Streams& streams);
};

std::string Manual(const Subcommand& command) {
    std::string text = command.help;
    if (command.notes & kWithManyBlocks) text += kBatchNotes;
    if (!(command.notes & kWithFiles)) return text;
    text += "\n";
    if (command.notes & kWithJsonForm) text += std::string(kJsonForm) + "\n";
    return text + kCommonNotes;
}

constexpr const char* kShowHelp = R"(
DESCRIPTION
  Prints one line a node: its kind in words (root, table, string, int,
  double, bool, byte, uint, ulong, float, int64, guid, bytes, or the number
  of any other kind), its name and its value, indented by depth. A string
  item's value list is decoded and shown as "list [...]"; every attached
  extension is summarised as "[ext: ...]" ("default" for an empty record).
  Names and values are printed as UTF-8.
  With many blocks, each outline follows a line "==> FILE <==".

EXAMPLES
  attrblock show --guids pipe.blk
  attrblock show -r blocks/ -o outlines.txt)";

void ShowArguments(CLI::App& app, Options& o) {
    AddBatch(app, o.show.batch, &o.show.file);
    app.add_flag("--guids", o.show.guids, "Add the identity GUID of every node and extension");
    AddOutput(app, o.show.output);
}

constexpr const char* kCheckHelp = R"(
DESCRIPTION
  When a whole node record reads, prints one summary line (nodes, tables,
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
  on standard output, among the others.

EXAMPLES
  attrblock check pipe.blk
  head -c 200 pipe.blk | attrblock check -
  find models -name '*.blk' | attrblock check --files-from - -j 8)";

void CheckArguments(CLI::App& app, Options& o) {
    AddBatch(app, o.check.batch, &o.check.file);
    app.add_flag("--strict", o.check.strict, "Bytes behind the root record are damage (exit 1), not a warning");
    AddOutput(app, o.check.output);
}

constexpr const char* kExplainHelp = R"(
DESCRIPTION
  A table of every field read: its byte range (decimal, inclusive), its path,
  its bytes in hex (runs over 16 bytes shortened) and its decoded value. A
  path longer than 160 characters shows its first 60 and last 80 with "..."
  between, unless --full-paths is given. On a damaged block the table goes
  up to the break, marks it with "!!" and shows the bytes not read; the
  explanation is written and the exit status is 1.

EXAMPLES
  attrblock explain pipe.blk | less)";

void ExplainArguments(CLI::App& app, Options& o) {
    app.add_option("FILE", o.explain.file, "Attribute block")->required();
    app.add_flag("--full-paths", o.explain.fullPaths,
                 "Show every field path whole (paths past 160 characters lose their middle otherwise)");
    AddOutput(app, o.explain.output);
}

constexpr const char* kToJsonHelp = R"(
DESCRIPTION
  Writes every field of every node and extension, so that from-json gives
  back the same bytes (bytes behind the root record aside, which draw a
  warning). Many blocks, or --jsonl, give one compact JSON object a line,
  {"file": FILE, "tree": TREE} ("file" left out for standard input; a name
  that is not UTF-8 as {"bytes": HEX}), that from-json --jsonl reads back.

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

EXAMPLES
  attrblock to-json pipe.blk -o pipe.json
  attrblock to-json --compact --kind-words --int64-as-string pipe.blk | jq .
  attrblock to-json -r blocks/ -o all.jsonl)";

void ToJsonArguments(CLI::App& app, Options& o) {
    AddBatch(app, o.toJson.batch, &o.toJson.file);
    app.add_flag("--jsonl", o.toJson.jsonl,
                 "One compact line a block: {\"file\": FILE, \"tree\": {...}} (the form for many blocks)");
    app.add_flag("--compact", o.toJson.compact, "No indentation: the whole tree on one line");
    app.add_flag("--kind-words", o.toJson.form.kindWords, "\"type\" as a kind word (\"string\") where it has one");
    app.add_flag("--int64-as-string", o.toJson.form.int64AsString,
                 "int64Value as a decimal string, so that readers with double-only numbers keep it");
    app.add_flag("--string-lists", o.toJson.form.stringLists,
                 "A string value list as \"stringList\": [strings] where it decodes cleanly");
    app.add_flag("--omit-defaults", o.toJson.form.omitDefaults, "Leave out every field at its default value");
    AddOutput(app, o.toJson.output);
}

constexpr const char* kFromJsonHelp = R"(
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

  With --jsonl, every non-empty line is a tree or a line of to-json
  --jsonl; its block goes into the directory -o DIR (made when missing) as
  NNNNNNNN-NAME, NNNNNNNN the line's number in the stream, as its errors give
  it (zero-padded, so that the names sort in input order) and NAME the last segment of the
  line's "file", or as NNNNNNNN.blk for a line without one. A bad line is
  reported with its number and the others are still written; then a
  summary line, and exit 1 if any line was bad. Each block is written whole
  or not at all, without waiting for the disk (run sync for that). Only a
  regular file of DIR is replaced: a symlink, a FIFO or a device at a
  block's name is refused, never followed, and the run exits 2.

EXAMPLES
  attrblock from-json pipe.json -o pipe.blk
  attrblock to-json pipe.blk | attrblock from-json - | cmp - pipe.blk
  attrblock to-json -r blocks/ | attrblock from-json --jsonl - -o copies/
  attrblock from-json --guid-seed 7 examples/attrblock/pipeline.json -o pipe.blk)";

void FromJsonArguments(CLI::App& app, Options& o) {
    app.add_option("JSON", o.fromJson.file, "JSON tree (with --jsonl: a stream of them)")->required();
    app.add_flag("--jsonl", o.fromJson.jsonl, "Read one tree a line; write one block a line into -o DIR");
    app.add_option("-j,--jobs", o.fromJson.jobs,
                   "With --jsonl: threads to use (default: one for each CPU the process may use)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));
    AddGuidSeed(app, o.fromJson.guidSeed,
                "Give nodes without a GUID identities from seed N, the same on every run (default: none)");
    AddOutput(app, o.fromJson.output);
}

constexpr const char* kBuildHelp = R"(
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

EXAMPLES
  attrblock build Pipe.DN=100 Pipe.Material=Steel Pipe.Flange.Type=PN16 -o pipe.blk
  attrblock build --pairs pipe.pairs --flag -o pipe.blk
  attrblock build --guid-seed 42 Pipe.DN=100 -o pipe.blk   # the same bytes every run)";

void BuildArguments(CLI::App& app, Options& o) {
    app.add_option("PAIRS", o.build.pairs, "PATH=VALUE pairs, split at the first '='")->type_name("PATH=VALUE");
    app.add_option("--pairs", o.build.pairsFile, "Also read pairs from FILE, one PATH=VALUE a line (UTF-8)")
        ->type_name("FILE");
    app.add_flag("--flag", o.build.flag, "Set the flag of every table and item made");
    AddGuidSeed(app, o.build.guidSeed,
                "Draw every node's GUID from seed N: the same pairs give the same bytes (default: random)");
    AddOutput(app, o.build.output);
}

constexpr const char* kGetHelp = R"(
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

  Exits 1 when the table or the item is not found, unless --default VALUE
  is given: VALUE is printed in its place.

  With -r DIR or --files-from LIST, every block is read and each gives one
  line "FILE: VALUE" (with --tsv a header line "file<TAB>value", then
  FILE<TAB>VALUE), in input order; backslash, tab, LF and CR in either are
  written \\, \t, \n and \r. A block without the item, or damaged, gives
  an error line on standard error instead, and exit status 1.

EXAMPLES
  attrblock get pipe.blk Pipe.Flange.Rating
  attrblock get pipe.blk Slope --type float
  attrblock get pipe.blk Pipe DN
  attrblock get -r models/ Pipe.Material --default none --tsv > materials.tsv)";

// The words of the kinds an item may have (neither root nor table).
std::vector<std::string> ItemKindWords() {
    std::vector<std::string> words;
    for (const auto& [kind, word] : Mira3D::DATA::kKindWords)
        if (kind != Mira3D::DATA::kNodeRoot && kind != Mira3D::DATA::kNodeTable) words.emplace_back(word);
    return words;
}

void GetArguments(CLI::App& app, Options& o) {
    // FILE PATH [ITEM], or PATH [ITEM] when --files-from names the files.
    auto arguments = std::make_shared<std::vector<std::string>>();
    app.add_option("FILE PATH [ITEM]", *arguments,
                   "The block (a directory with -r; none with --files-from), the item's full dotted path "
                   "(or, with ITEM, its table's path) and the item's name")
        ->required();
    app.add_flag("-r,--recursive", o.get.batch.recursive, "FILE is a directory: read every regular file below it");
    app.add_option("--files-from", o.get.batch.filesFrom, "Read the files named in LIST, one a line (- for stdin)")
        ->type_name("LIST");
    app.add_flag("-0,--null", o.get.batch.nulSeparated, "The names of LIST end with NUL (find -print0)");
    app.add_option("-j,--jobs", o.get.batch.jobs, "Threads to use (default: one for each CPU the process may use)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));
    app.add_option("--default", o.get.fallback, "Print VALUE for a block without the item, and exit 0 for it")
        ->type_name("VALUE");
    app.add_flag("--tsv", o.get.tsv, "Many blocks: a header line, then FILE<TAB>VALUE rows");
    app.callback([&get = o.get, arguments] {
        const bool listed = !get.batch.filesFrom.empty();
        const size_t first = listed ? 0 : 1;
        if (arguments->size() < first + 1 || arguments->size() > first + 2)
            throw CLI::ValidationError("FILE PATH [ITEM]",
                                       listed ? "give PATH [ITEM] with --files-from" : "give FILE PATH [ITEM]");
        if (!listed) {
            get.file = (*arguments)[0];
            get.batch.files = {get.file};
        }
        get.tablePath = (*arguments)[first];
        if (arguments->size() == first + 2) get.item = (*arguments)[first + 1];
    });
    app.add_option("--type", o.get.type, "Insist on this kind (with ITEM: string, int, double or bool; default string)")
        ->check(CLI::IsMember(ItemKindWords()))
        ->type_name("KIND");
    AddOutput(app, o.get.output);
}

constexpr const char* kRowsHelp = R"(
DESCRIPTION
  One row per item (every node that is neither the root nor a table, depth
  first in stored order) with the columns
    file    the block's file
    path    the dotted path of the tables above the item ("" below the root)
    name    the item's name
    kind    its kind word (the number for a kind without one)
    value   text that reads back as the same value (see "attrblock get")
    info    comma-separated: ext=N attached extensions, "list" for a string
            value list, "utf16" when value is code-unit hex, children=N
  TSV has a header line, quotes nothing and escapes backslash, tab, LF and
  CR as \\, \t, \n, \r (read it without quoting and decode those four:
  docs/attrblock.md shows how with Python's csv module and pandas); CSV has
  a header line, CRLF line ends and quotes as RFC 4180 says;
  JSON lines carry one object a row with the column names as keys.

  --sqlite DB makes (or replaces, whole or not at all) the database DB with
    blocks(id, file, status ok|damaged|unreadable, message, bytes, items)
    items(block -> blocks.id, seq, path, name, kind, value, text, info)
    view block_items(file, path, name, kind, value, text, info, block, seq)
  value typed (INTEGER for the integer kinds and bool, REAL for double and
  float, TEXT for the rest), text the value's text form; indexes on (path,
  name), name and block. The schema: docs/attrblock.md.
  DB is a file name (never a URI), a regular file or a new name; it is
  written through SQLite's own locks (a database that another connection
  writes is left as it was, status 2).

EXAMPLES
  attrblock rows pipe.blk
  attrblock rows -r models/ --format csv -o items.csv
  attrblock rows -r models/ --sqlite items.db
  sqlite3 items.db "SELECT file, value FROM block_items
                    WHERE path = 'Pipe.Flange' AND name = 'Rating'")";

void RowsArguments(CLI::App& app, Options& o) {
    AddBatch(app, o.rows.batch, nullptr);
    app.add_option("--format", o.rows.format, "tsv (default), csv (RFC 4180) or jsonl")
        ->check(CLI::IsMember({"tsv", "csv", "jsonl"}))
        ->type_name("tsv|csv|jsonl");
    app.add_option("--sqlite", o.rows.sqlite, "Write the tables blocks and items of a new database DB instead")
        ->type_name("DB");
    AddOutput(app, o.rows.output);
}

constexpr const char* kDiffHelp = R"D(
DESCRIPTION
  Walks both trees together and prints a line for every difference, with
  the node's dotted path ("(root)" for the root; the n-th of several
  siblings of one name is NAME#n):
    changed PATH: FIELD: A -> B     a field of the node differs (the values
                                    in the JSON form of to-json, string
                                    value lists as their strings)
    removed PATH: KIND [VALUE]      a node of A without counterpart in B
    added PATH: KIND [VALUE]        a node of B without counterpart in A
    moved PATH: position I -> J     a matched node in another place
  Children are matched by name and kind, then by GUID among several of one
  name and kind, then in order: one insert is one "added" line. A removed
  or added node stands for its whole subtree ("(N children)"). The bytes of
  the blocks do not matter, only the trees they hold.
  --stat prints the counts only. -r compares two directories of blocks,
  pairing the files by their path below each ("added file PATH", "removed
  file PATH" for the others; each line of a pair starts with its path).

EXAMPLES
  attrblock diff old.blk new.blk
  attrblock diff --ignore-guids built-here.blk built-there.blk
  attrblock diff -r --stat models-old/ models-new/

EXIT STATUS
  0 the trees are the same, 1 they differ, 2 trouble (a file that cannot be
  read, a damaged block, wrong usage), as for diff(1).)D";

void DiffArguments(CLI::App& app, Options& o) {
    app.add_option("A", o.diff.a, "Attribute block")->required();
    app.add_option("B", o.diff.b, "Attribute block")->required();
    app.add_flag("--ignore-guids", o.diff.ignoreGuids, "Leave the GUIDs of nodes and extensions out");
    app.add_flag("--ignore-extensions", o.diff.ignoreExtensions, "Leave every node's extension out");
    app.add_flag("--stat", o.diff.stat, "Print the counts of changed, added, removed and moved nodes only");
    app.add_flag("-r,--recursive", o.diff.recursive,
                 "A and B are directories: compare the blocks of the same path below each");
    AddOutput(app, o.diff.output);
}

const Subcommand kSubcommands[] = {
    {"show", "The tree as an indented outline, one line a node", ShowArguments, kShowHelp, kWithManyBlocks | kWithFiles,
     [](const Options& o, Streams& streams) { return Show(o.show, streams); }},
    {"check", "Whether a whole node record reads, and where it breaks", CheckArguments, kCheckHelp,
     kWithManyBlocks | kWithFiles, [](const Options& o, Streams& streams) { return Check(o.check, streams); }},
    {"explain", "Annotated byte layout of a block, field by field", ExplainArguments, kExplainHelp, kWithFiles,
     [](const Options& o, Streams& streams) { return Explain(o.explain, streams); }},
    {"to-json", "The tree as JSON, lossless", ToJsonArguments, kToJsonHelp,
     kWithManyBlocks | kWithJsonForm | kWithFiles,
     [](const Options& o, Streams& streams) { return ToJson(o.toJson, streams); }},
    {"from-json", "The block of a JSON tree", FromJsonArguments, kFromJsonHelp, kWithJsonForm | kWithFiles,
     [](const Options& o, Streams& streams) { return FromJson(o.fromJson, streams); }},
    {"build", "A block from dotted path and value pairs", BuildArguments, kBuildHelp, kWithFiles,
     [](const Options& o, Streams& streams) { return Build(o.build, streams); }},
    {"get", "One item's value, by its full dotted path", GetArguments, kGetHelp, kWithFiles,
     [](const Options& o, Streams& streams) { return Get(o.get, streams); }},
    {"rows", "One row per item: TSV, CSV, JSON lines or an SQLite database", RowsArguments, kRowsHelp,
     kWithManyBlocks | kWithFiles, [](const Options& o, Streams& streams) { return Rows(o.rows, streams); }},
    {"diff", "What differs between two trees, node by node", DiffArguments, kDiffHelp, kOwnNotesOnly,
     [](const Options& o, Streams& streams) { return Diff(o.diff, streams); }},
    {"view", "One HTML page: the tree beside its bytes, or two trees compared",
     [](CLI::App& app, Options& o) { ViewArguments(app, o.view); }, kViewHelp, kWithFiles,
     [](const Options& o, Streams& streams) { return View(o.view, streams); }},
};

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
  A code page decodes as Windows does: a byte or sequence it does not define
  becomes its default character (UTF-8: U+FFFD), the rest converts. Text
  that does not convert from the locale's code set reads as empty; check
  names each such field.

EXAMPLES
  attrblock build Pipe.DN=100 Pipe.Material=Steel -o pipe.blk
  attrblock show pipe.blk
  attrblock check damaged.blk
)") + kCommonNotes);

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

    Options options;
    for (const Subcommand& command : kSubcommands) {
        CLI::App* sub = app.add_subcommand(command.name, command.summary);
        command.arguments(*sub, options);
        sub->footer(Manual(command));
    }
    if (const std::optional<int> status = attrtools::ParseCommandLine(app, args, streams)) return *status;
    const Subcommand* chosen = nullptr;
    for (const Subcommand& command : kSubcommands)
        if (app.got_subcommand(command.name)) chosen = &command;

    // The reading thread's code page, as it was once the run is over.
    struct CodePage {
        uint32_t before = Mira3DAppAttribute::GetThreadAnsiCodePage();
        ~CodePage() { Mira3DAppAttribute::SetThreadAnsiCodePage(before); }
    } codePage;
    if (!Mira3DAppAttribute::SetThreadAnsiCodePage(run.codePage)) {
        Report(streams.err, "--ansi-codepage " + std::to_string(run.codePage) +
                                ": no code set for that code page on this system (see attrblock --help)");
        return kExitUsage;
    }
    if (!chosen) return kExitUsage;
    return attrtools::ReportingFailures(kToolName, streams.err, [&] { return chosen->action(options, run); });
}

}  // namespace attrblock
