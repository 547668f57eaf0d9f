#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace attrblock {

// Where a run reads and writes. The tool touches no other stream, so a test
// can run it in-process with string streams.
struct Streams {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    // Binary output is refused on a terminal unless -o names a file.
    bool outIsTerminal = false;
};

enum ExitCode : int { kExitOk = 0, kExitBadData = 1, kExitUsage = 2 };

// Runs one command line (args without the program name) and returns its exit
// status. Errors are reported as one line on streams.err.
int Run(const std::vector<std::string>& args, Streams& streams);

}  // namespace attrblock
