/*
 * Answers the host's messages and holds helpers that the handlers share. OnMessage picks a handler
 * by message id, casts the untyped data pointer to the type that id implies, and turns an
 * exception into false. The constructor fills the registration that the module entry hands to the
 * message service. GuidFromString yields the null GUID for bad text, and OpenPipeAttributeEditor
 * prepares the quick editor both for showing and for collecting attributes.
 */
#include "plugin/CListener.h"

namespace mira3d::plugin {

CListener::CListener() {
    GuidFromString(registration.listenerId, CString(kListenerIdText));
    registration.codes.push_back(kModuleMessageCode);
    registration.mask = kDefaultMessageMask;
    // The registration points back at this object, so it must be unregistered before the listener
    // is destroyed.
    registration.listener = this;
}

CListener::~CListener() = default;

bool CListener::IsActive() { return true; }

bool CListener::OnMessage(HostMessage* message) {
    if (!message) return false;
    try {
        switch (message->id) {
            case kMsgShowObjectAttributes:
                if (!message->data) return false;
                HandleShowObjectAttributes(*static_cast<const CString*>(message->data));
                ActivateViewUnderCursor();
                return true;
            case kMsgGroupPipelineNames:
                return HandleGroupPipelineNames(static_cast<NameGroupMap*>(message->data));
            case kMsgCollectStringAttributes: {
                if (!message->data) return false;
                GUID topic;
                GuidFromString(topic, CString(kStringQueryTopicText));
                // A query for another topic is answered true with the list untouched.
                if (!(message->topic == topic)) return true;
                HandleCollectStringAttributes(message->text, static_cast<std::vector<CString>*>(message->data));
                return true;
            }
            default:
                return true;
        }
    } catch (...) {
        // Allocation failure or a throwing host service: report, never unwind
        // into the host's message loop.
        return false;
    }
}

CListener& GetListener() {
    // Made on the first call, destroyed when the module is unloaded; a
    // constructor that throws leaves it unmade for the next call.
    static CListener listener;
    return listener;
}

GUID GuidFromString(GUID& target, CString text) {
    target = GUID_NULL;
    if (text.IsEmpty() || CLSIDFromString(text.GetString(), &target) != S_OK) target = GUID_NULL;
    return target;
}

bool OpenPipeAttributeEditor(Lumo15A::Data::DataAPI::CPointer_AttributeQuickEditor& editor, uint64_t& handle) {
    editor.Create();
    AttributeQuickEditor* const quickEditor = editor.Get();
    if (!quickEditor) return false;
    // Each step runs only if the one before it succeeded. On success the editor stays open and the
    // caller's pointer object has to release it.
    if (!quickEditor->Open(handle, true, true) || !quickEditor->AddRootGroup(CString(), CString(kPipeAttributeGroup)) ||
        !quickEditor->SelectGroup(CString(kPipeAttributeGroup), false)) {
        editor.Release();
        return false;
    }
    return true;
}

}  // namespace mira3d::plugin
