#pragma once

#include <Mira3DAppAttribute/HostApplication.h>
#include <Mira3DAppAttribute/HostData.h>

#include "simhost/SimHost.h"

#include <filesystem>
#include <string>
#include <vector>

namespace hostsim {

// One message to send, with the data it carries.
struct ScenarioMessage {
    uint32_t id = 0;
    CString name;               // show: the object name in data; collect: text
    std::vector<CString> list;  // collect: the list's content before
    NameGroupMap map;           // group: the map's content before
    GUID topic = kStringQueryTopic;
    bool nullData = false;
};

struct Scenario {
    std::vector<ScenarioMessage> messages;
};

struct ScenarioOptions {
    // Block files may be absolute or lie outside the scenario's folder.
    bool allowOutsidePaths = false;
};

// Reads the scenario file into the host (objects, model, windows, services,
// data library behaviour) and returns the messages to send. Block files are
// found relative to the scenario's folder. Throws attrtools::ToolError with
// one of the ExitCode values.
Scenario LoadScenario(const std::filesystem::path& file, simhost::SimHost& host, const ScenarioOptions& options = {});

// The name of a message id the module knows, or empty.
const char* MessageName(uint32_t id);

}  // namespace hostsim
