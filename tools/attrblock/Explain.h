#pragma once

#include "AttrBlock.h"

#include <string>

namespace CLI {
class App;
}

namespace attrblock {

struct ExplainOptions {
    std::string file;
    std::string output;
    bool fullPaths = false;
};

// explain's options and manual.
void ExplainArguments(CLI::App& app, ExplainOptions& options);
// explain: the block's bytes field by field, up to where it breaks.
int Explain(const ExplainOptions& options, Streams& streams);

}  // namespace attrblock
