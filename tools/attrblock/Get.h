#pragma once

#include "Batch.h"

#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace attrblock {

struct GetOptions {
    std::string file;
    std::string tablePath;            // with no item: the item's full dotted path
    std::optional<std::string> item;  // "" is a name, as items may have
    std::string type;                 // empty: string when item is given, else any kind
    std::string output;
    std::optional<std::string> fallback;  // printed for a block without the item
    bool tsv = false;                     // many blocks: a header and file<TAB>value rows
    BatchOptions batch;
};

// get's options and manual.
void GetArguments(CLI::App& app, GetOptions& options);
// get: one item's value, by its full dotted path, of one block or many.
int Get(const GetOptions& options, Streams& streams);

}  // namespace attrblock
