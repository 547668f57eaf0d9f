#pragma once

// A tree made into a block: its bytes, and reproducible node identities.

#include "FileIo.h"
#include "JsonCodec.h"

#include <Mira3DAppAttribute/DataAttribute.h>

#include <cstdint>
#include <optional>
#include <string>

namespace attrblock {

// The block of a tree (narrow string fields as written, for a BlockTree);
// ToolError naming source when it cannot be written.
Bytes Block(const Mira3D::DATA::DataAttribute& tree, const std::string& source);
Bytes Block(const attrtools::BlockTree& tree, const std::string& source);

// Reproducible identities: with a seed, gives the node GUIDs of the tree (only
// the null ones when onlyNull), depth first, from a generator of its own that
// depends on seed and stream alone. Unlike the module's GUIDs, which come from
// the system's random source, they are not unique across seeds: use them for
// blocks that must come out the same, not for identities that meet others.
// Without a seed, nothing changes.
void SeedGuids(Mira3D::DATA::DataAttribute& tree, std::optional<uint64_t> seed, uint64_t stream, bool onlyNull);

}  // namespace attrblock
