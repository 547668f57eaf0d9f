#pragma once

#include <attrtools/ToolFrame.h>

#include <cstdint>
#include <string>
#include <vector>

namespace attrblock {

// Blocks are shorter than 4 GiB; no input of the tool needs more.
inline constexpr uint64_t kMaxInput = uint64_t{1} << 32;

// Where a run reads and writes, and the limits it reads under.
struct Streams : attrtools::Streams {
    // The longest input a run takes (--max-input lowers it).
    uint64_t maxInput = kMaxInput;
    // The code page of narrow string fields (0: the locale's code set).
    uint32_t codePage = 0;
};

inline constexpr const char* kToolName = "attrblock";

// "attrblock: message" as one line on err, through the frame.
inline void Report(std::ostream& err, const std::string& message) { attrtools::Report(kToolName, err, message); }

using attrtools::ExitCode;
using attrtools::kExitBadData;
using attrtools::kExitOk;
using attrtools::kExitUsage;

// Runs one command line (args without the program name) and returns its exit
// status. Errors are reported as one line on streams.err.
int Run(const std::vector<std::string>& args, Streams& streams);

}  // namespace attrblock
