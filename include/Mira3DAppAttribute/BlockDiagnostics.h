#pragma once

#include <Mira3DAppAttribute/DataAttribute.h>
#include <Mira3DAppAttribute/Export.h>
#include <Mira3DAppAttribute/RecordLayout.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Mira3DAppAttribute {

// One field read from a block: bytes [begin, end) at the field's path, for
// example "root.children[0].extension.binBlocks[1]".
struct BlockFieldEvent {
    uint64_t begin;
    uint64_t end;
    std::string_view path;
    BlockFieldKind kind;
};

class BlockReadObserver {
public:
    virtual ~BlockReadObserver() = default;
    virtual void OnField(const BlockFieldEvent& field) = 0;
};

// Where and why a read broke off: the offset of the field that could not be
// read whole, its path and what was missing.
struct BlockReadFailure {
    bool failed = false;
    uint64_t offset = 0;
    std::string path;
    std::string reason;
};

// ReadAttributeFromBuffer with diagnostics: the same reader, the same result
// and the same effect on node. Any of observer, failure and consumed may be
// null; consumed receives the bytes the root record took (on failure, the
// offset reached).
MIRA3D_API bool InspectAttributeBlock(const std::vector<unsigned char>& block, Mira3D::DATA::DataAttribute& node,
                                      BlockReadObserver* observer, BlockReadFailure* failure, uint64_t* consumed);
// The same over size bytes at data that stay unchanged during the read, for
// callers whose block is not in a vector (nothing is copied).
MIRA3D_API bool InspectAttributeBlock(const unsigned char* data, size_t size, Mira3D::DATA::DataAttribute& node,
                                      BlockReadObserver* observer, BlockReadFailure* failure, uint64_t* consumed);

// What a read saw besides the tree.
struct BlockReadNotes {
    // A string field in narrow text (encoding flag other than 1): the tree
    // holds it as UTF-16, so the tree does not write back to these bytes.
    // Noted by the plain read as well, at no cost to UTF-16 fields.
    bool narrowText = false;
};
// The same, and notes (may be null) receives what the read saw, whether it
// succeeded or not.
MIRA3D_API bool InspectAttributeBlock(const unsigned char* data, size_t size, Mira3D::DATA::DataAttribute& node,
                                      BlockReadObserver* observer, BlockReadFailure* failure, uint64_t* consumed,
                                      BlockReadNotes* notes);

}  // namespace Mira3DAppAttribute
