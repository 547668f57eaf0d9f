#pragma once

#include "Batch.h"

#include <string>

namespace CLI {
class App;
}

namespace attrblock {

struct ShowOptions {
    std::string file;
    std::string output;
    bool guids = false;
    BatchOptions batch;
};

// show's options and manual.
void ShowArguments(CLI::App& app, ShowOptions& options);
// show: the tree as an indented outline, one line a node.
int Show(const ShowOptions& options, Streams& streams);

}  // namespace attrblock
