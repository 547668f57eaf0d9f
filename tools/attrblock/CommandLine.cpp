/*
 * Registers the options that several commands share and holds the common parts of their manuals.
 * The Add functions bind CLI11 options to variables of the caller, which are filled only when the
 * app parses and so must live until then. Values refused during the parse raise CLI11 errors,
 * whereas Utf16Arg converts text on request and throws ToolError with the status its caller picks.
 * SetManual turns a command's finished manual into its help footer.
 */
#include "CommandLine.h"

#include "Encoding.h"

#include <CLI/CLI.hpp>

#include <charconv>

namespace attrblock {

using attrtools::ToolError;

// file may be null; a single input's name then stays in batch.files only.
void AddBatch(CLI::App& app, BatchOptions& batch, std::string* file) {
    app.add_option("FILE", batch.files, "Attribute blocks (directories with -r)");
    app.add_flag("-r,--recursive", batch.recursive, "Read every regular file below each directory FILE, by name");
    app.add_option("--files-from", batch.filesFrom, "Also read the files named in LIST, one a line (- for stdin)")
        ->type_name("LIST");
    app.add_flag("-0,--null", batch.nulSeparated, "The names of LIST end with NUL (find -print0), not a line end");
    // Without allow_extra_args(false) a vector option would also swallow the arguments after it:
    // in "--include '*.blk' models", models has to remain a FILE.
    app.add_option("--include", batch.include,
                   "With -r, take only files whose name matches GLOB (*, ?, [a-z]; may be repeated)")
        ->type_name("GLOB")
        ->allow_extra_args(false);
    app.add_option("--exclude", batch.exclude, "With -r, leave out files whose name matches GLOB (may be repeated)")
        ->type_name("GLOB")
        ->allow_extra_args(false);
    // The range applies to a given value only; without -j, batch.jobs keeps what it held before.
    app.add_option("-j,--jobs", batch.jobs, "Threads to use (default: one for each CPU the process may use)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));
    // Runs after the options are parsed, so the fields of batch are final here. FILE cannot simply
    // be marked required, since --files-from alone is enough.
    app.callback([&batch, file] {
        if (batch.files.empty() && batch.filesFrom.empty()) throw CLI::RequiredError("FILE");
        // front() needs a non-empty list, so Single() must be false when the names come from
        // --files-from alone.
        if (file && batch.Single()) *file = batch.files.front();
    });
}

// A seed is a decimal number from 0 to 2^64-1, digits only: a value out of
// range or empty is refused, never clamped or taken as no seed.
void AddGuidSeed(CLI::App& app, std::optional<uint64_t>& seed, const char* help) {
    app.add_option_function<std::string>(
           "--guid-seed",
           [&seed](const std::string& text) {
               uint64_t value = 0;
               const char* end = text.data() + text.size();
               const auto parsed = std::from_chars(text.data(), end, value);
               // from_chars skips no spaces and takes no sign for an unsigned type, so " 7", "+7"
               // and "-1" fail. "12x" stops at the x, leaving ptr short of end, and
               // 18446744073709551616 sets an out-of-range error. seed is assigned only after
               // these tests, so 0 is a real seed, distinct from an unset one.
               if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end)
                   throw CLI::ValidationError("--guid-seed",
                                              "\"" + text + "\" is not a whole number from 0 to 18446744073709551615");
               seed = value;
           },
           help)
        ->type_name("N");
}

// Only stores the path; nothing is opened during the parse.
void AddOutput(CLI::App& app, std::string& output) {
    app.add_option("-o,--output", output, "Write to OUT (whole or not at all) instead of standard output")
        ->type_name("OUT");
}

// A namespace-scope const is local to its source file by default; the extern declaration in the
// header is what lets other files link to it. Line breaks and indentation inside the raw string
// are part of the printed help.
const attrtools::ManualSection kManyBlocksNotes{
    "MANY BLOCKS", R"(  Given several FILEs, -r DIR or --files-from LIST, every block is read in
  one process on -j N threads (default: one for each CPU the process may
  use, as taskset or a container sets them); the results come in
  input order, each tagged with its file, then a summary line on standard
  error ("998 ok, 2 damaged"). A folder or file below -r DIR that cannot be
  read is one line on standard error, counted as unreadable, and the walk
  goes on. The exit status is 1 when any block was damaged, 2 when any file
  or folder could not be read. On a terminal, a progress line
  (count, rate, time left) is drawn on standard error while the work runs
  past a second; it is cleared only before a line goes to that terminal.)"};

const attrtools::ManualSection kFilesNotes{"FILES",
                                           R"(  Every FILE may be "-" for standard input; an input longer than 4 GiB, or
  than --max-input SIZE, is refused. Output goes to standard output unless
  -o OUT is given. A regular file OUT, a new one, or the file that a symlink
  OUT leads to, is written whole or not at all (a nameless file beside it,
  then put in its place). A device, a FIFO or /dev/stdout is written
  through.)"};

const char* const kExitStatusText = R"(  0 success, 1 bad or damaged data (also: item not found, an input over the
  size limit), 2 wrong usage, a file that cannot be opened or read, or an
  output that cannot be written (a full disk, say: the run stops there).
  Every error is one line on standard error naming the file and the byte
  offset or the JSON location, or the output and the system's reason.)";

// where leads the message, as in "get: PATH: not valid UTF-8". status lets a caller report a bad
// argument as wrong usage but bad file content as damaged data.
CString Utf16Arg(std::string_view utf8, const std::string& where, int status) {
    auto units = attrtools::TryUtf8ToUtf16(utf8);
    if (!units) throw ToolError(status, where + ": not valid UTF-8");
    return CString(std::move(*units));
}

// The text is rendered at the time of the call, so later changes to manual do not show; a second
// call replaces the footer.
void SetManual(CLI::App& command, const attrtools::Manual& manual) { command.footer(attrtools::ManualText(manual)); }

}  // namespace attrblock
