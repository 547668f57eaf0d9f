/*
 * Records the messages a module sends and the listeners it registers, and passes host messages
 * back to those listeners. Send and the registration calls keep copies of the fields, so later
 * changes to the caller's records don't alter what was recorded. The active list instead holds the
 * raw pointers, which Deliver follows, so a record and its listener must stay alive while
 * registered.
 */
#include "simhost/SimMessageService.h"

#include "simhost/SimDataLibrary.h"
#include "simhost/SimText.h"

#include <algorithm>
#include <stdexcept>

namespace simhost {

namespace {

std::string Describe(const ListenerRegistration& r) {
    std::string codes;
    for (const uint32_t code : r.codes) codes += (codes.empty() ? "" : ", ") + Hex32(code);
    return "listener " + GuidText(r.listenerId) + " name " + Quoted(Utf8(r.name)) + " codes [" + codes + "] mask " +
           Hex32(r.mask);
}

}  // namespace

void SimMessageService::Send(HostMessage* message, int32_t& result) {
    // Zero is the answer for every message, a null one included.
    result = 0;
    if (!message) {
        journal_.push_back("MessageService.Send(null)");
        return;
    }
    SentMessage copy;
    copy.topic = message->topic;
    copy.id = message->id;
    copy.codes = message->codes;
    copy.mask = message->mask;
    copy.hasData = message->data != nullptr;
    // Only this message id has its data read as a 64-bit handle; for others just the presence of
    // data is noted.
    if (message->id == kMsgQuickEditorFilled && message->data) {
        copy.handle = *static_cast<const uint64_t*>(message->data);
        // The tree is printed now because the editor can still change after Send. An editor that
        // was never opened is not matched.
        if (const SimQuickEditor* editor = editors_.FindByHandle(*copy.handle))
            copy.editorSnapshot = editor->PrintTree();
    }
    journal_.push_back("MessageService.Send " + Hex32(copy.id) + " topic " + GuidText(copy.topic) +
                       (copy.handle ? " handle " + Hex64(*copy.handle) : ""));
    sent.push_back(std::move(copy));
}

void SimMessageService::RegisterListener(ListenerRegistration* registration) {
    // Throwing first leaves active, events and the journal as they were.
    if (throwOnRegister) throw std::runtime_error("simulated message service failure");
    RegistrationEvent event;
    event.registered = true;
    event.pointer = registration;
    if (registration) event.copy = *registration;
    journal_.push_back("MessageService.RegisterListener " +
                       (registration ? Describe(*registration) : std::string("null")));
    // The same pointer registered twice gets two entries, and each UnregisterListener call removes
    // one of them. A null is journalled and kept as an event but never becomes active.
    if (registration) active.push_back(registration);
    events.push_back(std::move(event));
}

void SimMessageService::UnregisterListener(ListenerRegistration* registration) {
    RegistrationEvent event;
    event.pointer = registration;
    if (registration) event.copy = *registration;
    // The match is by address, not by listener id or other fields. Null is therefore never found
    // and is reported as not registered.
    const auto found = std::find(active.begin(), active.end(), registration);
    event.known = found != active.end();
    if (event.known) active.erase(found);
    journal_.push_back("MessageService.UnregisterListener " +
                       (registration ? Describe(*registration) : std::string("null")) +
                       (event.known ? "" : " (not registered)"));
    events.push_back(std::move(event));
}

std::optional<bool> SimMessageService::Deliver(HostMessage& message) {
    std::optional<bool> answer;
    std::vector<Mira3D::APP::System::IMessage::IListenerEvent*> delivered;
    // The listener may register or unregister while handling; walk a copy.
    const std::vector<ListenerRegistration*> registrations = active;
    for (const ListenerRegistration* registration : registrations) {
        auto* listener = registration->listener;
        // Registrations that share a listener deliver once: with listeners X, Y, X, all active, X
        // is called, then Y, and Y's answer is returned. The listener is noted before IsActive is
        // asked, so an inactive one is not asked again.
        if (!listener || std::find(delivered.begin(), delivered.end(), listener) != delivered.end()) continue;
        delivered.push_back(listener);
        if (!listener->IsActive()) continue;
        answer = listener->OnMessage(&message);
    }
    return answer;
}

}  // namespace simhost
