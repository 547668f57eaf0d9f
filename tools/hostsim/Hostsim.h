#pragma once

#include <attrtools/ToolFrame.h>

#include <string>
#include <vector>

namespace hostsim {

// Exit codes: those of every tool (0 played, 1 bad scenario, 2 bad command
// line or a scenario file that cannot be read), then one per kind of failure
// of the module's.
using attrtools::kExitBadData;
using attrtools::kExitOk;
using attrtools::kExitUsage;
enum ExitCode : int {
    kExitModule = attrtools::kExitFirstOwn,  // module missing, not loadable or without entry point
    kExitBlock,                              // an object's attribute block does not decode
    kExitStartRefused,                       // the module answered false to the start request
    kExitCrash,                              // the module crashed or ended the process while it played
};
static_assert(kExitCrash == 6, "the documented codes");

inline constexpr const char* kToolName = "hostsim";

// "hostsim: message" as one line on err, through the frame.
inline void Report(std::ostream& err, const std::string& message) { attrtools::Report(kToolName, err, message); }

// The whole program: parses the arguments (without the program name), plays
// the scenario, writes the transcript to streams.out and one line per error
// to streams.err. The module runs in a forked child, which writes to both too.
int Run(const std::vector<std::string>& args, attrtools::Streams& streams);

}  // namespace hostsim
