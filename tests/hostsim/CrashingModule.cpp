// A stand-in module for hostsim's crash reports: it registers its listener as
// the real module does, answers every message, and takes its process down
// where CRASHING_MODULE says:
//   segv, abort, pipe, exit  on message 0xC0DE0001 (a signal, or _exit(3))
//   start              abort on the start request
#include <Mira3DAppAttribute/HostApplication.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kMsgCrash = 0xC0DE0001;

bool Mode(const char* mode) {
    const char* chosen = std::getenv("CRASHING_MODULE");
    return chosen && std::strcmp(chosen, mode) == 0;
}

void Crash() {
    if (Mode("segv")) std::raise(SIGSEGV);
    if (Mode("abort")) std::abort();
    if (Mode("pipe")) std::raise(SIGPIPE);
    if (Mode("exit")) _exit(3);
}

class Listener final : public Mira3D::APP::System::IMessage::IListenerEvent {
public:
    bool OnMessage(HostMessage* message) override {
        if (message->id == kMsgCrash) Crash();
        return true;
    }
    bool IsActive() override { return true; }
};

Listener listener;
HostServiceTable services;

ListenerRegistration& Registration() {
    static ListenerRegistration registration = [] {
        ListenerRegistration r;
        r.listenerId = kListenerId;  // the transcript shows it
        r.codes = {kModuleMessageCode};
        r.codeSet = {kModuleMessageCode};
        r.listener = &listener;
        return r;
    }();
    return registration;
}

}  // namespace

extern "C" MIRA3D_API bool Mira3DAPPEntryPoint(EntryRequest* request) {
    if (!request) return false;
    switch (request->code) {
        case kEntryQueryVersion:
            *static_cast<int32_t*>(request->data) = kEntryVersion;
            return true;
        case kEntryStart:
            if (Mode("start")) std::abort();
            services = *static_cast<HostServiceTable*>(request->data);
            if (services.messageService) services.messageService->RegisterListener(&Registration());
            return true;
        case kEntryEnd:
            if (services.messageService) services.messageService->UnregisterListener(&Registration());
            return true;
        default:
            return false;
    }
}
