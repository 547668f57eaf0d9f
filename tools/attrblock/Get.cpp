// get: one item's value, found by its dotted path or through the visitor.
#include "Get.h"

#include "CommandLine.h"
#include "Encoding.h"
#include "FileIo.h"
#include "Rows.h"
#include "TreeRows.h"

#include <Mira3DAppAttribute/CAttributeVisitor.h>
#include <Mira3DAppAttribute/DottedPath.h>

#include <CLI/CLI.hpp>

#include <memory>

namespace attrblock {

using Mira3D::DATA::DataAttribute;

namespace {

// The item at a full dotted path, of the kind word wanted (any item kind when
// wanted is empty), or null with why in missing.
const DataAttribute* FindItem(const DataAttribute& root, const CString& path, const std::string& wanted,
                              std::string& missing) {
    std::vector<CString> segments;
    Mira3DAppAttribute::SplitPathSegments(path, segments);
    if (segments.empty()) {
        missing = "an empty path";
        return nullptr;
    }
    // A word that names no item kind (the command line allows none) finds no
    // item, but a missing table is still told first.
    const auto kind = wanted.empty() ? std::nullopt : Mira3D::DATA::KindFromWord(wanted);
    // True for a word that is unknown or stands for a table or the root. The order of the tests
    // matters: kind is dereferenced only once it is known to hold a value.
    const bool none =
        !wanted.empty() && (!kind || *kind == Mira3D::DATA::kNodeTable || *kind == Mira3D::DATA::kNodeRoot);
    size_t tables = 0;
    // With none set the search runs without a kind, because its match is not used: the call is
    // then made for the count in tables, from which the message is chosen.
    const DataAttribute* item = Mira3DAppAttribute::FindItem(root, path, none ? std::nullopt : kind, &tables);
    if (item && !none) return item;
    // A path of n segments passes through n - 1 tables. If "Pipe.Flange.Rating" stops with tables
    // at 1, then 1 + 1 < 3 and segments[1], "Flange", is the table to name; with tables at 2 the
    // test fails and the item itself is missing. The test also keeps the index inside segments.
    if (tables + 1 < segments.size()) {
        missing = "no table \"" + attrtools::Utf16ToUtf8(std::u16string_view(segments[tables])) + "\" on the path";
        return nullptr;
    }
    missing = "no " + (wanted.empty() ? std::string() : wanted + " ") + "item \"" +
              attrtools::Utf16ToUtf8(std::u16string_view(segments.back())) + "\"";
    return nullptr;
}

// The block holds no such table or item: --default stands in.
class NotFound : public ToolError {
public:
    explicit NotFound(const std::string& message) : ToolError(kExitBadData, message) {}
};

// Without ITEM, FindItem resolves the whole path and an item of any kind is written as text; with
// ITEM, the visitor goes to the table and reads one of four types. An absent table or item throws
// NotFound, which Get can answer with --default; a --type that the second form lacks throws a
// plain ToolError, which it cannot.
std::string ValueText(DataAttribute& tree, const GetOptions& options, const std::string& name) {
    std::string text;
    if (!options.item) {
        const CString path = Utf16Arg(options.tablePath, "get: PATH", kExitUsage);
        std::string missing;
        const DataAttribute* item = FindItem(tree, path, options.type, missing);
        if (!item) throw NotFound(name + ": " + options.tablePath + ": " + missing);
        bool utf16 = false;
        text = attrtools::ItemValueText(*item, utf16);
    } else {
        const std::string type = options.type.empty() ? "string" : options.type;
        // The option's own check accepts each item kind, so a word such as "float" gets this far;
        // it works with PATH alone, but the visitor has no read for it below. Refusing it here
        // also means that the last else can only stand for "bool".
        if (type != "string" && type != "int" && type != "double" && type != "bool")
            throw ToolError(kExitUsage, "get: --type " + type + " needs the one-argument form PATH");
        const CString path = Utf16Arg(options.tablePath, "get: TABLEPATH", kExitUsage);
        const CString item = Utf16Arg(*options.item, "get: ITEM", kExitUsage);
        Mira3DAppAttribute::CAttributeVisitor visitor;
        // The visitor is given the tree first and then moved to the table, since GetTableItem is
        // passed just an item name and reads from the table where the visitor stands.
        visitor.Init(tree);
        if (!visitor.SeekToTableFullPath(path)) throw NotFound(name + ": no table \"" + options.tablePath + "\"");
        ZephModel3DView::DataBinExtention ext;
        bool found = false;
        if (type == "string") {
            CString value;
            found = visitor.GetTableItem(item, value, ext);
            text = attrtools::Utf16ToUtf8(std::u16string_view(value));
        } else if (type == "int") {
            int32_t value = 0;
            found = visitor.GetTableItem(item, value, ext);
            text = std::to_string(value);
        } else if (type == "double") {
            double value = 0;
            found = visitor.GetTableItem(item, value, ext);
            text = attrtools::FormatDouble(value);
        } else {
            bool value = false;
            found = visitor.GetTableItem(item, value, ext);
            text = value ? "true" : "false";
        }
        if (!found)
            throw NotFound(name + ": no " + type + " item \"" + *options.item + "\" in table \"" + options.tablePath +
                           "\"");
    }
    return text;
}

// The words of the kinds an item may have (neither root nor table).
std::vector<std::string> ItemKindWords() {
    // GetArguments checks --type against this list, so a word for the root or a table is turned
    // down while the command line is parsed. A kind added to kKindWords is accepted without a
    // change here.
    std::vector<std::string> words;
    for (const auto& [kind, word] : Mira3D::DATA::kKindWords)
        if (kind != Mira3D::DATA::kNodeRoot && kind != Mira3D::DATA::kNodeTable) words.emplace_back(word);
    return words;
}

attrtools::Manual GetManual() {
    return {
        .description = R"(  With one PATH, finds the item of any kind at that full dotted path: the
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
  an error line on standard error instead, and exit status 1.)",
        .examples = R"(  attrblock get pipe.blk Pipe.Flange.Rating
  attrblock get pipe.blk Slope --type float
  attrblock get pipe.blk Pipe DN
  attrblock get -r models/ Pipe.Material --default none --tsv > materials.tsv)",
        .notes = {kFilesNotes},
        .exitStatus = kExitStatusText,
    };
}

}  // namespace

