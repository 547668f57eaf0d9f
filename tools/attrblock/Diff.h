#pragma once

#include "AttrBlock.h"

#include <cstdint>
#include <functional>
#include <string>

namespace CLI {
class App;
}

namespace attrblock {

struct DiffOptions {
    std::string a, b;
    std::string output;
    bool ignoreGuids = false;
    bool ignoreExtensions = false;
    bool stat = false;       // counts only
    bool recursive = false;  // A and B are directories of blocks
    // Given each line as it is printed with the nodes it names: their places
    // in depth-first order in A and in B, or -1 where it names none there.
    std::function<void(const std::string& line, int64_t inA, int64_t inB)> onLine;
};

// diff's options and manual.
void DiffArguments(CLI::App& app, DiffOptions& options);
// diff: what differs between two trees (or two directories of blocks), node
// by node.
int Diff(const DiffOptions& options, Streams& streams);

}  // namespace attrblock
