#pragma once

#include <Mira3DAppAttribute/HostApplication.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace simhost {

using Journal = std::vector<std::string>;

// One registration or unregistration, with the record's fields as they were
// at the call.
struct RegistrationEvent {
    bool registered = false;  // false: unregistered
    bool known = true;        // an unregistration of a pointer that was registered
    const ListenerRegistration* pointer = nullptr;
    ListenerRegistration copy;
};

// A message that the module sent, copied during Send. For a
// kMsgQuickEditorFilled message with data, handle is the value it pointed to.
struct SentMessage {
    GUID topic;
    uint32_t id = 0;
    std::vector<uint32_t> codes;
    uint32_t mask = 0;
    bool hasData = false;
    std::optional<uint64_t> handle;
    // The groups and entries of the editor that the handle names, printed at
    // the moment of Send (empty when no editor matches).
    std::string editorSnapshot;
};

class SimDataLibrary;

class SimMessageService final : public MessageService {
public:
    SimMessageService(Journal& journal, const SimDataLibrary& editors) : journal_(journal), editors_(editors) {}
    ~SimMessageService() = default;

    void Send(HostMessage* message, int32_t& result) override;
    void RegisterListener(ListenerRegistration* registration) override;
    void UnregisterListener(ListenerRegistration* registration) override;

    // Delivers the message to every distinct registered listener that reports
    // IsActive, in registration order; the last answer, or nullopt when none
    // was delivered.
    std::optional<bool> Deliver(HostMessage& message);

    bool throwOnRegister = false;               // RegisterListener throws std::runtime_error
    std::vector<ListenerRegistration*> active;  // one entry per registration
    std::vector<RegistrationEvent> events;
    std::vector<SentMessage> sent;

private:
    Journal& journal_;
    const SimDataLibrary& editors_;
};

}  // namespace simhost
