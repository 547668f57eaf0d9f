/*
 * Declares the application object, whose InitInstance defers to the base class.
 */
#pragma once

#include "plugin/CWinApp.h"

namespace mira3d::plugin {

class CMira3DAppAttributeApp : public CWinApp {
public:
    bool InitInstance() override;
};

}  // namespace mira3d::plugin
