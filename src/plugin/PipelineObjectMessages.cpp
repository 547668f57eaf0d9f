/*
 * Handles the messages that name a pipeline or block annotation object. One path looks the object
 * up, passes it to ShowPipeAttributes, and afterwards activates the host's view if the cursor is
 * over it. The other reads the object's pipe attribute extension and appends its string items to
 * the host's list. Both filter on the name before asking the data service for the object, and both
 * give up quietly when a service or the object is missing.
 */
#include <Mira3DAppAttribute/CAttributeBuilder.h>
#include <Mira3DAppAttribute/DottedPath.h>
#include <Mira3DAppAttribute/HostPlatform.h>

#include "plugin/CListener.h"
#include "plugin/HostImports.h"

namespace mira3d::plugin {

using Mira3D::DATA::DataAttribute;
using Mira3DAppAttribute::CAttributeBuilder;
using Mira3DAppAttribute::GetLastSegmentStem;

namespace {

// True when the first occurrence of word starts after the first character: a
// name that begins with the word fails, whatever follows.
bool ContainsAfterStart(const CString& name, const char16_t* word) { return name.Find(std::u16string_view(word)) > 0; }

HostObject* FindHostObject(DataService& data, CString& name) {
    HostObject* object = nullptr;
    CString second;
    return data.FindObject(name, object, second) ? object : nullptr;
}

}  // namespace

void CListener::HandleShowObjectAttributes(CString name) {
    DataService* const data = KeptServiceTable().dataService;
    if (!data) return;
    // "A.管线" passes, as the word is found at 2, while "管线" alone is found at 0 and fails. The
    // annotation word must equal the last segment's stem here, whereas
    // HandleCollectStringAttributes wants it anywhere after the start.
    if (ContainsAfterStart(name, kPipelineWord) || GetLastSegmentStem(name) == CString(kBlockAnnotationWord)) {
        if (HostObject* const object = FindHostObject(*data, name)) ShowPipeAttributes(object);
    }
}

void CListener::ActivateViewUnderCursor() {
    // Without a cursor there is no window under it.
    const mira3d::plugin::GetCursorPosFunction getCursorPos = mira3d::plugin::FindGetCursorPos();
    POINT cursor;
    if (!getCursorPos || !getCursorPos(&cursor)) return;
    ViewService* const view = KeptServiceTable().viewService;
    if (!view) return;
    HWND viewWindow = nullptr;
    view->GetViewWindow(viewWindow);
    const mira3d::plugin::WindowFromPointFunction windowFromPoint = mira3d::plugin::FindWindowFromPoint();
    const mira3d::plugin::SetActiveWindowFunction setActiveWindow = mira3d::plugin::FindSetActiveWindow();
    if (!windowFromPoint || !setActiveWindow) return;
    const HWND underCursor = windowFromPoint(cursor);
    // Only the view's own window counts: a child window or another window under the cursor changes
    // nothing. The null test keeps two null handles from matching.
    if (underCursor && underCursor == viewWindow) setActiveWindow(viewWindow);
}

void CListener::HandleCollectStringAttributes(CString name, std::vector<CString>* list) {
    DataService* const data = KeptServiceTable().dataService;
    if (!data || !list) return;
    if (!ContainsAfterStart(name, kPipelineWord) && !ContainsAfterStart(name, kBlockAnnotationWord)) return;
    HostObject* const object = FindHostObject(*data, name);
    if (!object) return;
    CollectObjectStringAttributes(object, *list);
}

void CListener::CollectObjectStringAttributes(HostObject* object, std::vector<CString>& list) {
    if (!object || object->extensions.empty()) return;
    const ZephModel3DView::DataBinExtention& pipe = object->extensions.front();
    // Only the first extension is looked at, and it must carry the expected name, which
    // ShowPipeAttributes does not ask for.
    if (pipe.name != CString(kPipeAttributeExtensionName) || pipe.binBlocks.empty()) return;
    DataAttribute root;
    if (!CAttributeBuilder::ReadAttributeFromBuffer(pipe.binBlocks.front(), root)) return;
    // No message is sent here, yet without a message service nothing is collected.
    if (!KeptServiceTable().messageService) return;

    // The host expects an open editor while the strings are collected.
    Lumo15A::Data::DataAPI::CPointer_AttributeQuickEditor editor;
    uint64_t handle = 0;
    if (!OpenPipeAttributeEditor(editor, handle)) return;
    CollectStringItems(list, root);
    editor.Release();
}

// Appends name and value as neighbours, parent before children: a string item P with value 1 and a
// string child Q with value 2 add P, 1, Q, 2. Other kinds add nothing themselves, but their
// children are still visited.
void CListener::CollectStringItems(std::vector<CString>& list, const DataAttribute& node) {
    if (node.type == Mira3D::DATA::kItemString) {
        list.push_back(node.name);
        list.push_back(node.stringValue);
    }
    for (const DataAttribute& child : node.children) CollectStringItems(list, child);
}

}  // namespace mira3d::plugin
