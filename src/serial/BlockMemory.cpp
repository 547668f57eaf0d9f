/*
 * Passes the tree and the caller's memory arguments to SaveTreeInto, with UINT32_MAX as the size
 * limit.
 */
#include <Mira3DAppAttribute/BlockMemory.h>

#include "serial/RecordWriter.h"

#include <cstdint>

namespace Mira3DAppAttribute {

bool SaveAttributeInto(const Mira3D::DATA::DataAttribute& root, BlockMemory memory, void* context) {
    return mira3d::detail::SaveTreeInto(root, UINT32_MAX, memory, context);
}

}  // namespace Mira3DAppAttribute
