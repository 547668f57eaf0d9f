#pragma once

#include <Mira3DAppAttribute/DataAttribute.h>
#include <Mira3DAppAttribute/Export.h>

#include <cstddef>

namespace Mira3DAppAttribute {

// Memory for exactly `bytes` bytes of a block, handed out by the caller; null
// gives the save up. It may throw, and the exception reaches the caller.
using BlockMemory = unsigned char* (*)(void* context, size_t bytes);

// SaveAttributeToBuffer into memory of the caller's own (a language binding's
// string object, a mapped file): the tree is sized, `memory` is asked once for
// exactly the block's length and the block is written there, byte for byte
// what SaveAttributeToBuffer stores. False, without asking for memory, where
// SaveAttributeToBuffer refuses the tree (nested too deep, past 4 GiB); false
// also when memory gives null. The memory must not overlap the tree.
MIRA3D_API bool SaveAttributeInto(const Mira3D::DATA::DataAttribute& root, BlockMemory memory, void* context);

}  // namespace Mira3DAppAttribute
