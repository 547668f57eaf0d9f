#pragma once

#include <Mira3DAppAttribute/CString.h>
#include <Mira3DAppAttribute/DataAttribute.h>
#include <Mira3DAppAttribute/Guid.h>
#include <Mira3DAppAttribute/HostApplication.h>
#include <Mira3DAppAttribute/HostData.h>

#include <cstdint>
#include <vector>

namespace mira3d::plugin {

// The module's one listener. The handlers read their services from the kept
// service table at the time of each message and keep nothing afterwards.
class CListener : public Mira3D::APP::System::IMessage::IListenerEvent {
public:
    CListener();
    // Does not unregister: the host must end the module (entry code 2) first.
    ~CListener() override;

    // Never throws into the host: an exception escaping a handler answers false.
    bool OnMessage(HostMessage* message) override;
    bool IsActive() override;

    // What the module registers and unregisters; lives as long as the listener.
    ListenerRegistration& Registration() noexcept { return registration; }

    // Pipe attribute transfer: true when the tree was written into a quick
    // editor and kMsgQuickEditorFilled sent.
    bool ShowPipeAttributes(HostObject* object);

    // Pipeline object messages.
    void HandleShowObjectAttributes(CString name);
    void ActivateViewUnderCursor();
    void HandleCollectStringAttributes(CString name, std::vector<CString>* list);
    void CollectObjectStringAttributes(HostObject* object, std::vector<CString>& list);
    void CollectStringItems(std::vector<CString>& list, const Mira3D::DATA::DataAttribute& node);

    // Pipeline name grouping. depth counts from 1 at the root; nothing at
    // kMaxPipelineSearchDepth or deeper is examined.
    bool HandleGroupPipelineNames(NameGroupMap* map);
    bool FindPipelineListInNode(HostModelNode* node, std::vector<HostModelRecord>*& found, int32_t depth);
    bool FindPipelineListInRecord(HostModelRecord* record, std::vector<HostModelRecord>*& found, int32_t depth);

    static constexpr int32_t kMaxPipelineSearchDepth = 4;

private:
    ListenerRegistration registration;
};

// The one listener, made on first use and destroyed when the module unloads.
CListener& GetListener();

// The module's copy of the host's service table: all null until the first
// start request, overwritten whole by every one.
HostServiceTable& KeptServiceTable() noexcept;

// Writes one node and its subtree into the editor's current group. False when
// the node's own step failed; its subtree is then skipped.
bool TransferNode(AttributeQuickEditor& editor, const Mira3D::DATA::DataAttribute& node);

// Sets target from the registry form with braces, or to the null GUID when
// text is empty or malformed; returns a copy of target.
GUID GuidFromString(GUID& target, CString text);

// The quick editor opening sequence: create, Open, the top-level group, select
// it. On any failure the editor is released and false returned.
bool OpenPipeAttributeEditor(Lumo15A::Data::DataAPI::CPointer_AttributeQuickEditor& editor, uint64_t& handle);

// Words in object names that mark pipelines and 3D block annotations.
inline constexpr char16_t kPipelineWord[] = u"管线";
inline constexpr char16_t kBlockAnnotationWord[] = u"三维块标注";
inline constexpr char16_t kPipeAttributeExtensionName[] = u"PipeAttribute";

}  // namespace mira3d::plugin
