/*
 * Runs one scenario against the attribute module and prints what the module did. Run parses the
 * arguments, lets LoadScenario fill a fresh SimHost, picks a module file and hands everything to
 * PlayApart. Play makes the calls into the module in a fixed order: version query, start, the
 * scenario's messages, end. The SimHost is the shared state: its journal, sent messages, editors
 * and active window are what Transcript compares with its last mark, so a mark has to be set
 * before the module is called and Since called after it.
 */
#include "Hostsim.h"

#include "InputFile.h"
#include "Player.h"
#include "Scenario.h"

#include "simhost/ModuleLoader.h"
#include "simhost/SimHost.h"
#include "simhost/SimText.h"

#include <attrtools/ToolFrame.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace hostsim {

namespace fs = std::filesystem;
using simhost::GuidText;
using simhost::Hex32;
using simhost::Hex64;
using simhost::Quoted;
using simhost::QuotedList;
using simhost::Utf8;

namespace {

const char* const kModuleFile = simhost::kModuleFileName;

fs::path SelfDirectory() { return simhost::ExecutableDirectory(); }

// Next to the binary (a build tree), the installed library directory, then
// the module this binary was built with.
std::vector<fs::path> DefaultModulePaths() {
    const fs::path dir = SelfDirectory();
    std::vector<fs::path> paths;
    // An empty directory leaves out the first two places. The build path is added either way, so
    // the list is never empty, and Run counts on that when it takes front().
    if (!dir.empty()) {
        paths.push_back(dir / kModuleFile);
        paths.push_back(dir / ".." / HOSTSIM_LIBDIR / kModuleFile);
    }
    paths.push_back(PathFromUtf8(HOSTSIM_BUILD_MODULE));
    return paths;
}

// An empty list gives "[]". The separator depends on the text so far, so it stands between codes
// and not after the last.
std::string Codes(const std::vector<uint32_t>& codes) {
    std::string text;
    for (const uint32_t code : codes) text += (text.empty() ? "" : ", ") + Hex32(code);
    return "[" + text + "]";
}

// MessageName answers an unknown id with an empty string, not with null, so a std::string can be
// built from it and the bare number is shown instead.
std::string MessageTitle(uint32_t id) {
    const std::string name = MessageName(id);
    return name.empty() ? Hex32(id) : name + " (" + Hex32(id) + ")";
}

// Keeps positions in the host's logs rather than copies of them, which works as long as those logs
// just grow while a scenario plays. Stream and host are held by reference and must outlive it.
class Transcript {
public:
    Transcript(std::ostream& out, simhost::SimHost& host) : out_(out), host_(host) { Mark(); }

    // Skips whatever has been logged up to now: entries not yet printed by Since will not appear
    // later.
    void Mark() {
        journal_ = host_.journal.size();
        editors_ = host_.dataLibrary.editors.size();
        sent_ = host_.messages.sent.size();
        active_ = host_.windows.activeWindow;
    }

    // Everything the module did since the last mark.
    void Since() {
        // With a mark of 3 and a journal of 5 entries, entries 3 and 4 are printed. With nothing
        // new the heading is left out too.
        if (journal_ < host_.journal.size()) {
            out_ << "  host calls:\n";
            for (size_t i = journal_; i < host_.journal.size(); ++i) out_ << "    " << host_.journal[i] << "\n";
        }
        for (size_t i = sent_; i < host_.messages.sent.size(); ++i) {
            const simhost::SentMessage& sent = host_.messages.sent[i];
            out_ << "  sent " << MessageTitle(sent.id) << " topic " << GuidText(sent.topic) << " codes "
                 << Codes(sent.codes) << " mask " << Hex32(sent.mask);
            // Three cases: data that was an editor handle, other data, and none.
            if (sent.handle)
                out_ << " data -> handle " << Hex64(*sent.handle);
            else
                out_ << (sent.hasData ? " data" : " no data");
            out_ << "\n";
            // The editor is looked up at printing time, while editorSnapshot is its text at
            // sending. A handle that no longer finds an editor therefore prints the snapshot as
            // well.
            const simhost::SimQuickEditor* editor =
                sent.handle ? host_.dataLibrary.FindByHandle(*sent.handle) : nullptr;
            // Only worth showing when the module changed the editor after sending.
            if (!sent.editorSnapshot.empty() && (!editor || editor->PrintTree() != sent.editorSnapshot)) {
                out_ << "    editor at send:\n";
                Indent(sent.editorSnapshot, "      ");
            }
        }
        // Starts at the old count, so an editor from an earlier step is not listed again, even if
        // it has changed since.
        for (size_t i = editors_; i < host_.dataLibrary.editors.size(); ++i) {
            const simhost::SimQuickEditor& editor = *host_.dataLibrary.editors[i];
            out_ << "  quick editor #" << editor.number << ", released " << editor.releases << " time"
                 << (editor.releases == 1 ? "" : "s") << (editor.groups.empty() ? ", no groups" : ":") << "\n";
            Indent(editor.PrintTree(), "    ");
        }
        if (host_.windows.activeWindow != active_)
            out_ << "  active window " << host_.windows.activeWindow << " (was " << active_ << ")\n";
        // Moves the mark on, so that Play can call Since after the start and again after the end
        // without printing an entry twice.
        Mark();
    }

private:
    // Puts pad before each line of text. A final newline adds no blank line: after "a\nb\n" start
    // equals the size and the loop stops. Without a final newline, end is npos and substr cuts the
    // huge length down to what is left.
    void Indent(const std::string& text, const std::string& pad) {
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find('\n', start);
            out_ << pad << text.substr(start, end - start) << "\n";
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }

