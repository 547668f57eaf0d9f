#pragma once

#include <Mira3DAppAttribute/Export.h>
#include <Mira3DAppAttribute/PlatformTypes.h>

// Gives guid a new value; true when it differs from the null GUID.
MIRA3D_API bool CreateNewGuid(GUID& guid) noexcept;

namespace Mira3D::DATA {
using ::CreateNewGuid;
}
namespace Mira3DAppAttribute {
using ::CreateNewGuid;
}
