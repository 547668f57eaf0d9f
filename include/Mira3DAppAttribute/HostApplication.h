#pragma once

// Code: the host's part in simhost/; the entry point and listener in src/plugin/EntryPoint.cpp, CListener.cpp.
#include <Mira3DAppAttribute/CString.h>
#include <Mira3DAppAttribute/Export.h>
#include <Mira3DAppAttribute/Guid.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

// The host's side of the plug-in frame: how the host starts and stops the
// module, the service table it hands over, its message records and the
// listener interface the module implements.
//
// Threading: the host calls Mira3DAPPEntryPoint and every IListenerEvent
// operation on one thread, the one that owns its view window. Nothing here is
// locked; calls must not overlap.

class DataService;
class ViewService;
class MessageService;

namespace Mira3D::APP::System::IMessage {
class IListenerEvent;
}

// Codes of EntryRequest::code.
inline constexpr int32_t kEntryNoOp = 1;
inline constexpr int32_t kEntryEnd = 2;           // unregister the listener
inline constexpr int32_t kEntryStart = 3;         // data: HostServiceTable*
inline constexpr int32_t kEntryQueryVersion = 4;  // data: int32_t* receiving kEntryVersion
inline constexpr int32_t kEntryVersion = 116;

// Message ids the module receives (HostMessage::data given for each).
inline constexpr uint32_t kMsgShowObjectAttributes = 0xB0000000;     // const CString* object name
inline constexpr uint32_t kMsgGroupPipelineNames = 0xB000000B;       // NameGroupMap*
inline constexpr uint32_t kMsgCollectStringAttributes = 0xB0000019;  // std::vector<CString>*; name in text
// Message id the module sends once a quick editor is filled; data points to
// the 8-byte editor handle value from AttributeQuickEditor::Open and is only
// valid during MessageService::Send.
inline constexpr uint32_t kMsgQuickEditorFilled = 0xB0000003;

inline constexpr uint32_t kDefaultMessageMask = 0xAFFFFFFF;
// The one entry of the codes of the module's registration and sent messages.
inline constexpr uint32_t kModuleMessageCode = 0x60000001;

// Topic that a kMsgCollectStringAttributes message must carry.
inline constexpr char16_t kStringQueryTopicText[] = u"{B0CB2EEF-EFA5-479C-8F05-B3CC10676E07}";
inline constexpr GUID kStringQueryTopic{0xB0CB2EEF, 0xEFA5, 0x479C, {0x8F, 0x05, 0xB3, 0xCC, 0x10, 0x67, 0x6E, 0x07}};
// Topic of the kMsgQuickEditorFilled message.
inline constexpr char16_t kPipeAttributeTopicText[] = u"{CAD7ADBB-C1F6-4A5F-AE98-5B1DCC0F3C18}";
inline constexpr GUID kPipeAttributeTopic{0xCAD7ADBB, 0xC1F6, 0x4A5F, {0xAE, 0x98, 0x5B, 0x1D, 0xCC, 0x0F, 0x3C, 0x18}};
// Identity of the module's listener registration.
inline constexpr char16_t kListenerIdText[] = u"{568FD8C4-EF52-4327-94E6-7B07FF6F6801}";
inline constexpr GUID kListenerId{0x568FD8C4, 0xEF52, 0x4327, {0x94, 0xE6, 0x7B, 0x07, 0xFF, 0x6F, 0x68, 0x01}};

// A 16-byte value of the host's ordered sets; its meaning is the host's.
using HostKey = std::array<uint8_t, 16>;

struct EntryRequest {
    int32_t code = 0;
    void* data = nullptr;
};

// Eleven pointer-sized entries, copied whole by the module on every start
// request. Entries the module does not use are the host's business; any entry
// may be null. The services stay owned by the host and must outlive the
// module's registration.
struct HostServiceTable {
    void* entry0 = nullptr;
    DataService* dataService = nullptr;
    void* entry2 = nullptr;
    void* entry3 = nullptr;
    void* entry4 = nullptr;
    void* entry5 = nullptr;
    MessageService* messageService = nullptr;
    ViewService* viewService = nullptr;
    void* entry8 = nullptr;
    void* entry9 = nullptr;
    void* entry10 = nullptr;
};
static_assert(sizeof(HostServiceTable) == 11 * sizeof(void*));
static_assert(offsetof(HostServiceTable, dataService) == 1 * sizeof(void*));
static_assert(offsetof(HostServiceTable, messageService) == 6 * sizeof(void*));
static_assert(offsetof(HostServiceTable, viewService) == 7 * sizeof(void*));

// A message in either direction. The sender owns it and whatever data points
// to; the receiver borrows both for the duration of the call. word1 to word4,
// codes, mask and keys are the host's; the module sets codes and mask only on
// the messages it sends.
struct HostMessage {
    GUID topic;
    GUID uid;
    uint64_t word1 = 0;
    uint64_t word2 = 0;
    CString text;
    int32_t word3 = 0;
    uint32_t id = 0;
    std::vector<uint32_t> codes;
    int32_t word4 = 0;
    uint32_t mask = kDefaultMessageMask;
    std::set<HostKey> keys;
    void* data = nullptr;

    // topic and uid start as new GUIDs.
    HostMessage() {
        CreateNewGuid(topic);
        CreateNewGuid(uid);
    }
};

// What the module registers with the message service. The module owns its
// registration; the host keeps the pointer until UnregisterListener is called
// with the same pointer.
struct ListenerRegistration {
    GUID listenerId;
    CString name;
    std::vector<uint32_t> codes;
    std::set<uint32_t> codeSet;
    Mira3D::APP::System::IMessage::IListenerEvent* listener = nullptr;
    uint32_t mask = kDefaultMessageMask;
    std::set<HostKey> keys;

    // listenerId starts as a new GUID.
    ListenerRegistration() { CreateNewGuid(listenerId); }
};

namespace Mira3D::APP::System::IMessage {

// Implemented by the module, called by the host on its view window's thread.
class IListenerEvent {
public:
    virtual ~IListenerEvent() = default;
    // The message and its data stay the host's; the module keeps nothing of
    // either after returning.
    virtual bool OnMessage(HostMessage* message) = 0;
    virtual bool IsActive() = 0;
};

}  // namespace Mira3D::APP::System::IMessage

// Implemented by the host. The module borrows the service from the kept
// service table; it never deletes it.
class MessageService {
public:
    // The message stays the caller's; result is the host's answer, which the
    // module ignores.
    virtual void Send(HostMessage* message, int32_t& result) = 0;
    // The registration is the module's and stays valid until unregistered.
    virtual void RegisterListener(ListenerRegistration* registration) = 0;
    // Given the pointer that was registered.
    virtual void UnregisterListener(ListenerRegistration* registration) = 0;

protected:
    ~MessageService() = default;
};

class ViewService {
public:
    // Leaves window untouched (the module passes null) when there is no view.
    virtual void GetViewWindow(HWND& window) = 0;

protected:
    ~ViewService() = default;
};

// The module's entry: 1 does nothing, 2 unregisters the listener, 3 keeps
// the service table at data and registers the listener, 4 writes
// kEntryVersion to the int32_t at data. True on success; false for an unknown
// code, a null request, or a null data with code 3 or 4. Never throws.
extern "C" MIRA3D_API bool Mira3DAPPEntryPoint(EntryRequest* request);
using Mira3DAPPEntryPointFn = bool (*)(EntryRequest*);
