#pragma once

#include <Mira3DAppAttribute/BlockDiagnostics.h>
#include <Mira3DAppAttribute/DataAttribute.h>

#include <cstdint>
#include <string>
#include <vector>

namespace attrblock {

struct BlockField {
    uint64_t begin;
    uint64_t end;
    std::string path;
    Mira3DAppAttribute::BlockFieldKind kind;
};

struct Inspection {
    bool whole = false;
    uint64_t consumed = 0;  // bytes of the root record, or where reading stopped
    Mira3DAppAttribute::BlockReadFailure failure;
    std::vector<BlockField> fields;  // every field read whole, in block order
};

// Reads block into tree with the module's reader. On a damaged block the
// failure names the field that runs short.
Inspection InspectBlock(const std::vector<unsigned char>& block, Mira3D::DATA::DataAttribute& tree, bool recordFields);

// "byte 147: root.children[0].name: needed 6 bytes, 2 remain"
std::string FailureText(const Mira3DAppAttribute::BlockReadFailure& failure);

}  // namespace attrblock
