// rows: one line per item of many blocks, as TSV, CSV or JSON lines, or an
// SQLite database of blocks and items.
#include "Rows.h"

#include "CommandLine.h"
#include "Encoding.h"
#include "FileIo.h"
#include "RowsDatabase.h"

#include <CLI/CLI.hpp>

#include <nlohmann/json.hpp>

namespace attrblock {

using Mira3D::DATA::DataAttribute;

// Backslash escapes for the characters that would end a field or a line.
void AppendTsvField(std::string& out, std::string_view field) {
    static constexpr attrtools::EscapeStyle kStyle{false, true, false, attrtools::EscapeStyle::Control::Keep, false};
    attrtools::AppendEscaped(out, field, kStyle);
}

namespace {

// RowText pairs these names by index with its own array of fields, and the header takes their
// order, so a new column means changing both arrays and the two loop bounds of 6.
constexpr const char* kColumns[] = {"file", "path", "name", "kind", "value", "info"};

// RFC 4180: quoted when it holds a comma, a quote or a line break.
void CsvField(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        // A quote inside is doubled: a"b comes out as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string Header(const std::string& format) {
    std::string line;
    for (const char* column : kColumns) {
        if (!line.empty()) line += format == "csv" ? "," : "\t";
        line += column;
    }
    return line + (format == "csv" ? "\r\n" : "\n");
}

// Makes the finished line of one row, line end included, so that callers can join the results as
// they are. The path column comes from row.table, and a format other than jsonl and csv comes out
// as TSV.
std::string RowText(const std::string& format, const std::string& file, const attrtools::ItemRow& row) {
    const std::string* fields[] = {&file, &row.table, &row.name, &row.kind, &row.value, &row.info};
    std::string line;
    if (format == "jsonl") {
        nlohmann::ordered_json json;
        for (size_t i = 0; i < 6; ++i) json[kColumns[i]] = *fields[i];
        // Without an indent the object stays on one line, line breaks in its values being escaped.
        // The replace handler puts U+FFFD for invalid UTF-8, where the default one would throw.
        return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    }
    for (size_t i = 0; i < 6; ++i) {
        if (i) line += format == "csv" ? ',' : '\t';
        (format == "csv" ? CsvField : AppendTsvField)(line, *fields[i]);
    }
    return line + (format == "csv" ? "\r\n" : "\n");
}

attrtools::Manual RowsManual() {
    return {
        .description = R"(  One row per item (every node that is neither the root nor a table, depth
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
  writes is left as it was, status 2).)",
        .examples = R"(  attrblock rows pipe.blk
  attrblock rows -r models/ --format csv -o items.csv
  attrblock rows -r models/ --sqlite items.db
  sqlite3 items.db "SELECT file, value FROM block_items
                    WHERE path = 'Pipe.Flange' AND name = 'Rating'")",
        .notes = {kManyBlocksNotes, kFilesNotes},
        .exitStatus = kExitStatusText,
    };
}

}  // namespace

void RowsArguments(CLI::App& app, RowsOptions& options) {
    AddBatch(app, options.batch, nullptr);
    // The check turns other words away during parsing, so Header and RowText need only compare
    // with csv and jsonl and can treat the rest as TSV.
    app.add_option("--format", options.format, "tsv (default), csv (RFC 4180) or jsonl")
        ->check(CLI::IsMember({"tsv", "csv", "jsonl"}))
        ->type_name("tsv|csv|jsonl");
    app.add_option("--sqlite", options.sqlite, "Write the tables blocks and items of a new database DB instead")
        ->type_name("DB");
    AddOutput(app, options.output);
    SetManual(app, RowsManual());
}

// What the work on a block makes of its rows before it leaves the rest to
// the taker: a result holds at most about this much, whatever the block.
constexpr size_t kHeldText = size_t{1} << 20;
constexpr size_t kHeldRows = 4096;

