/*
 * Writes an object's stored pipe attributes into a quick editor and announces the result to the
 * host. ShowPipeAttributes parses the first binary block into a tree, opens the editor, lets
 * TransferNode write the tree parent first, and sends a message carrying the editor's handle. The
 * editor's current group is the state these steps share: a table node moves it, and items go to
 * whichever group is current.
 */
#include <Mira3DAppAttribute/CAttributeBuilder.h>

#include "plugin/CListener.h"

namespace mira3d::plugin {

using Mira3D::DATA::DataAttribute;
using Mira3DAppAttribute::CAttributeBuilder;
namespace Kind = Mira3D::DATA;

namespace {

bool TransferOwnStep(AttributeQuickEditor& editor, const DataAttribute& node) {
    const CString key = u"." + node.name;
    switch (node.type) {
        case Kind::kNodeTable: {
            // For table B under current group A this selects A, adds .B and then selects A.B, so
            // that B's children are written there. The first failing call stops the rest, and
            // TransferNode then skips the children.
            const CString path = editor.GetCurrentGroup();
            return editor.SelectGroup(path, false) && editor.AddGroup(key, u"", true) &&
                   editor.SelectGroup(path + u"." + node.name, false);
        }
        case Kind::kItemByte:
            return editor.SetByte(key, node.byteValue);
        case Kind::kItemBool:
            return editor.SetBool(key, node.boolValue);
        case Kind::kItemUInt:
            return editor.SetUInt(key, node.uintValue);
        case Kind::kItemULong:
            return editor.SetULong(key, node.ulongValue);
        case Kind::kItemInt:
            return editor.SetInt(key, node.intValue);
        case Kind::kItemDouble:
            return editor.SetDouble(key, node.doubleValue, 3);
        case Kind::kItemString:
            return editor.SetString(key, node.stringValue, true);
        case Kind::kItemFloat:
            return editor.SetFloat(key, node.floatValue, 3);
        case Kind::kItemInt64:
            return editor.SetInt64(key, node.int64Value);
        case Kind::kItemGuid:
            return editor.SetGuid(key, node.guidValue);
        case Kind::kItemBinary:
            return editor.SetBinary(key, node.binaryValue);
        default:
            return true;  // the root and unknown kinds write nothing
    }
}

}  // namespace

bool TransferNode(AttributeQuickEditor& editor, const DataAttribute& node) {
    if (!TransferOwnStep(editor, node)) return false;
    // A failing child loses only its own subtree. The parent group is not
    // selected again afterwards: the next table starts from whatever group the
    // editor then reports as current.
    for (const DataAttribute& child : node.children) TransferNode(editor, child);
    return true;
}

bool CListener::ShowPipeAttributes(HostObject* object) {
    if (!object || object->extensions.empty() || object->extensions.front().binBlocks.empty()) return false;
    DataAttribute root;
    // The buffer is parsed before the editor is opened, so unreadable data never creates one.
    if (!CAttributeBuilder::ReadAttributeFromBuffer(object->extensions.front().binBlocks.front(), root)) return false;
    MessageService* const messages = KeptServiceTable().messageService;
    if (!messages) return false;

    Lumo15A::Data::DataAPI::CPointer_AttributeQuickEditor editor;
    uint64_t handle = 0;
    if (!OpenPipeAttributeEditor(editor, handle)) return false;
    // False here means that the root's own step failed; failures further down are dropped by
    // TransferNode.
    if (!TransferNode(*editor.Get(), root)) return false;  // the handle releases the editor

    HostMessage filled;
    GuidFromString(filled.topic, CString(kPipeAttributeTopicText));
    filled.id = kMsgQuickEditorFilled;
    filled.codes.push_back(kModuleMessageCode);
    filled.data = &handle;
    int32_t ignored = 0;
    // The message points at the local handle and the editor is released next, so a receiver can
    // count on both only until Send returns. The outcome of Send does not change the answer.
    messages->Send(&filled, ignored);
    editor.Release();
    return true;
}

}  // namespace mira3d::plugin
