// rows: one line per item of many blocks, as TSV, CSV or JSON lines, or an
// SQLite database of blocks and items.
#include "Commands.h"
#include "RowsDatabase.h"

#include "Encoding.h"

#include <nlohmann/json.hpp>

namespace attrblock {

using Mira3D::DATA::DataAttribute;

// Backslash escapes for the characters that would end a field or a line.
void AppendTsvField(std::string& out, std::string_view field) {
    static constexpr attrtools::EscapeStyle kStyle{false, true, false, attrtools::EscapeStyle::Control::Keep, false};
    attrtools::AppendEscaped(out, field, kStyle);
}

namespace {

constexpr const char* kColumns[] = {"file", "path", "name", "kind", "value", "info"};

// RFC 4180: quoted when it holds a comma, a quote or a line break.
void CsvField(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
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

std::string RowText(const std::string& format, const std::string& file, const attrtools::ItemRow& row) {
    const std::string* fields[] = {&file, &row.table, &row.name, &row.kind, &row.value, &row.info};
    std::string line;
    if (format == "jsonl") {
        nlohmann::ordered_json json;
        for (size_t i = 0; i < 6; ++i) json[kColumns[i]] = *fields[i];
        return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    }
    for (size_t i = 0; i < 6; ++i) {
        if (i) line += format == "csv" ? ',' : '\t';
        (format == "csv" ? CsvField : AppendTsvField)(line, *fields[i]);
    }
    return line + (format == "csv" ? "\r\n" : "\n");
}

}  // namespace

// What the work on a block makes of its rows before it leaves the rest to
// the taker: a result holds at most about this much, whatever the block.
constexpr size_t kHeldText = size_t{1} << 20;
constexpr size_t kHeldRows = 4096;

int Rows(const RowsOptions& options, Streams& streams) {
    const std::vector<std::string> inputs = CollectInputs(options.batch, streams);
    if (inputs.empty()) throw ToolError(kExitUsage, "no input files");
    std::unique_ptr<RowsDatabase> db;
    std::optional<Output> out;
    if (!options.sqlite.empty())
        db = OpenRowsDatabase(options.sqlite);
    else
        out.emplace(options.output, streams);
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
                bytes = block.size();
                uint64_t consumed = 0;
                tree = std::make_shared<const DataAttribute>(LoadTree(block, file, consumed));
                cursor = std::make_shared<attrtools::ItemRowCursor>(*tree);
                const std::string name = DisplayName(file);
                attrtools::ItemRow row;
                std::string text;
                // The rows that fit here; the rest stay with the cursor.
                bool more = true;
                while (more && (db ? rows.size() < kHeldRows : text.size() < kHeldText)) {
                    more = cursor->Next(row);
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
            db->Add(index + 1, name, result);
        } else {
            out->Write(result.out);
            if (result.moreRows)
                result.moreRows([&](const attrtools::ItemRow& row) { out->Write(RowText(options.format, name, row)); });
        }
        streams.err << result.err;
    };
    run.jobs = options.batch.jobs;
    run.outOnTerminal = !db && (options.output.empty() || options.output == "-") && streams.outIsTerminal;
    // The summary comes once the database or the output is in place.
    run.finish = [&] {
        if (db) db->Commit();
        if (out) out->Commit();
    };
    return RunBatch(run, streams, !options.batch.Single());
}

}  // namespace attrblock
