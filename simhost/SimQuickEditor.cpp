/*
 * Simulates a quick editor that keeps groups and typed entries in memory. Groups sit in one flat
 * vector and name their children by index, which stays valid when the vector grows. SelectGroup
 * sets the current path that AddGroup and the typed setters work on, so they are refused until a
 * group has been selected. Operations that answer a bool ask Fails whether to refuse and end in
 * Record, which journals the call with its answer. PrintTree turns the stored groups into text.
 */
#include "simhost/SimQuickEditor.h"

#include "simhost/SimText.h"

#include <Mira3DAppAttribute/TextCodec.h>

#include <cstdio>
#include <functional>

namespace simhost {

namespace {

std::string Bool(bool value) { return value ? "true" : "false"; }

// Digits counts significant digits: 9 for a float and 17 for a double are enough to read the same
// value back. A float 0.1 prints as 0.100000001. The longest double, such as
// -1.7976931348623157e+308, takes 24 characters and fits the buffer.
std::string Number(double value, int digits) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

}  // namespace

// The handle is derived from the number, so editor 1 gets 0x1001 and editors with different
// numbers have different handles.
SimQuickEditor::SimQuickEditor(Journal& journal, int number_, std::vector<EditorFailure> failures)
    : number(number_),
      handleValue(0x1000u + static_cast<uint64_t>(number_)),
      journal_(journal),
      failures_(std::move(failures)) {}

bool SimQuickEditor::Fails(const char* operation, const std::string& key) const {
    for (const EditorFailure& failure : failures_)
        if (failure.operation == operation && (!failure.key || *failure.key == key)) return true;
    return false;
}

// Returns the answer it is given, so callers can record and return in one statement. The journal
// line carries the editor's number, while the text in calls does not.
bool SimQuickEditor::Record(std::string call, bool answer) {
    call += answer ? "" : " -> false";
    journal_.push_back("editor#" + std::to_string(number) + "." + call);
    calls.push_back(std::move(call));
    return answer;
}

// Adding a path that exists returns its index and changes nothing, so its entries stay and it is
// not linked to a parent twice. That keeps paths unique, which the searches by path rely on.
size_t SimQuickEditor::AddGroupAt(const std::string& path, const std::string& parent) {
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i].path == path) return i;
    groups.push_back(EditorGroup{path, {}, {}});
    const size_t index = groups.size() - 1;
    if (parent.empty()) {
        topGroups.push_back(index);
    } else {
        // The parent is searched for after the push, because growing the vector may move the
        // groups and would break a reference taken earlier. A parent that isn't found would leave
        // the new group out of the printed tree, so callers make sure it exists.
        for (EditorGroup& group : groups)
            if (group.path == parent) group.children.push_back(index);
    }
    return index;
}

const EditorGroup* SimQuickEditor::FindGroup(const std::string& path) const {
    for (const EditorGroup& group : groups)
        if (group.path == path) return &group;
    return nullptr;
}

bool SimQuickEditor::Open(uint64_t& handle, bool option1, bool option2) {
    const std::string call = "Open(" + Bool(option1) + ", " + Bool(option2) + ")";
    // A refused Open leaves the caller's handle untouched and doesn't mark the editor as opened.
    if (Fails("Open", "")) return Record(call, false);
    opened = true;
    handle = handleValue;
    return Record(call, true);
}

bool SimQuickEditor::AddRootGroup(CString parentPath, CString name) {
    const std::string parent = Utf8(parentPath);
    // The dot is put in here, so parent "A" and name "B" give "A.B". The joined path, not the name
    // alone, is what a failure key is compared with.
    const std::string path = parent.empty() ? Utf8(name) : parent + "." + Utf8(name);
    const std::string call = "AddRootGroup(" + Quoted(parent) + ", " + Quoted(Utf8(name)) + ")";
    if (Fails("AddRootGroup", path) || (!parent.empty() && !FindGroup(parent))) return Record(call, false);
    AddGroupAt(path, parent);
    return Record(call, true);
}

bool SimQuickEditor::SelectGroup(CString path, bool option) {
    const std::string text = Utf8(path);
    const std::string call = "SelectGroup(" + Quoted(text) + ", " + Bool(option) + ")";
    // A failed selection keeps the former current group, so later setters still write there.
    if (Fails("SelectGroup", text) || !FindGroup(text)) return Record(call, false);
    current = text;
    return Record(call, true);
}

