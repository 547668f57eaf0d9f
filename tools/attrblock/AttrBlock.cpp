// The command line: the tool's options, its manual and its commands.
#include "AttrBlock.h"

#include "Build.h"
#include "Check.h"
#include "CommandLine.h"
#include "Diff.h"
#include "Explain.h"
#include "Get.h"
#include "Json.h"
#include "Rows.h"
#include "Show.h"
#include "View.h"

#include <Mira3DAppAttribute/AnsiCodePage.h>

#include <CLI/CLI.hpp>

#include <optional>

namespace attrblock {

namespace {

// Every command's options, filled in by the parse.
struct Options {
    ShowOptions show;
    CheckOptions check;
    ExplainOptions explain;
    ToJsonOptions toJson;
    FromJsonOptions fromJson;
    BuildOptions build;
    GetOptions get;
    RowsOptions rows;
    DiffOptions diff;
    ViewOptions view;
};

// A command's options (a member of Options): given to its arguments, which
// register them and its manual, and to the command.
template <auto Member, auto Arguments>
void Register(CLI::App& app, Options& o) {
    Arguments(app, o.*Member);
}
template <auto Member, auto Command>
int Act(const Options& o, Streams& streams) {
    return Command(o.*Member, streams);
}

struct Subcommand {
    const char* name;
    const char* summary;
    void (*arguments)(CLI::App& app, Options& o);
    int (*action)(const Options& o, Streams& streams);
};

const Subcommand kSubcommands[] = {
    {"show", "The tree as an indented outline, one line a node", Register<&Options::show, ShowArguments>,
     Act<&Options::show, Show>},
    {"check", "Whether a whole node record reads, and where it breaks", Register<&Options::check, CheckArguments>,
     Act<&Options::check, Check>},
    {"explain", "Annotated byte layout of a block, field by field", Register<&Options::explain, ExplainArguments>,
     Act<&Options::explain, Explain>},
    {"to-json", "The tree as JSON, lossless", Register<&Options::toJson, ToJsonArguments>,
     Act<&Options::toJson, ToJson>},
    {"from-json", "The block of a JSON tree", Register<&Options::fromJson, FromJsonArguments>,
     Act<&Options::fromJson, FromJson>},
    {"build", "A block from dotted path and value pairs", Register<&Options::build, BuildArguments>,
     Act<&Options::build, Build>},
    {"get", "One item's value, by its full dotted path", Register<&Options::get, GetArguments>,
     Act<&Options::get, Get>},
    {"rows", "One row per item: TSV, CSV, JSON lines or an SQLite database", Register<&Options::rows, RowsArguments>,
     Act<&Options::rows, Rows>},
    {"diff", "What differs between two trees, node by node", Register<&Options::diff, DiffArguments>,
     Act<&Options::diff, Diff>},
    {"view", "One HTML page: the tree beside its bytes, or two trees compared", Register<&Options::view, ViewArguments>,
     Act<&Options::view, View>},
};

}  // namespace

int Run(const std::vector<std::string>& args, Streams& streams) {
    CLI::App app("attrblock - inspect, check, explain, convert and build attribute blocks", "attrblock");
    app.allow_windows_style_options(false);  // "/path" is a file, never an option
    app.require_subcommand(1);
    app.footer(attrtools::ManualText({
        .description = R"(  An attribute block is the byte image of one attribute tree. Run
  "attrblock COMMAND --help" for the manual of a command.)",
        .sections = {{"NARROW TEXT", R"(  String fields of a block are UTF-16, but a host may write narrow text in
  its ANSI code page. --ansi-codepage CP (before or after the command) reads
  them in Windows code page CP: 936 (Chinese GBK), 54936 (GB18030), 932,
  949, 950, 1250 to 1258, 437 to 874, 20127 (ASCII), 28591 to 28606 (ISO
  8859), 65001 (UTF-8), ...; without it they read in the locale's code set.
  A code page decodes as Windows does: a byte or sequence it does not define
  becomes its default character (UTF-8: U+FFFD), the rest converts. Text
  that does not convert from the locale's code set reads as empty; check
  names each such field.)"}},
        .examples = R"(  attrblock build Pipe.DN=100 Pipe.Material=Steel -o pipe.blk
  attrblock show pipe.blk
  attrblock check damaged.blk)",
        .notes = {kFilesNotes},
        .exitStatus = kExitStatusText,
    }));

    Streams run = streams;
    app.add_option("--max-input", run.maxInput,
                   "Refuse an input longer than SIZE bytes (K, M, G: 1024, 1024^2, 1024^3; default and at most 4G)")
        ->type_name("SIZE")
        ->transform(CLI::AsSizeValue(false))
        ->check(CLI::Range(uint64_t{0}, kMaxInput));
    app.add_option("--ansi-codepage", run.codePage,
                   "Read narrow string fields in Windows code page CP (936, 1252, 65001, ...; default: the locale's)")
        ->type_name("CP");
    app.fallthrough();

    Options options;
    for (const Subcommand& command : kSubcommands) {
        CLI::App* sub = app.add_subcommand(command.name, command.summary);
        command.arguments(*sub, options);
    }
    if (const std::optional<int> status = attrtools::ParseCommandLine(app, args, streams)) return *status;
    const Subcommand* chosen = nullptr;
    for (const Subcommand& command : kSubcommands)
        if (app.got_subcommand(command.name)) chosen = &command;

    // The reading thread's code page, as it was once the run is over.
    struct CodePage {
        uint32_t before = Mira3DAppAttribute::GetThreadAnsiCodePage();
        ~CodePage() { Mira3DAppAttribute::SetThreadAnsiCodePage(before); }
    } codePage;
    if (!Mira3DAppAttribute::SetThreadAnsiCodePage(run.codePage)) {
        Report(streams.err, "--ansi-codepage " + std::to_string(run.codePage) +
                                ": no code set for that code page on this system (see attrblock --help)");
        return kExitUsage;
    }
    if (!chosen) return kExitUsage;
    return attrtools::ReportingFailures(kToolName, streams.err, [&] { return chosen->action(options, run); });
}

}  // namespace attrblock
