#pragma once

#include "plugin/CWinApp.h"

namespace Mira3DAppAttribute::plugin {

class CMira3DAppAttributeApp : public CWinApp {
public:
    bool InitInstance() override;
};

}  // namespace Mira3DAppAttribute::plugin
