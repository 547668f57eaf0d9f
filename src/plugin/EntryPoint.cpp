/*
 * Serves the host's single C entry function, which picks an action by request code. Start copies
 * the host's service table into module-wide storage and registers the listener; the handlers read
 * that copy through KeptServiceTable, so they find null services until a start request has come.
 * End unregisters the same registration through the same copy.
 */
#include <Mira3DAppAttribute/HostApplication.h>

#include "plugin/CListener.h"

#include <cstring>

namespace mira3d::plugin {
namespace {

HostServiceTable keptServiceTable;

bool Start(void* data) {
    if (!data) return false;
    // Copied before registering, so a message delivered during registration already finds its
    // services.
    std::memcpy(&keptServiceTable, data, sizeof keptServiceTable);
    CListener& listener = GetListener();
    // A table without a message service is still kept and answered true; nothing is registered
    // then.
    if (MessageService* messages = keptServiceTable.messageService)
        messages->RegisterListener(&listener.Registration());
    return true;
}

bool End() {
    CListener& listener = GetListener();
    if (MessageService* messages = keptServiceTable.messageService)
        messages->UnregisterListener(&listener.Registration());
    return true;
}

bool QueryVersion(void* data) {
    if (!data) return false;
    const int32_t version = kEntryVersion;
    std::memcpy(data, &version, sizeof version);
    return true;
}

}  // namespace

HostServiceTable& KeptServiceTable() noexcept { return keptServiceTable; }

}  // namespace mira3d::plugin

extern "C" MIRA3D_API bool Mira3DAPPEntryPoint(EntryRequest* request) {
    using namespace mira3d::plugin;
    if (!request) return false;
    try {
        switch (request->code) {
            case kEntryNoOp:
                return true;
            case kEntryEnd:
                return End();
            case kEntryStart:
                return Start(request->data);
            case kEntryQueryVersion:
                return QueryVersion(request->data);
            default:
                return false;
        }
    } catch (...) {
        // The host may not be C++; nothing may unwind through this frame.
        return false;
    }
}
