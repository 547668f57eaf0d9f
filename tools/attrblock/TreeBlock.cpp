/*
 * Turns a tree into the bytes of a block and can first give its nodes repeatable GUIDs. Both forms
 * of Block end in the same ToolError when the writer fails. SeedGuids changes the tree in place,
 * so it has to run before Block for the GUIDs to reach the bytes.
 */
#include "TreeBlock.h"

#include <Mira3DAppAttribute/CAttributeBuilder.h>

namespace attrblock {

using Mira3D::DATA::DataAttribute;

namespace {

[[noreturn]] void Unwritable(const std::string& source) {
    throw ToolError(kExitBadData, source + ": the tree cannot be written as a block (nested too deep or beyond 4 GiB)");
}

}  // namespace

Bytes Block(const DataAttribute& tree, const std::string& source) {
    Bytes block;
    if (!Mira3DAppAttribute::CAttributeBuilder::SaveAttributeToBuffer(block, tree)) Unwritable(source);
    return block;
}

Bytes Block(const attrtools::BlockTree& tree, const std::string& source) {
    auto block = tree.Block();
    if (!block) Unwritable(source);
    return std::move(*block);
}

namespace {

// splitmix64: a full-period stream of well-mixed 64-bit values.
class SeededStream {
public:
    // The seed is mixed once before the stream number goes in. The multiplier is odd, so different
    // stream numbers under one seed give different starting states.
    SeededStream(uint64_t seed, uint64_t stream) : state_(seed) { state_ = Next() ^ (stream * 0xD1B54A32D192ED03u); }
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // Shaped as a random (version 4, RFC 4122 variant) GUID.
    GUID NextGuid() {
        const uint64_t hi = Next(), lo = Next();
        GUID g{};
        g.Data1 = static_cast<uint32_t>(hi >> 32);
        g.Data2 = static_cast<uint16_t>(hi >> 16);
        // The top four bits become the version: 0xABCD turns into 0x4BCD.
        g.Data3 = static_cast<uint16_t>((hi & 0x0FFF) | 0x4000);
        for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<unsigned char>(lo >> (56 - 8 * i));
        g.Data4[0] = static_cast<unsigned char>((g.Data4[0] & 0x3F) | 0x80);
        return g;
    }

private:
    uint64_t state_;
};

void Seed(DataAttribute& node, SeededStream& stream, bool onlyNull) {
    // A node that keeps its GUID draws nothing from the stream, so with onlyNull the values depend
    // on how many null nodes come before, not on the node's position in the tree.
    if (!onlyNull || node.guid == GUID{}) node.guid = stream.NextGuid();
    for (auto& child : node.children) Seed(child, stream, onlyNull);
}

}  // namespace

void SeedGuids(DataAttribute& tree, std::optional<uint64_t> seed, uint64_t stream, bool onlyNull) {
    if (!seed) return;
    SeededStream guids(*seed, stream);
    Seed(tree, guids, onlyNull);
}

}  // namespace attrblock
