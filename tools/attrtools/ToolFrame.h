#pragma once

// What attrblock and hostsim share as programs: the streams a run uses, the
// error that ends it, the exit statuses, the command line's frame (--version,
// usage errors that say where to look), and the process's platform side:
// arguments, standard streams, system error texts and file names
// (posix/, win32/, one chosen by the build).

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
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

// The arguments after the program name, as UTF-8. On Windows they come from
// the wide command line: argv holds them in the ANSI code page, which may not
// hold every character of a file name.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Which standard streams are terminals (on Windows a console; NUL, also a
// character device, is none).
struct Terminals {
    bool out = false;
    bool err = false;
};
// Readies the standard streams for a run, once, before any is used: bytes
// pass unchanged (binary mode on Windows: no CR added before LF, no end at a
// 0x1A byte), and a Windows console shows UTF-8 until the process exits.
Terminals SetUpStandardStreams();

// The system's text for an error number (errno's value; GetLastError()'s on
// Windows) as UTF-8 like every other message, without a final stop or newline.
std::string SystemMessage(unsigned long code);

// Every file a tool opens is opened through the path of its UTF-8 name: as
// the bytes are on POSIX, their UTF-16 on Windows (which the wide file API
// takes, so that a name beyond the ANSI code page opens). Never build a path
// from a narrow name directly: on Windows that reads it in the ANSI code page.
std::filesystem::path PathFromUtf8(std::string_view name);
// A path as UTF-8 text, the inverse of PathFromUtf8.
std::string Utf8Path(const std::filesystem::path& path);

// Control characters of a message shown as '?', so that it stays one line.
std::string OneLine(std::string text);

// Adds --version (the project's version) to app, whose name is the tool's,
// tidies its option lines in --help (the value's name, not the parser's
// types and checks), and parses args (without the program name). Returns the status to end with
// when the run ends here: 0 after --help or --version, kExitUsage after one
// error line on streams.err that names an unknown subcommand as such and
// points at the --help of the (sub)command whose arguments were wrong.
std::optional<int> ParseCommandLine(CLI::App& app, const std::vector<std::string>& args, Streams& streams);

// Every tool's main: readies the standard streams, runs run on the process's
// arguments and streams, and flushes standard output before the status is
// returned.
int ToolMain(int argc, char** argv,
             const std::function<int(const std::vector<std::string>& args, Streams& streams)>& run);

// A tool's --help ends with its manual, in one layout for every tool and
// command: DESCRIPTION first, then its own sections, EXAMPLES (commands, one
// a line), the notes many commands share, and EXIT STATUS last. Headings are
// upper case on lines of their own, text indented by two spaces.
struct ManualSection {
    std::string_view heading;
    std::string_view text;  // its lines, each indented by two spaces, without a final line end
};
struct Manual {
    std::string_view description{};
    std::vector<ManualSection> sections{};  // the tool's or command's own
    std::string_view examples{};
    std::vector<ManualSection> notes{};  // those many commands share
    std::string_view exitStatus{};
};
// The manual laid out as the footer of --help: a blank line before each heading.
std::string ManualText(const Manual& manual);

// "tool: message" as one line on err: every error and warning a tool writes.
void Report(const std::string& tool, std::ostream& err, const std::string& message);

// Runs body and turns what it throws into one error line and its status:
// a ToolError's own, kExitBadData for anything else (out of memory too).
template <typename Body>
int ReportingFailures(const std::string& tool, std::ostream& err, Body&& body) {
    try {
        return body();
    } catch (const ToolError& e) {
        Report(tool, err, e.what());
        return e.exitCode;
    } catch (const std::bad_alloc&) {
        Report(tool, err, "out of memory");
        return kExitBadData;
    } catch (const std::exception& e) {
        Report(tool, err, e.what());
        return kExitBadData;
    }
}

}  // namespace attrtools