int Rows(const RowsOptions& options, Streams& streams) {
    const std::vector<std::string> inputs = CollectInputs(options.batch, streams);
    // Thrown before the database or the output is opened, so a run without inputs touches neither.
    if (inputs.empty()) throw ToolError(kExitUsage, "no input files");
    std::unique_ptr<RowsDatabase> db;
    std::optional<Output> out;
    // Exactly one of db and out is set from here on, and the lambdas below choose by db. With
    // --sqlite the format and the output path therefore have no effect.
    if (!options.sqlite.empty())
        db = OpenRowsDatabase(options.sqlite);
    else
        out.emplace(options.output, streams);
    // Written once, ahead of every block; JSON lines need no header, as each object names its
    // columns.
    if (out && options.format != "jsonl") out->Write(Header(options.format));

    BatchRun run;
    FromList(run, inputs);
    run.work = [&](size_t, size_t, const std::string& file) {
        std::vector<attrtools::ItemRow> rows;
        uint64_t bytes = 0;
        std::shared_ptr<const DataAttribute> tree;
        std::shared_ptr<attrtools::ItemRowCursor> cursor;
        ItemResult result = Isolated(
            [&](Streams& own) {
                const Bytes block = ReadInput(file, own);
                // Set before LoadTree, so that the size is known even when the tree cannot be
                // read.
                bytes = block.size();
                uint64_t consumed = 0;
                tree = std::make_shared<const DataAttribute>(LoadTree(block, file, consumed));
                cursor = std::make_shared<attrtools::ItemRowCursor>(*tree);
                const std::string name = DisplayName(file);
                attrtools::ItemRow row;
                std::string text;
                // The rows that fit here; the rest stay with the cursor.
                bool more = true;
                // The limit is tested before a row is made, so text can pass 1 MiB by part of one
                // row, while rows stops at 4096. Of 5000 items bound for the database, 4096 are
                // held here and 904 come later through moreRows.
                while (more && (db ? rows.size() < kHeldRows : text.size() < kHeldText)) {
                    more = cursor->Next(row);
                    // A null cursor means that no row is left. With exactly 4096 items for the
                    // database the loop stops before it learns this; the cursor stays, and
                    // moreRows then emits nothing.
                    if (!more)
                        cursor.reset();
                    else if (db)
                        rows.push_back(row);
                    else
                        text += RowText(options.format, name, row);
                }
                own.out << text;
                WarnTrailing(block, consumed, file, own);
                return int{kExitOk};
            },
            streams);
        result.rows = std::move(rows);
        result.bytes = bytes;
        // The copied pointers keep the tree alive for as long as the cursor may walk it. The
        // cursor goes on where the loop stopped and is used up by one pass, so moreRows gives its
        // rows only once.
        if (cursor && result.status == kExitOk)
            result.moreRows = [tree, cursor](const std::function<void(const attrtools::ItemRow&)>& emit) {
                attrtools::ItemRow row;
                while (cursor->Next(row)) emit(row);
            };
        return result;
    };
    run.take = [&](size_t index, ItemResult& result) {
        const std::string name = DisplayName(inputs[index]);
        if (db) {
            // Ids count from 1 in the order of the inputs, whichever block is finished first.
            db->Add(index + 1, name, result);
        } else {
            // The held text goes first and the cursor's rows follow one at a time, which keeps the
            // stored order without gathering a large block's text whole.
            out->Write(result.out);
            if (result.moreRows)
                result.moreRows([&](const attrtools::ItemRow& row) { out->Write(RowText(options.format, name, row)); });
        }
        streams.err << result.err;
    };
    run.jobs = options.batch.jobs;
    // True only when the rows themselves reach the terminal: a database or a named file makes it
    // false, and an empty path counts the same as "-".
    run.outOnTerminal = !db && (options.output.empty() || options.output == "-") && streams.outIsTerminal;
    // The summary comes once the database or the output is in place.
    run.finish = [&] {
        if (db) db->Commit();
        if (out) out->Commit();
    };
    return RunBatch(run, streams, !options.batch.Single());
}

}  // namespace attrblock
