#pragma once

#include <Mira3DAppAttribute/HostData.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace simhost {

using Journal = std::vector<std::string>;

// Makes the named operation answer false; with a key, only for calls whose
// first argument (key or path) is exactly that text.
struct EditorFailure {
    std::string operation;
    std::optional<std::string> key;
};

struct EditorEntry {
    std::string key;   // as passed, with its leading "."
    std::string kind;  // byte, bool, uint, ulong, int, double, string, float, int64, guid, binary
    std::string value;
};

struct EditorGroup {
    std::string path;  // full dotted path
    std::vector<EditorEntry> entries;
    std::vector<size_t> children;  // indexes into SimQuickEditor::groups
};

// A quick editor: groups addressed by full dotted paths, each with typed
// entries; setting a key again replaces its value in place.
class SimQuickEditor final : public AttributeQuickEditor {
public:
    SimQuickEditor(Journal& journal, int number, std::vector<EditorFailure> failures);
    ~SimQuickEditor() = default;

    bool Open(uint64_t& handle, bool option1, bool option2) override;
    bool SetBinary(CString key, const std::vector<unsigned char>& value) override;
    bool SetGuid(CString key, GUID value) override;
    bool SetString(CString key, CString value, bool option) override;
    bool AddGroup(CString key, const char16_t* text, bool option) override;
    bool SetInt64(CString key, int64_t value) override;
    bool SetFloat(CString key, float value, uint8_t format) override;
    bool SetDouble(CString key, double value, uint8_t format) override;
    bool SetInt(CString key, int32_t value) override;
    bool SetULong(CString key, uint32_t value) override;
    bool SetUInt(CString key, uint32_t value) override;
    bool SetBool(CString key, bool value) override;
    bool SetByte(CString key, uint8_t value) override;
    bool AddRootGroup(CString parentPath, CString name) override;
    bool SelectGroup(CString path, bool option) override;
    CString GetCurrentGroup() override;

    // The groups below the top as an indented tree, one line per group and
    // entry, each line indented by indent and two spaces a level.
    std::string PrintTree(const std::string& indent = "") const;
    const EditorGroup* FindGroup(const std::string& path) const;

    int number;                       // 1 for the first editor the host made
    uint64_t handleValue;             // what Open gives
    std::vector<std::string> calls;   // every call with its arguments and answer
    std::vector<EditorGroup> groups;  // in creation order
    std::vector<size_t> topGroups;
    std::string current;
    bool opened = false;
    int releases = 0;

private:
    bool Fails(const char* operation, const std::string& key) const;
    bool Record(std::string call, bool answer);
    bool Set(const char* operation, const CString& key, const char* kind, std::string value,
             const std::string& extra = "");
    size_t AddGroupAt(const std::string& path, const std::string& parent);

    Journal& journal_;
    std::vector<EditorFailure> failures_;
};

}  // namespace simhost