    std::ostream& out_;
    simhost::SimHost& host_;
    size_t journal_ = 0, editors_ = 0, sent_ = 0;
    int active_ = 0;
};

void PrintMap(std::ostream& out, const NameGroupMap& map) {
    out << "  map, " << map.size() << " entr" << (map.size() == 1 ? "y" : "ies") << (map.empty() ? "" : ":") << "\n";
    for (const auto& [key, group] : map)
        out << "    " << Quoted(Utf8(key)) << " name " << Quoted(Utf8(group.name)) << " flag "
            << (group.flag ? "true" : "false") << " members " << QuotedList(group.members) << "\n";
}

// Delivers one step and prints the answer and its effects. The name, list and map are copied
// first, because the module gets pointers to them and may write there, while the scenario stays
// const and keeps the values to compare with.
void PlayMessage(std::ostream& out, Transcript& transcript, simhost::SimHost& host, PlayRecord& record, size_t number,
                 const ScenarioMessage& step) {
    HostMessage message;
    message.id = step.id;
    message.topic = step.topic;
    CString name = step.name;
    std::vector<CString> list = step.list;
    NameGroupMap map = step.map;

    out << "\nmessage " << number << ": " << MessageTitle(step.id);
    switch (step.id) {
        case kMsgShowObjectAttributes:
            if (!step.nullData) out << " name " << Quoted(Utf8(name));
            message.data = &name;
            break;
        case kMsgCollectStringAttributes:
            out << " text " << Quoted(Utf8(name)) << " topic " << GuidText(step.topic);
            message.text = name;
            message.data = &list;
            break;
        case kMsgGroupPipelineNames:
            message.data = &map;
            break;
        // Other ids go out with just the id and the topic filled in here.
        default:
            break;
    }
    // Comes after the switch, so it overrides the pointer set there. A text set for
    // kMsgCollectStringAttributes stays in the message.
    if (step.nullData) {
        message.data = nullptr;
        out << " with null data";
    }
    out << "\n";

    // Both must come before Deliver: the mark separates this message's effects from earlier ones,
    // and the step has to be on record if the module does not return.
    transcript.Mark();
    SetStep(record, "message " + std::to_string(number) + " (" + MessageTitle(step.id) + ")");
    // An optional keeps "no listener registered" apart from a listener that answered false.
    const std::optional<bool> answer = host.messages.Deliver(message);
    out << "  answer: " << (answer ? (*answer ? "true" : "false") : "not delivered, no listener registered") << "\n";
    transcript.Since();
    // The module never saw the local list or map in this case, so they have nothing to show.
    if (step.nullData) return;
    if (step.id == kMsgCollectStringAttributes) {
        out << "  list " << QuotedList(list) << ", " << (list.size() - step.list.size()) << " appended\n";
    } else if (step.id == kMsgGroupPipelineNames) {
        PrintMap(out, map);
    }
}

}  // namespace

// Cuts a longer text to 255 characters plus the NUL, as step is an array of 256. The text is
// passed through "%s" so that a percent sign in it is not read as a format.
void SetStep(PlayRecord& record, const std::string& step) {
    std::snprintf(record.step, sizeof record.step, "%s", step.c_str());
}

