#pragma once

// What attrblock and hostsim share as programs: the streams a run uses, the
// error that ends it, the exit statuses and the command line's frame
// (--version, usage errors that say where to look).

#include <iosfwd>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace attrtools {

// The statuses every tool gives; a tool numbers its own kinds of failure
// from kExitFirstOwn on and documents them.
enum ExitCode : int {
    kExitOk = 0,
    kExitBadData = 1,  // bad or damaged input
    kExitUsage = 2,    // wrong command line, or a file it names that cannot be read or written
    kExitFirstOwn = 3,
};

// A failure that ends the run: the message is the whole error line, without
// the program name.
class ToolError : public std::runtime_error {
public:
    ToolError(int status, const std::string& message) : std::runtime_error(message), exitCode(status) {}
    int exitCode;
};

// Where a run reads and writes. A tool touches no other stream, so a test
// can run it in-process with string streams.
struct Streams {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    // Binary output is refused on a terminal unless a file is named.
    bool outIsTerminal = false;
    // A progress bar is drawn on err only when it is a terminal.
    bool errIsTerminal = false;
};

// Control characters of a message shown as '?', so that it stays one line.
std::string OneLine(std::string text);

// Adds --version (the project's version) to app, whose name is the tool's,
// and parses args (without the program name). Returns the status to end with
// when the run ends here: 0 after --help or --version, kExitUsage after one
// error line on streams.err that names an unknown subcommand as such and
// points at the --help of the (sub)command whose arguments were wrong.
std::optional<int> ParseCommandLine(CLI::App& app, const std::vector<std::string>& args, Streams& streams);

// "tool: message" as one line on err.
void ReportFailure(const std::string& tool, std::ostream& err, const std::string& message);

// Runs body and turns what it throws into one error line and its status:
// a ToolError's own, kExitBadData for anything else (out of memory too).
template <typename Body>
int ReportingFailures(const std::string& tool, std::ostream& err, Body&& body) {
    try {
        return body();
    } catch (const ToolError& e) {
        ReportFailure(tool, err, e.what());
        return e.exitCode;
    } catch (const std::bad_alloc&) {
        ReportFailure(tool, err, "out of memory");
        return kExitBadData;
    } catch (const std::exception& e) {
        ReportFailure(tool, err, e.what());
        return kExitBadData;
    }
}

}  // namespace attrtools
