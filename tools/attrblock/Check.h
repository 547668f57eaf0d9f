#pragma once

#include "Batch.h"

#include <string>

namespace CLI {
class App;
}

namespace attrblock {

struct CheckOptions {
    std::string file;
    std::string output;
    bool strict = false;  // bytes behind the root record are damage, not a warning
    BatchOptions batch;
};

// check's options and manual.
void CheckArguments(CLI::App& app, CheckOptions& options);
// check: whether a whole node record reads, and where it breaks.
int Check(const CheckOptions& options, Streams& streams);

}  // namespace attrblock
