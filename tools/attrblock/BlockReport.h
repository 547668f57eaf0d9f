#pragma once

#include <Mira3DAppAttribute/BlockDiagnostics.h>
#include <Mira3DAppAttribute/DataAttribute.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace attrblock {

struct Inspection {
    bool whole = false;
    uint64_t consumed = 0;  // bytes of the root record, or where reading stopped
    Mira3DAppAttribute::BlockReadFailure failure;
};

// Reads block into tree with the module's reader, telling observer (if any)
// of every field read whole, in block order. On a damaged block the failure
// names the field that runs short.
Inspection InspectBlock(const std::vector<unsigned char>& block, Mira3D::DATA::DataAttribute& tree,
                        Mira3DAppAttribute::BlockReadObserver* observer);

// The path of a deeply nested field runs to pages: its ends, the middle
// elided, once it passes 160 characters.
std::string ShortPath(std::string_view path);

// "byte 147: root.children[0].name: needed 6 bytes, 2 remain"
std::string FailureText(const Mira3DAppAttribute::BlockReadFailure& failure);

}  // namespace attrblock
