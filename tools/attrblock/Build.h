#pragma once

#include "AttrBlock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace attrblock {

struct BuildOptions {
    std::vector<std::string> pairs;
    std::string pairsFile;
    std::string output;
    bool flag = false;
    std::optional<uint64_t> guidSeed;
};

// build's options and manual.
void BuildArguments(CLI::App& app, BuildOptions& options);
// build: a block from dotted path and value pairs.
int Build(const BuildOptions& options, Streams& streams);

}  // namespace attrblock
