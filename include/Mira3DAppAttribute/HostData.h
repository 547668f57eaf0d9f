#pragma once

// Code: the host's part in simhost/; the editor handle in src/plugin/CPointer_AttributeQuickEditor.cpp.
#include <Mira3DAppAttribute/CString.h>
#include <Mira3DAppAttribute/DataBinExtention.h>
#include <Mira3DAppAttribute/Export.h>
#include <Mira3DAppAttribute/Guid.h>

#include <cstdint>
#include <map>
#include <vector>

// The host's data side as the module uses it: objects with their extension
// lists, the model tree, the data service, and the attribute quick editor
// with the handle through which the module creates and releases it.
//
// Threading: everything here is called on the host's view window thread,
// within the module's handling of one message (see HostApplication.h).

// A host object. The first extension is the pipe attribute extension; its
// first byte block holds the object's attribute block. Owned by the host.
struct HostObject {
    std::vector<ZephModel3DView::DataBinExtention> extensions;
};

// One record of the host model. The module reads name and walks subRecords.
struct HostModelRecord {
    CString name;
    std::vector<HostModelRecord> subRecords;
};

// A node of the host model tree, implemented and owned by the host.
class HostModelNode {
public:
    // Sets records to the node's own record list (host-owned, valid while the
    // message is handled), or to null when it has none.
    virtual void GetRecords(std::vector<HostModelRecord>*& records) = 0;
    // Appends the child nodes (host-owned) to the caller's list.
    virtual void GetChildren(std::vector<HostModelNode*>& children) = 0;
    virtual CString GetName() = 0;

protected:
    ~HostModelNode() = default;
};

// One entry of the map that a kMsgGroupPipelineNames message carries.
struct NameGroup {
    CString name;
    std::vector<CString> members;
    bool flag = false;
};
// Keys ordered ordinally, code unit by code unit.
using NameGroupMap = std::map<CString, NameGroup>;

class DataService {
public:
    // The model's root node (host-owned), or null.
    virtual HostModelNode* GetRootNode() = 0;
    // True when found; object then points to a host-owned object that stays
    // valid while the message is handled. The module passes an empty second.
    virtual bool FindObject(CString& name, HostObject*& object, CString& second) = 0;

protected:
    ~DataService() = default;
};

// Identities passed to the data library function (HostPlatform.h).
inline constexpr GUID kAttributeQuickEditorClassId{
    0x3E4A2A08, 0xFD18, 0x41F2, {0x80, 0xD0, 0xE0, 0xB6, 0xD0, 0xC2, 0x22, 0x88}};
inline constexpr GUID kCreateInstanceId{0x2FED67B5, 0xC8EE, 0x4A78, {0x8E, 0x3B, 0x10, 0x88, 0xB7, 0xD2, 0xAE, 0x60}};
inline constexpr GUID kReleaseInstanceId{0x7F9A86E9, 0x87A5, 0x4CDB, {0xBA, 0x33, 0xF9, 0xD2, 0x7D, 0x96, 0x0D, 0x69}};

// The top-level group the module opens in every quick editor.
inline constexpr char16_t kPipeAttributeGroup[] = u"管线属性";

// The host's attribute quick editor: a tree of groups addressed by dotted
// full paths, each holding typed entries by key. Every operation but
// GetCurrentGroup answers false on failure. Keys are "." and the entry's or
// new group's name, relative to the current group.
class AttributeQuickEditor {
public:
    // handle receives a value that identifies the open editor to the host;
    // the module passes true for both options.
    virtual bool Open(uint64_t& handle, bool option1, bool option2) = 0;
    virtual bool SetBinary(CString key, const std::vector<unsigned char>& value) = 0;
    virtual bool SetGuid(CString key, GUID value) = 0;
    // The module passes true for option.
    virtual bool SetString(CString key, CString value, bool option) = 0;
    // Adds a group below the current one; text is a NUL-terminated string
    // borrowed for the call (the module passes an empty one and true).
    virtual bool AddGroup(CString key, const char16_t* text, bool option) = 0;
    virtual bool SetInt64(CString key, int64_t value) = 0;
    // The module passes 3 for format.
    virtual bool SetFloat(CString key, float value, uint8_t format) = 0;
    virtual bool SetDouble(CString key, double value, uint8_t format) = 0;
    virtual bool SetInt(CString key, int32_t value) = 0;
    virtual bool SetULong(CString key, uint32_t value) = 0;
    virtual bool SetUInt(CString key, uint32_t value) = 0;
    virtual bool SetBool(CString key, bool value) = 0;
    virtual bool SetByte(CString key, uint8_t value) = 0;
    // Adds the group name below parentPath (empty: at the top).
    virtual bool AddRootGroup(CString parentPath, CString name) = 0;
    // Makes the group at the full path current; the module passes false.
    virtual bool SelectGroup(CString path, bool option) = 0;
    virtual CString GetCurrentGroup() = 0;

protected:
    ~AttributeQuickEditor() = default;
};

namespace Lumo15A::Data::DataAPI {

// Owning handle to one quick editor, created and released through the host's
// data library function (looked up in the host process at run time). Without
// that function, or when the host declines, the handle stays empty: callers
// test Get() for null. Not copyable; users borrow the editor.
class MIRA3D_API CPointer_AttributeQuickEditor {
public:
    CPointer_AttributeQuickEditor() = default;
    CPointer_AttributeQuickEditor(const CPointer_AttributeQuickEditor&) = delete;
    CPointer_AttributeQuickEditor& operator=(const CPointer_AttributeQuickEditor&) = delete;
    // Releases the editor if the handle holds one.
    virtual ~CPointer_AttributeQuickEditor();

    // Releases any held editor, then asks the host for a new one. Never
    // throws; the handle stays empty when the host gives none.
    void Create() noexcept;
    // Empties the handle and gives the editor back to the host. Never throws.
    void Release() noexcept;

    AttributeQuickEditor* Get() const noexcept { return editor; }
    explicit operator bool() const noexcept { return editor != nullptr; }

private:
    AttributeQuickEditor* editor = nullptr;
};

}  // namespace Lumo15A::Data::DataAPI