void GetArguments(CLI::App& app, GetOptions& options) {
    // FILE PATH [ITEM], or PATH [ITEM] when --files-from names the files.
    auto arguments = std::make_shared<std::vector<std::string>>();
    // One positional takes all the words, as whether the first is FILE or PATH depends on
    // --files-from, which may come later on the line. The callback sorts them out.
    app.add_option("FILE PATH [ITEM]", *arguments,
                   "The block (a directory with -r; none with --files-from), the item's full dotted path "
                   "(or, with ITEM, its table's path) and the item's name")
        ->required();
    app.add_flag("-r,--recursive", options.batch.recursive, "FILE is a directory: read every regular file below it");
    app.add_option("--files-from", options.batch.filesFrom, "Read the files named in LIST, one a line (- for stdin)")
        ->type_name("LIST");
    app.add_flag("-0,--null", options.batch.nulSeparated, "The names of LIST end with NUL (find -print0)");
    app.add_option("-j,--jobs", options.batch.jobs, "Threads to use (default: one for each CPU the process may use)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));
    app.add_option("--default", options.fallback, "Print VALUE for a block without the item, and exit 0 for it")
        ->type_name("VALUE");
    app.add_flag("--tsv", options.tsv, "Many blocks: a header line, then FILE<TAB>VALUE rows");
    // Runs after the parse, when filesFrom has its value. arguments is captured by value, so the
    // shared vector that the option writes into outlives this function; options is held by
    // reference and must still exist when the line is parsed.
    app.callback([&get = options, arguments] {
        const bool listed = !get.batch.filesFrom.empty();
        const size_t first = listed ? 0 : 1;
        // first is the index of PATH. The words "pipe.blk Pipe DN" with first at 1 give the file,
        // PATH "Pipe" and ITEM "DN"; with --files-from first is 0, and one or two words pass
        // instead of two or three.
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
    app.add_option("--type", options.type,
                   "Insist on this kind (with ITEM: string, int, double or bool; default string)")
        ->check(CLI::IsMember(ItemKindWords()))
        ->type_name("KIND");
    AddOutput(app, options.output);
    SetManual(app, GetManual());
}

int Get(const GetOptions& options, Streams& streams) {
    EachInput each;
    each.work = [&](const std::string& file, Streams& own, std::string& text) {
        const Bytes block = ReadInput(file, own);
        uint64_t consumed = 0;
        DataAttribute tree = LoadTree(block, file, consumed);
        // Only NotFound is answered by --default. A block that cannot be read or is damaged throws
        // before this try, and a usage error passes through it, so the fallback hides neither.
        try {
            text = ValueText(tree, options, DisplayName(file));
        } catch (const NotFound&) {
            if (!options.fallback) throw;
            text = *options.fallback;
        }
        text += '\n';
        WarnTrailing(block, consumed, file, own);
        return int{kExitOk};
    };
    each.tag = [&](const std::string& file, ItemResult& result) {
        // A failed input keeps its result as it is, so it gets no row with an empty value.
        if (result.status != kExitOk) return;
        std::string_view value = result.out;
        // Takes off one newline only, the one work adds. A string value that itself ends in LF
        // keeps its own, which comes out escaped in the row.
        if (!value.empty() && value.back() == '\n') value.remove_suffix(1);
        std::string line;
        AppendTsvField(line, DisplayName(file));
        line += options.tsv ? "\t" : ": ";
        AppendTsvField(line, value);
        line += '\n';
        // value is a view into result.out, so the row is built in a separate string and moved in
        // only when value is no longer read.
        result.out = std::move(line);
    };
    each.head = options.tsv ? "file\tvalue\n" : "";
    // A block without the item is no damage: no summary of damaged blocks.
    each.summary = false;
    return RunEach(options.batch, options.output, streams, each);
}

}  // namespace attrblock