// Returns kExitModule or kExitStartRefused when playing cannot begin, else kExitOk, even if
// messages were answered with false. It writes record.step but leaves record.finished alone.
int Play(std::ostream& out, std::ostream& err, simhost::SimHost& host, const Scenario& scenario,
         const std::string& modulePath, PlayRecord& record) {
    SetStep(record, "loading the module");
    simhost::LoadedModule module(modulePath);
    if (!module.Entry()) {
        Report(err, "cannot load module " + modulePath + ": " + module.error());
        return kExitModule;
    }

    out << "module loaded\n";
    Transcript transcript(out, host);
    // Stays 0 in the output if the module writes no version. A false answer to the query is
    // printed but does not stop the run.
    int32_t version = 0;
    SetStep(record, "entry 4 (query version)");
    const bool versionAnswer = module.Call(kEntryQueryVersion, &version);
    out << "entry 4 (query version): " << (versionAnswer ? "true" : "false") << ", value " << version << "\n";
    // A copy, so the module cannot change host.table through the pointer it gets. It lives until
    // Play returns, which covers the messages and the end call.
    HostServiceTable table = host.table;
    SetStep(record, "entry 3 (start)");
    const bool started = module.Call(kEntryStart, &table);
    out << "entry 3 (start): " << (started ? "true" : "false") << "\n";
    transcript.Since();
    // Tested after Since, so that the host calls of a refused start are still printed. The end
    // entry is not called on this path.
    if (!started) {
        Report(err, "the module refused to start");
        return kExitStartRefused;
    }

    for (size_t i = 0; i < scenario.messages.size(); ++i)
        PlayMessage(out, transcript, host, record, i + 1, scenario.messages[i]);

    SetStep(record, "entry 2 (end)");
    out << "\nentry 2 (end): " << (module.Call(kEntryEnd, nullptr) ? "true" : "false") << "\n";
    transcript.Since();
    // After this, Play's locals are destroyed, with module last because it was declared first.
    SetStep(record, "unloading the module");
    return kExitOk;
}

int Run(const std::vector<std::string>& args, attrtools::Streams& streams) {
    std::ostream& out = streams.out;
    std::ostream& err = streams.err;
    CLI::App app{"hostsim - play a scenario against the attribute module", kToolName};
    app.allow_windows_style_options(false);  // "/path" is a file, never an option
    std::string scenarioPath;
    std::string modulePath;
    ScenarioOptions options;
    app.add_option("scenario", scenarioPath, "Scenario file (JSON)")->required();
    app.add_option("-m,--module", modulePath,
                   "The module to load (default: next to hostsim, then ../lib, then the build tree's)")
        ->type_name("FILE");
    app.add_flag("--allow-outside-paths", options.allowOutsidePaths,
                 "Let block files be absolute paths or lie outside the scenario's folder");
    app.footer(attrtools::ManualText({
        .description = "  Loads the attribute module as the host does, plays a scenario of host\n"
                       "  objects, model tree, windows and messages, and prints what the module did.",
        .examples = "  hostsim examples/scenarios/show-pipe-attributes.json",
        .exitStatus = "  0 done, 1 bad scenario, 2 bad command line or unreadable scenario file,\n"
                      "  3 module not loadable, 4 undecodable block, 5 the module refused to start,\n"
                      "  6 the module crashed.",
    }));
    if (const std::optional<int> status = attrtools::ParseCommandLine(app, args, streams)) return *status;

    simhost::SimHost host;
    Scenario scenario;
    // The lambda fills host and scenario by reference, so both must exist before it runs. Its own
    // result is just the exit code.
    const int loaded = attrtools::ReportingFailures(kToolName, err, [&] {
        try {
            scenario = LoadScenario(PathFromUtf8(scenarioPath), host, options);
        } catch (const std::bad_alloc&) {
            // Turned into a ToolError so that a scenario too big for memory ends with the exit
            // code of a bad scenario and names its file.
            throw attrtools::ToolError(kExitBadData, "bad scenario: " + scenarioPath + ": out of memory");
        }
        return int{kExitOk};
    });
    if (loaded != kExitOk) return loaded;

    // A path from --module is not looked up here; if it cannot be loaded, Play reports it.
    if (modulePath.empty()) {
        const std::vector<fs::path> candidates = DefaultModulePaths();
        for (const fs::path& candidate : candidates) {
            std::error_code error;
            // This overload does not throw: a place that cannot be examined counts as missing and
            // the search goes on.
            if (fs::exists(candidate, error)) {
                modulePath = Utf8Path(candidate);
                break;
            }
        }
        if (modulePath.empty()) {
            Report(err, "module not found; looked for " + Utf8Path(candidates.front()) +
                            " and others; give it with --module");
            return kExitModule;
        }
    }
    return PlayApart(out, err, host, scenario, modulePath);
}

}  // namespace hostsim
