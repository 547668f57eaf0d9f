#pragma once

#include "Batch.h"

#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace attrblock {

struct RowsOptions {
    std::string output;
    std::string format = "tsv";
    std::string sqlite;
    BatchOptions batch;
};

// rows' options and manual.
void RowsArguments(CLI::App& app, RowsOptions& options);
// rows: one row per item of one block or many, as TSV, CSV or JSON lines, or
// an SQLite database of blocks and items.
int Rows(const RowsOptions& options, Streams& streams);

// field appended as one TSV field: backslash, tab, LF and CR as \\, \t, \n, \r.
void AppendTsvField(std::string& out, std::string_view field);

}  // namespace attrblock
