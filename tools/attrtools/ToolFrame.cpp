#include "ToolFrame.h"

#include <Mira3DAppAttribute/Version.h>

#include <CLI/CLI.hpp>

#include <iostream>
#include <ostream>

namespace attrtools {

std::string OneLine(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return text;
}

int ToolMain(int argc, char** argv,
             const std::function<int(const std::vector<std::string>& args, Streams& streams)>& run) {
    const Terminals terminals = SetUpStandardStreams();
    Streams streams{std::cin, std::cout, std::cerr, terminals.out, terminals.err};
    const int status = run(CommandLineArguments(argc, argv), streams);
    std::cout.flush();
    return status;
}

void Report(const std::string& tool, std::ostream& err, const std::string& message) {
    err << tool << ": " << OneLine(message) << '\n';
}

std::string ManualText(const Manual& manual) {
    std::string text;
    const auto add = [&](std::string_view heading, std::string_view body) {
        text += text.empty() ? "\n" : "\n\n";
        text.append(heading).append("\n").append(body);
    };
    add("DESCRIPTION", manual.description);
    for (const ManualSection& section : manual.sections) add(section.heading, section.text);
    add("EXAMPLES", manual.examples);
    for (const ManualSection& section : manual.notes) add(section.heading, section.text);
    add("EXIT STATUS", manual.exitStatus);
    return text;
}

namespace {

// The (sub)command whose arguments the error is about: the innermost one
// the parse got to, unless the error names an option of one above it (an
// option given after the subcommand falls through to its parent).
const CLI::App* Culprit(const CLI::App& app, const std::string& message) {
    const CLI::App* culprit = &app;
    for (std::vector<CLI::App*> parsed = app.get_subcommands(); !parsed.empty();
         parsed = parsed.back()->get_subcommands())
        culprit = parsed.back();
    const std::string named = message.substr(0, message.find(':'));
    if (named.rfind("-", 0) != 0) return culprit;
    for (const CLI::App* owner = culprit; owner; owner = owner->get_parent())
        if (owner->get_option_no_throw(named)) return owner;
    return culprit;
}

// The words that name app's subcommands from the top ("attrblock show").
std::string CommandWords(const CLI::App& app) {
    const CLI::App* parent = app.get_parent();
    return parent ? CommandWords(*parent) + " " + app.get_name() : app.get_name();
}

// The first argument that is neither an option nor an option's value, when
// app has subcommands and the parse reached none of them: a word that names
// no subcommand.
std::optional<std::string> UnknownSubcommand(const CLI::App& app, const std::vector<std::string>& args) {
    if (app.get_subcommands({}).empty() || !app.get_subcommands().empty()) return std::nullopt;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // What follows "--" is never a subcommand.
        if (arg == "--") return std::nullopt;
        if (arg.size() < 2 || arg[0] != '-') return arg;
        if (arg.find('=') != std::string::npos) continue;
        const CLI::Option* option = app.get_option_no_throw(arg);
        if (option && option->get_type_size() > 0) ++i;
    }
    return std::nullopt;
}

// Option lines show the name of an option's value, never the parser's
// types and checks ("N", not "N:UINT in [1 - 1024]"); a positional shows
// only "..." when it takes many.
void TidyOptionLines(CLI::App& app) {
    for (CLI::Option* option : app.get_options()) {
        const bool many = option->get_expected_max() > 1;
        if (option->get_type_size() == 0) continue;
        if (option->get_positional() && option->get_lnames().empty() && option->get_snames().empty()) {
            option->option_text(many ? "..." : " ");  // (empty would mean the parser's own)
            continue;
        }
        const std::string type = option->get_type_name();
        option->option_text(type.substr(0, type.find(':')) + (many ? " ..." : ""));
    }
    for (CLI::App* sub : app.get_subcommands({})) TidyOptionLines(*sub);
}

}  // namespace

std::optional<int> ParseCommandLine(CLI::App& app, const std::vector<std::string>& args, Streams& streams) {
    app.set_version_flag("--version", app.get_name() + " " + MIRA3D_VERSION_STRING, "Print the version and exit");
    TidyOptionLines(app);
    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            app.exit(e, streams.out, streams.err);
            return kExitOk;
        }
        const std::string tool = app.get_name();
        if (const std::optional<std::string> word = UnknownSubcommand(app, args)) {
            Report(tool, streams.err, "unknown command \"" + *word + "\" (see " + tool + " --help)");
        } else {
            const std::string words = CommandWords(*Culprit(app, e.what()));
            Report(
                tool, streams.err,
                (words == tool ? "" : words.substr(tool.size() + 1) + ": ") + e.what() + " (see " + words + " --help)");
        }
        return kExitUsage;
    }
}

}  // namespace attrtools
