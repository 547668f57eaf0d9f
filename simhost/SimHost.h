#pragma once

#include <Mira3DAppAttribute/HostApplication.h>

#include "simhost/SimDataLibrary.h"
#include "simhost/SimDataService.h"
#include "simhost/SimMessageService.h"
#include "simhost/SimWindowSystem.h"

#include <string>
#include <vector>

namespace simhost {

class SimViewService final : public ViewService {
public:
    explicit SimViewService(Journal& journal) : journal_(journal) {}
    ~SimViewService() = default;

    void GetViewWindow(HWND& window) override;

    int viewWindow = 0;  // 0: the host has no view window
    int calls = 0;

private:
    Journal& journal_;
};

// The whole simulated host. While it exists it is the process's current
// host, the one that the exported platform functions serve; only one may
// exist at a time.
class SimHost {
public:
    SimHost();
    ~SimHost();
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;

    static SimHost* Current() noexcept;

    // The table to pass with the start request; entries may be set to null.
    HostServiceTable table;

    Journal journal;
    SimDataLibrary dataLibrary;
    SimMessageService messages;
    SimDataService data;
    SimViewService view;
    SimWindowSystem windows;
};

}  // namespace simhost
