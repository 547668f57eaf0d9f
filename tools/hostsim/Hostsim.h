#pragma once

#include <ostream>

namespace hostsim {

// Exit codes, one per kind of failure.
enum ExitCode : int {
    kExitOk = 0,
    kExitUsage = 1,         // bad command line
    kExitModule = 2,        // module missing, not loadable or without entry point
    kExitScenario = 3,      // scenario unreadable, not JSON or not of the expected shape
    kExitBlock = 4,         // an object's attribute block does not decode
    kExitStartRefused = 5,  // the module answered false to the start request
    kExitCrash = 6,         // the module crashed or ended the process while it played
};

// The whole program: parses the arguments, plays the scenario, writes the
// transcript to out and one line per error to err. The module runs in a forked
// child, which writes to out and err too.
int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace hostsim