CString SimQuickEditor::GetCurrentGroup() {
    Record("GetCurrentGroup() = " + Quoted(current), true);
    return Wide(current);
}

bool SimQuickEditor::AddGroup(CString key, const char16_t* text, bool option) {
    const std::string name = Utf8(key);
    const std::string call = "AddGroup(" + Quoted(name) + ", " +
                             (text ? Quoted(Utf8(CString(text))) : std::string("null")) + ", " + Bool(option) + ")";
    if (Fails("AddGroup", name) || current.empty()) return Record(call, false);
    // No dot is added here, so the key must bring its own: with current "A", key ".B" gives "A.B"
    // and key "B" gives "AB".
    AddGroupAt(current + name, current);
    return Record(call, true);
}

// Does the work for all typed setters, which pass the value already turned into text. The extra
// text, holding options and number formats, goes only into the recorded call and not into the
// entry.
bool SimQuickEditor::Set(const char* operation, const CString& key, const char* kind, std::string value,
                         const std::string& extra) {
    const std::string name = Utf8(key);
    // Built before value is moved into an entry below, since the record needs its text too.
    const std::string call = std::string(operation) + "(" + Quoted(name) + ", " + value + extra + ")";
    if (Fails(operation, name) || current.empty()) return Record(call, false);
    for (EditorGroup& group : groups) {
        if (group.path != current) continue;
        for (EditorEntry& entry : group.entries) {
            if (entry.key == name) {
                // The kind is replaced with the value, so a key set by SetInt and then by SetBool
                // ends as a single bool entry in its first position.
                entry = EditorEntry{name, kind, std::move(value)};
                return Record(call, true);
            }
        }
        group.entries.push_back(EditorEntry{name, kind, std::move(value)});
    }
    return Record(call, true);
}

bool SimQuickEditor::SetBinary(CString key, const std::vector<unsigned char>& value) {
    return Set("SetBinary", key, "binary", "\"" + Mira3DAppAttribute::HexEncode(value) + "\"");
}
bool SimQuickEditor::SetGuid(CString key, GUID value) { return Set("SetGuid", key, "guid", GuidText(value)); }
bool SimQuickEditor::SetString(CString key, CString value, bool option) {
    return Set("SetString", key, "string", Quoted(Utf8(value)), ", " + Bool(option));
}
bool SimQuickEditor::SetInt64(CString key, int64_t value) {
    return Set("SetInt64", key, "int64", std::to_string(value));
}
bool SimQuickEditor::SetFloat(CString key, float value, uint8_t format) {
    return Set("SetFloat", key, "float", Number(value, 9), ", " + std::to_string(format));
}
bool SimQuickEditor::SetDouble(CString key, double value, uint8_t format) {
    return Set("SetDouble", key, "double", Number(value, 17), ", " + std::to_string(format));
}
bool SimQuickEditor::SetInt(CString key, int32_t value) { return Set("SetInt", key, "int", std::to_string(value)); }
bool SimQuickEditor::SetULong(CString key, uint32_t value) {
    return Set("SetULong", key, "ulong", std::to_string(value));
}
bool SimQuickEditor::SetUInt(CString key, uint32_t value) { return Set("SetUInt", key, "uint", std::to_string(value)); }
bool SimQuickEditor::SetBool(CString key, bool value) { return Set("SetBool", key, "bool", Bool(value)); }
bool SimQuickEditor::SetByte(CString key, uint8_t value) { return Set("SetByte", key, "byte", std::to_string(value)); }

// Walks depth first from each top group, printing a group's entries before its children. The
// lambda is held in a std::function so that it can call itself. Each level adds two spaces, so a
// child of a top group is indented by indent plus two.
std::string SimQuickEditor::PrintTree(const std::string& indent) const {
    std::string out;
    std::function<void(size_t, const std::string&)> print = [&](size_t index, const std::string& pad) {
        const EditorGroup& group = groups[index];
        out += pad + "group " + group.path + "\n";
        for (const EditorEntry& entry : group.entries)
            out += pad + "  " + entry.kind + " " + entry.key + " = " + entry.value + "\n";
        for (const size_t child : group.children) print(child, pad + "  ");
    };
    for (const size_t top : topGroups) print(top, indent);
    return out;
}

}  // namespace simhost
