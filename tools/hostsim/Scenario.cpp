/*
 * Turns the scenario's JSON into a prepared SimHost and a list of messages to play. LoadScenario
 * reads the file and passes each section to its own loader; these write straight into the host,
 * while the messages are returned. The loaders share a few small readers that check a value's type
 * and carry its position along as a path such as "/objects/0/name". The first fault throws a
 * ToolError through all of them, so a host from a failed load is partly filled and not to be
 * played.
 */
#include "Scenario.h"

#include "Hostsim.h"
#include "InputFile.h"

#include <Mira3DAppAttribute/BlockDiagnostics.h>
#include <Mira3DAppAttribute/CAttributeBuilder.h>
#include <Mira3DAppAttribute/TextCodec.h>

#include "simhost/SimText.h"

#include <attrtools/JsonCodec.h>
#include <attrtools/ToolFrame.h>

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <limits>

namespace hostsim {

using attrtools::ToolError;
using nlohmann::json;
using simhost::Wide;

namespace {

// Being noreturn, it lets callers use a pointer or value right after the check that would have
// called it. An empty position means the root and is shown as "/".
[[noreturn]] void Bad(const std::string& where, const std::string& what) {
    throw ToolError(kExitBadData, "bad scenario: " + (where.empty() ? std::string("/") : where) + ": " + what);
}

// Refuses a misspelt key instead of ignoring it. It also proves that value is an object, which the
// loaders rely on before they call Field.
void CheckKeys(const json& value, const std::string& where, std::initializer_list<const char*> allowed) {
    if (!value.is_object()) Bad(where, "expected an object");
    for (const auto& item : value.items()) {
        bool known = false;
        for (const char* key : allowed) known = known || item.key() == key;
        if (!known) Bad(where, "unknown key \"" + item.key() + "\"");
    }
}

// Null means the key is absent. A key given as JSON null is still found, so "name": null fails as
// "expected a string"; the model and cursor sections test for null themselves. The pointer leads
// into value and lives no longer than it.
const json* Field(const json& value, const char* key) {
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

std::string Str(const json& value, const std::string& where) {
    if (!value.is_string()) Bad(where, "expected a string");
    return value.get<std::string>();
}

bool Bool(const json& value, const std::string& where) {
    if (!value.is_boolean()) Bad(where, "expected true or false");
    return value.get<bool>();
}

// Reads a whole number that fits an int: 2147483647 is accepted, 2147483648 is refused, and so is
// -1 where low is 0. A number written as 1.0 is not an integer here.
int Int(const json& value, const std::string& where, int low = std::numeric_limits<int>::min()) {
    if (!value.is_number_integer()) Bad(where, "expected an integer");
    constexpr int high = std::numeric_limits<int>::max();
    // Above 2^63 a number is only unsigned; read as signed it would wrap.
    const bool inRange = value.is_number_unsigned() ? value.get<uint64_t>() <= static_cast<uint64_t>(high)
                                                    : value.get<int64_t>() >= low && value.get<int64_t>() <= high;
    if (!inRange) Bad(where, "integer out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")");
    return static_cast<int>(value.get<int64_t>());
}

// Adds the index to the position, so a wrong third entry is reported at ".../list/2".
std::vector<CString> StringList(const json& value, const std::string& where) {
    if (!value.is_array()) Bad(where, "expected an array of strings");
    std::vector<CString> list;
    for (size_t i = 0; i < value.size(); ++i) list.push_back(Wide(Str(value[i], where + "/" + std::to_string(i))));
    return list;
}

// Two digits make a byte, high half first: for "4D", pending is 4 and digit 13, giving 4 * 16 + 13
// = 77. White space is skipped anywhere, even between the halves of a byte. An empty text gives an
// empty block.
std::vector<unsigned char> FromHex(const std::string& text, const std::string& where) {
    std::vector<unsigned char> bytes;
    // The high half waiting for its partner, or -1 if there is none; 0 would not do as the mark,
    // being a digit itself.
    int pending = -1;
    for (const char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
        const int digit = Mira3DAppAttribute::HexDigitValue(c);
        if (digit < 0) Bad(where, std::string("not a hex digit: '") + c + "'");
        if (pending < 0) {
            pending = digit;
        } else {
            bytes.push_back(static_cast<unsigned char>(pending * 16 + digit));
            pending = -1;
        }
    }
    // A digit left over has no partner, so the text is refused rather than padded.
    if (pending >= 0) Bad(where, "odd number of hex digits");
    return bytes;
}

// Where the objects' block files are looked for, and how far.
struct BlockFiles {
    std::filesystem::path folder;
    bool outsideAllowed = false;
};

std::vector<unsigned char> ReadBlockFile(const std::string& name, const std::string& where, const BlockFiles& files) {
    // The system would read the name only up to the NUL: another file.
    if (name.find('\0') != std::string::npos) Bad(where, "a block file name may not hold a NUL");
    std::filesystem::path path;
    std::vector<unsigned char> block;
    std::string why = ResolveBlockFile(name, files.folder, files.outsideAllowed, path);
    // Only a regular file: a pipe or a device may never end.
    if (why.empty()) why = ReadWholeFile(path, kMaxBlockFileBytes, true, block);
    // ResolveBlockFile sets path for most failures too, so one message can serve both steps.
    if (!why.empty()) Bad(where, "cannot read block file " + Utf8Path(path) + ": " + why);
    return block;
}

// Gets an object's block from one of three sources. The caller must have seen at least one of the
// keys: if neither hex nor file is there, tree is used without a test.
std::vector<unsigned char> ObjectBlock(const json& object, const std::string& where, const BlockFiles& files) {
    const json* hex = Field(object, "blockHex");
    const json* file = Field(object, "blockFile");
    const json* tree = Field(object, "tree");
    // Each comparison counts as 0 or 1, so a sum above 1 means that several sources were given.
    if ((hex != nullptr) + (file != nullptr) + (tree != nullptr) > 1)
        Bad(where, "give at most one of blockHex, blockFile and tree");
    if (hex) return FromHex(Str(*hex, where + "/blockHex"), where + "/blockHex");
    if (file) return ReadBlockFile(Str(*file, where + "/blockFile"), where + "/blockFile", files);
    Mira3D::DATA::DataAttribute root;
    try {
        root = std::move(attrtools::ReadTreeDocument(*tree, {.forBlock = true}).tree);
    } catch (const attrtools::JsonError& e) {
        Bad(where + "/tree" + e.location, e.what());
    }
    std::vector<unsigned char> block;
    // A tree is saved to bytes here, so that all three sources give the caller the same form.
    if (!Mira3DAppAttribute::CAttributeBuilder::SaveAttributeToBuffer(block, root))
        Bad(where + "/tree", "the tree cannot be saved as a block");
    return block;
}

// Decodes the block for the verdict alone and drops the tree. A failure throws kExitBlock rather
// than kExitBadData, which tells an undecodable block apart from a faulty scenario by the exit
// code.
void CheckDecodes(const std::vector<unsigned char>& block, const std::string& objectName) {
    Mira3D::DATA::DataAttribute root;
    Mira3DAppAttribute::BlockReadFailure failure;
    if (Mira3DAppAttribute::InspectAttributeBlock(block, root, nullptr, &failure, nullptr)) return;
    std::string why = failure.reason.empty() ? "" : ": " + failure.reason;
    if (!failure.path.empty()) why += " at " + failure.path;
    throw ToolError(kExitBlock, "block of object \"" + objectName + "\" does not decode (" +
                                    std::to_string(block.size()) + " bytes, offset " + std::to_string(failure.offset) +
                                    why + ")");
}

// Adds each object to the host with either no extension or exactly one. A block is optional:
// without one, the extension is there but its binBlocks stay empty, which is not the same as
// withoutExtension.
void LoadObjects(const json& objects, const std::string& where, simhost::SimHost& host, const BlockFiles& files) {
    if (!objects.is_array()) Bad(where, "expected an array of objects");
    for (size_t i = 0; i < objects.size(); ++i) {
        const std::string at = where + "/" + std::to_string(i);
        const json& object = objects[i];
        CheckKeys(object, at,
                  {"name", "extensionName", "blockHex", "blockFile", "tree", "withoutExtension", "allowUndecodable"});
        const json* name = Field(object, "name");
        if (!name) Bad(at, "missing \"name\"");
        const std::string objectName = Str(*name, at + "/name");
        // Must come before the insertion below, since operator[] would quietly hand back the first
        // object of that name.
        if (host.data.objects.count(Wide(objectName))) Bad(at + "/name", "object named twice");

        // Creates the object, so one without extension still exists in the host.
        HostObject& target = host.data.objects[Wide(objectName)];
        // An explicit false counts like an absent key.
        if (const json* without = Field(object, "withoutExtension");
            without && Bool(*without, at + "/withoutExtension")) {
            if (Field(object, "blockHex") || Field(object, "blockFile") || Field(object, "tree"))
                Bad(at, "an object without extension has no block");
            continue;
        }
        ZephModel3DView::DataBinExtention pipe;
        const json* extensionName = Field(object, "extensionName");
        pipe.name = extensionName ? Wide(Str(*extensionName, at + "/extensionName")) : CString(u"PipeAttribute");
        if (Field(object, "blockHex") || Field(object, "blockFile") || Field(object, "tree")) {
            std::vector<unsigned char> block = ObjectBlock(object, at, files);
            const json* allow = Field(object, "allowUndecodable");
            // With allowUndecodable set to true the check is skipped, so a block that does not
            // decode can still be given to the object.
            if (!(allow && Bool(*allow, at + "/allowUndecodable"))) CheckDecodes(block, objectName);
            pipe.binBlocks.push_back(std::move(block));
        }
        target.extensions.push_back(std::move(pipe));
    }
}

// Appends the records to out, each with its sub-records inside it. The outermost call passes depth
// 1, so 64 levels are accepted and the 65th is refused, which bounds the recursion. A record
// without a name is allowed.
void LoadRecords(const json& records, const std::string& where, std::vector<HostModelRecord>& out, int depth) {
    if (!records.is_array()) Bad(where, "expected an array of records");
    if (depth > 64) Bad(where, "records nested too deep");
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string at = where + "/" + std::to_string(i);
        CheckKeys(records[i], at, {"name", "subRecords"});
        HostModelRecord record;
        if (const json* name = Field(records[i], "name")) record.name = Wide(Str(*name, at + "/name"));
        // The sub-records go into the local record first, and the whole branch is then moved into
        // out.
        if (const json* subs = Field(records[i], "subRecords"))
            LoadRecords(*subs, at + "/subRecords", record.subRecords, depth + 1);
        out.push_back(std::move(record));
    }
}

// Fills a node that is already in the tree: the caller creates it with an empty name, and the name
// is set here if given. Depth is bounded as for the records.
void LoadNode(const json& value, const std::string& where, simhost::SimModelNode& node, int depth) {
    CheckKeys(value, where, {"name", "records", "noRecordList", "children"});
    if (depth > 64) Bad(where, "nodes nested too deep");
    if (const json* name = Field(value, "name")) node.name = Wide(Str(*name, where + "/name"));
    if (const json* records = Field(value, "records")) LoadRecords(*records, where + "/records", node.records, 1);
    // The key is the opposite of the field: noRecordList true makes hasRecordList false. Records
    // given beside it are stored all the same.
    if (const json* none = Field(value, "noRecordList")) node.hasRecordList = !Bool(*none, where + "/noRecordList");
    if (const json* children = Field(value, "children")) {
        if (!children->is_array()) Bad(where + "/children", "expected an array of nodes");
        // Each child is filled completely before the next is added, so no reference from AddChild
        // is needed after a later sibling has been created.
        for (size_t i = 0; i < children->size(); ++i)
            LoadNode((*children)[i], where + "/children/" + std::to_string(i), node.AddChild(CString()), depth + 1);
    }
}

// Adds each window before its children, whose parent id is then already known to the host. Windows
// at the top level get parent 0, passed by LoadDesktop.
void LoadWindows(const json& windows, const std::string& where, simhost::SimHost& host, int parent, int depth) {
    if (!windows.is_array()) Bad(where, "expected an array of windows");
    if (depth > 64) Bad(where, "windows nested too deep");
    for (size_t i = 0; i < windows.size(); ++i) {
        const std::string at = where + "/" + std::to_string(i);
        CheckKeys(windows[i], at, {"id", "rect", "children"});
        const json* id = Field(windows[i], "id");
        const json* rect = Field(windows[i], "rect");
        if (!id || !rect) Bad(at, "a window needs \"id\" and \"rect\"");
        if (!rect->is_array() || rect->size() != 4) Bad(at + "/rect", "expected [left, top, right, bottom]");
        int r[4];
        // The int k is turned into size_t for the JSON index; edges may be negative.
        for (int k = 0; k < 4; ++k) r[k] = Int((*rect)[static_cast<size_t>(k)], at + "/rect/" + std::to_string(k));
        const int windowId = Int(*id, at + "/id", 1);
        // A false answer from AddWindow is taken to mean that the id is already in use.
        if (!host.windows.AddWindow(windowId, r[0], r[1], r[2], r[3], parent)) Bad(at + "/id", "window id used twice");
        if (const json* children = Field(windows[i], "children"))
            LoadWindows(*children, at + "/children", host, windowId, depth + 1);
    }
}

// Accepts a JSON number, a known message name, or a number as text, which allows hexadecimal that
// JSON lacks. With base 0, "0x10" is 16 and "010" is 8.
uint32_t MessageId(const json& value, const std::string& where) {
    if (value.is_number_integer()) {
        // A negative number is an integer but not an unsigned one, so it is refused here before it
        // could wrap.
        if (!value.is_number_unsigned() || value.get<uint64_t>() > 0xFFFFFFFFu)
            Bad(where, "message number out of range (0 to 0xFFFFFFFF)");
        return value.get<uint32_t>();
    }
    if (!value.is_string()) Bad(where, "expected a message name or number");
    const std::string text = value.get<std::string>();
    for (const uint32_t id :
         {kMsgShowObjectAttributes, kMsgGroupPipelineNames, kMsgCollectStringAttributes, kMsgQuickEditorFilled})
        if (text == MessageName(id)) return id;
    // stoull takes a sign and blanks, and negates what follows a minus.
    if (text.empty() || text[0] < '0' || text[0] > '9') Bad(where, "unknown message \"" + text + "\"");
    // Receives how many characters stoull has read. For "12x" that is 2 of 3, so the text is
    // refused below instead of being read as 12.
    size_t used = 0;
    unsigned long long number = 0;
    try {
        number = std::stoull(text, &used, 0);
    } catch (const std::out_of_range&) {
        Bad(where, "message number out of range (0 to 0xFFFFFFFF)");
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size()) Bad(where, "unknown message \"" + text + "\"");
    // unsigned long long can hold more than 32 bits: "4294967296" gets this far and would become 0
    // in the cast.
    if (number > 0xFFFFFFFFull) Bad(where, "message number out of range (0 to 0xFFFFFFFF)");
    return static_cast<uint32_t>(number);
}

// Reads a message apart from its map: that key is allowed here, but LoadMessages reads it. Which
// fields suit which id is not checked, so an unneeded one is accepted without effect on the rest.
ScenarioMessage LoadMessage(const json& value, const std::string& where) {
    CheckKeys(value, where, {"id", "name", "list", "map", "topic", "nullData"});
    ScenarioMessage step;
    const json* id = Field(value, "id");
    if (!id) Bad(where, "missing \"id\"");
    step.id = MessageId(*id, where + "/id");
    if (const json* name = Field(value, "name")) step.name = Wide(Str(*name, where + "/name"));
    if (const json* list = Field(value, "list")) step.list = StringList(*list, where + "/list");
    if (const json* topic = Field(value, "topic")) {
        const std::string text = Str(*topic, where + "/topic");
        // Writes the GUID straight into step.topic. Without the key the topic keeps its default.
        if (CLSIDFromString(Wide(text).GetString(), &step.topic) != S_OK) Bad(where + "/topic", "not a GUID in braces");
    }
    if (const json* nullData = Field(value, "nullData")) step.nullData = Bool(*nullData, where + "/nullData");
    return step;
}

// The JSON key serves twice: it is the key in the map and also the group's name, unless "name"
// gives another.
void LoadMap(const json& value, const std::string& where, NameGroupMap& map) {
    if (!value.is_object()) Bad(where, "expected an object of groups");
    for (const auto& item : value.items()) {
        const std::string at = where + "/" + item.key();
        CheckKeys(item.value(), at, {"name", "members", "flag"});
        NameGroup group;
        group.name = Wide(item.key());
        if (const json* name = Field(item.value(), "name")) group.name = Wide(Str(*name, at + "/name"));
        if (const json* members = Field(item.value(), "members")) group.members = StringList(*members, at + "/members");
        if (const json* flag = Field(item.value(), "flag")) group.flag = Bool(*flag, at + "/flag");
        map[Wide(item.key())] = std::move(group);
    }
}

// Needs no return at the end, because Bad does not come back.
simhost::SimDataLibrary::CreateMode CreateModeOf(const std::string& text, const std::string& where) {
    if (text == "create") return simhost::SimDataLibrary::CreateMode::Create;
    if (text == "decline") return simhost::SimDataLibrary::CreateMode::Decline;
    if (text == "throw") return simhost::SimDataLibrary::CreateMode::Throw;
    Bad(where, "expected \"create\", \"decline\" or \"throw\"");
}

// Clears pointers in host.table, and Play later copies that table for the module, so this has to
// happen before playing. A service that is absent or true keeps its pointer.
void LoadServices(const json& services, const std::string& where, simhost::SimHost& host) {
    CheckKeys(services, where, {"data", "messages", "view"});
    // A service given as false is missing from the table the module gets.
    const auto drop = [&](const char* key, auto*& service) {
        if (const json* v = Field(services, key); v && !Bool(*v, where + "/" + key)) service = nullptr;
    };
    drop("data", host.table.dataService);
    drop("messages", host.table.messageService);
    drop("view", host.table.viewService);
}

// Sets how the simulated data library behaves towards the module. Settings that are not given keep
// their defaults in target.
void LoadDataLibrary(const json& library, const std::string& where, simhost::SimDataLibrary& target) {
    CheckKeys(library, where, {"create", "throwOnRelease", "editorFailures"});
    if (const json* mode = Field(library, "create"))
        target.createMode = CreateModeOf(Str(*mode, where + "/create"), where + "/create");
    if (const json* t = Field(library, "throwOnRelease")) target.throwOnRelease = Bool(*t, where + "/throwOnRelease");
    if (const json* failures = Field(library, "editorFailures")) {
        if (!failures->is_array()) Bad(where + "/editorFailures", "expected an array");
        for (size_t i = 0; i < failures->size(); ++i) {
            const std::string at = where + "/editorFailures/" + std::to_string(i);
            CheckKeys((*failures)[i], at, {"operation", "key"});
            const json* op = Field((*failures)[i], "operation");
            if (!op) Bad(at, "missing \"operation\"");
            // The key starts as nullopt and is set if given, so a failure without a key stays
            // distinct from one with an empty key.
            simhost::EditorFailure failure{Str(*op, at + "/operation"), std::nullopt};
            if (const json* key = Field((*failures)[i], "key")) failure.key = Str(*key, at + "/key");
            target.editorFailures.push_back(std::move(failure));
        }
    }
}

// The model tree, the windows, the view window and the cursor.
void LoadDesktop(const json& root, simhost::SimHost& host) {
    // A null model is treated like a missing one: SetRoot is not called, and the host is left
    // without a root from here.
    if (const json* model = Field(root, "model"); model && !model->is_null())
        LoadNode(*model, "/model", host.data.SetRoot(CString()), 1);
    if (const json* windows = Field(root, "windows")) LoadWindows(*windows, "/windows", host, 0, 1);
    // This id and the active one are stored as given; neither is compared with the windows loaded
    // above.
    if (const json* view = Field(root, "viewWindow")) host.view.viewWindow = Int(*view, "/viewWindow", 0);
    if (const json* active = Field(root, "activeWindow")) host.windows.activeWindow = Int(*active, "/activeWindow", 0);
    // As with the model, null leaves the host's cursor setting untouched.
    if (const json* cursor = Field(root, "cursor"); cursor && !cursor->is_null()) {
        if (!cursor->is_array() || cursor->size() != 2) Bad("/cursor", "expected [x, y]");
        host.windows.cursor = POINT{Int((*cursor)[0], "/cursor/0"), Int((*cursor)[1], "/cursor/1")};
    }
}

// Keeps the order of the array, which is the order in which Play delivers the messages.
std::vector<ScenarioMessage> LoadMessages(const json& messages, const std::string& where) {
    if (!messages.is_array()) Bad(where, "expected an array of messages");
    std::vector<ScenarioMessage> steps;
    for (size_t i = 0; i < messages.size(); ++i) {
        const std::string at = where + "/" + std::to_string(i);
        ScenarioMessage step = LoadMessage(messages[i], at);
        if (const json* map = Field(messages[i], "map")) LoadMap(*map, at + "/map", step.map);
        steps.push_back(std::move(step));
    }
    return steps;
}

// The scenario file's JSON. Any readable file, so that a pipe (hostsim
// <(...)) serves too; one that cannot be read is the command line's fault.
json ReadScenarioJson(const std::filesystem::path& file) {
    // The size limit matters here, as the scenario may come from a pipe, which has no length to
    // check beforehand.
    std::vector<unsigned char> bytes;
    if (const std::string why = ReadWholeFile(file, kMaxScenarioBytes, false, bytes); !why.empty())
        throw ToolError(kExitUsage, "bad scenario: cannot read " + Utf8Path(file) + ": " + why);
    const std::string text(bytes.begin(), bytes.end());
    bytes = {};
    try {
        return attrtools::ParseJson(text);
    } catch (const attrtools::JsonError& e) {
        throw ToolError(kExitBadData, "bad scenario: " + Utf8Path(file) + ": " + e.what());
    }
}

}  // namespace

// Never returns null; an unknown id gives "". MessageId compares against these names to find an
// id, so a new message needs an entry both here and in the list there.
const char* MessageName(uint32_t id) {
    switch (id) {
        case kMsgShowObjectAttributes:
            return "ShowObjectAttributes";
        case kMsgGroupPipelineNames:
            return "GroupPipelineNames";
        case kMsgCollectStringAttributes:
            return "CollectStringAttributes";
        case kMsgQuickEditorFilled:
            return "QuickEditorFilled";
        default:
            return "";
    }
}

// Fills host in place and returns the messages. All sections are optional: an empty object gives a
// run with just the version, start and end calls.
Scenario LoadScenario(const std::filesystem::path& file, simhost::SimHost& host, const ScenarioOptions& options) {
    const json root = ReadScenarioJson(file);
    CheckKeys(root, "",
              {"description", "services", "dataLibrary", "objects", "model", "windows", "viewWindow", "cursor",
               "activeWindow", "messages"});
    // Checked to be a string and then dropped.
    if (const json* d = Field(root, "description")) Str(*d, "/description");
    if (const json* services = Field(root, "services")) LoadServices(*services, "/services", host);
    if (const json* library = Field(root, "dataLibrary")) LoadDataLibrary(*library, "/dataLibrary", host.dataLibrary);
    // Block files are looked up from the scenario's own folder, not from the current one. For a
    // bare file name parent_path is empty, which ResolveBlockFile reads as ".".
    if (const json* objects = Field(root, "objects"))
        LoadObjects(*objects, "/objects", host, BlockFiles{file.parent_path(), options.allowOutsidePaths});
    LoadDesktop(root, host);
    Scenario scenario;
    if (const json* messages = Field(root, "messages")) scenario.messages = LoadMessages(*messages, "/messages");
    return scenario;
}

}  // namespace hostsim
