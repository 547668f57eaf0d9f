// rows: one line per item of many blocks, as TSV, CSV or JSON lines, or an
// SQLite database of blocks and items.
#include "Commands.h"
#include "RowsDatabase.h"

#include "Encoding.h"

#include <nlohmann/json.hpp>

namespace attrblock {

namespace {

constexpr const char* kColumns[] = {"file", "table", "name", "kind", "value", "info"};

// Backslash escapes for the characters that would end a field or a line.
void TsvField(std::string& out, const std::string& field) {
    static constexpr attrtools::EscapeStyle kStyle{false, true, false, attrtools::EscapeStyle::Control::Keep, false};
    attrtools::AppendEscaped(out, field, kStyle);
}

// RFC 4180: quoted when it holds a comma, a quote or a line break.
void CsvField(std::string& out, const std::string& field) {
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
        (format == "csv" ? CsvField : TsvField)(line, *fields[i]);
    }
    return line + (format == "csv" ? "\r\n" : "\n");
}

}  // namespace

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
        ItemResult result = Isolated(
            [&](Streams& own) {
                const Bytes block = ReadInput(file, own);
                uint64_t consumed = 0;
                const auto tree = LoadTree(block, file, consumed);
                bytes = block.size();
                const std::string name = DisplayName(file);
                attrtools::ForEachItemRow(tree, [&](const attrtools::ItemRow& row) {
                    if (db)
                        rows.push_back(row);
                    else
                        own.out << RowText(options.format, name, row);
                });
                WarnTrailing(block, consumed, file, own);
                return int{kExitOk};
            },
            streams);
        result.rows = std::move(rows);
        result.bytes = bytes;
        return result;
    };
    run.take = [&](size_t index, ItemResult& result) {
        if (db)
            db->Add(index + 1, DisplayName(inputs[index]), result);
        else
            out->Write(result.out);
        streams.err << result.err;
    };
    run.jobs = options.batch.jobs;
    run.outOnTerminal = !db && (options.output.empty() || options.output == "-") && streams.outIsTerminal;
    const int status = RunBatch(run, streams, !options.batch.Single());
    if (db) db->Commit();
    if (out) out->Commit();
    return status;
}

}  // namespace attrblock
