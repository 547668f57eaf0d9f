#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace attrblock {

// Blocks are shorter than 4 GiB; no input of the tool needs more.
inline constexpr uint64_t kMaxInput = uint64_t{1} << 32;

// Where a run reads and writes. The tool touches no other stream, so a test
// can run it in-process with string streams.
struct Streams {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    // Binary output is refused on a terminal unless -o names a file.
    bool outIsTerminal = false;
    // A progress bar is drawn on err only when it is a terminal.
    bool errIsTerminal = false;
    // The longest input a run takes (--max-input lowers it).
    uint64_t maxInput = kMaxInput;
    // The code page of narrow string fields (0: the locale's code set).
    uint32_t codePage = 0;
};

enum ExitCode : int { kExitOk = 0, kExitBadData = 1, kExitUsage = 2 };

// Runs one command line (args without the program name) and returns its exit
// status. Errors are reported as one line on streams.err.
int Run(const std::vector<std::string>& args, Streams& streams);

}  // namespace attrblock
