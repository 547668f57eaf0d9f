#include "plugin/CMira3DAppAttributeApp.h"

namespace {
CWinApp* currentApp = nullptr;
}

CWinApp::CWinApp() noexcept { currentApp = this; }

CWinApp::~CWinApp() {
    if (currentApp == this) currentApp = nullptr;
}

bool CWinApp::InitInstance() { return true; }

CWinApp* CWinApp::GetApp() noexcept { return currentApp; }

namespace mira3d::plugin {

bool CMira3DAppAttributeApp::InitInstance() { return CWinApp::InitInstance(); }

namespace {
// Made when the module is loaded, destroyed when it is unloaded. InitInstance
// runs in the same translation unit's initialisation, so after construction.
CMira3DAppAttributeApp theApp;
[[maybe_unused]] const bool appInitialised = theApp.InitInstance();
}  // namespace

}  // namespace mira3d::plugin
