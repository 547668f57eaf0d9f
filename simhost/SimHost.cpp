/*
 * Ties the simulated services to one shared journal and makes the host the process's current one.
 * The constructor fills the service table with addresses of the host's own members, so those
 * entries are usable only while the host exists.
 */
#include "simhost/SimHost.h"

#include <cstdio>
#include <cstdlib>

namespace simhost {

namespace {
SimHost* currentHost = nullptr;
}

void SimViewService::GetViewWindow(HWND& window) {
    ++calls;
    journal_.push_back("ViewService.GetViewWindow = " + std::to_string(viewWindow));
    // With viewWindow 0 the caller's window keeps its value.
    if (viewWindow) window = SimWindowSystem::Handle(viewWindow);
}

SimHost::SimHost()
    : dataLibrary(journal), messages(journal, dataLibrary), data(journal), view(journal), windows(journal) {
    if (currentHost) {
        std::fputs("simhost: a second SimHost while one exists\n", stderr);
        std::abort();
    }
    currentHost = this;
    table.dataService = &data;
    table.messageService = &messages;
    table.viewService = &view;
}

SimHost::~SimHost() { currentHost = nullptr; }

SimHost* SimHost::Current() noexcept { return currentHost; }

}  // namespace simhost
