#include <Mira3DAppAttribute/BlockDiagnostics.h>
#include <Mira3DAppAttribute/CAttributeBuilder.h>
#include <Mira3DAppAttribute/CDataBlockExt.h>

#include "serial/RecordWriter.h"

#include <cassert>
#include <cstdlib>
#include <memory>

namespace Mira3DAppAttribute {

namespace {

// Hands the finished block to the vector; the vector changes only here.
void TakeBlock(CDataBlockExt& stream, std::vector<unsigned char>& buffer) {
    const auto length = static_cast<size_t>(stream.GetLength());
    std::unique_ptr<unsigned char, decltype(&std::free)> block(stream.Detach(), &std::free);
    buffer.assign(block.get(), block.get() + length);
}

}  // namespace

}  // namespace Mira3DAppAttribute

// Sized first, then written straight into the vector: the same bytes as the
// stream's WriteAttribute, without a second buffer that is grown, faulted in
// page by page, copied and freed on every call. Every refusal of the stream
// (nesting, a length past 32 bits, the block past the limit) is known from
// the sizing, before anything is written.
bool mira3d::detail::SaveTree(std::vector<unsigned char>& buffer, const DataAttribute& root, size_t limit) {
    size_t bytes = BlockBytes(root, 1, &buffer);
    if (bytes == kRefused) {
        // Refused, or the vector is one of the tree's own blocks: then the
        // block is written aside and handed over when whole.
        bytes = BlockBytes(root, 1, nullptr);
        if (bytes == kRefused || bytes > limit) return false;
        std::vector<unsigned char> block(bytes);
        RecordWriter out{block.data()};
        out.Tree(root);
        assert(out.at == block.data() + bytes);
        buffer.swap(block);
        return true;
    }
    if (bytes > limit) return false;
    buffer.resize(bytes);
    RecordWriter out{buffer.data()};
    out.Tree(root);
    assert(out.at == buffer.data() + bytes);
    return true;
}

namespace Mira3DAppAttribute {

bool CAttributeBuilder::SaveAttributeToBuffer(std::vector<unsigned char>& buffer, const DataAttribute& root) {
    return mira3d::detail::SaveTree(buffer, root, UINT32_MAX);
}

bool CAttributeBuilder::ReadAttributeFromBuffer(const std::vector<unsigned char>& buffer, DataAttribute& node) {
    return InspectAttributeBlock(buffer, node, nullptr, nullptr, nullptr);
}

bool InspectAttributeBlock(const std::vector<unsigned char>& block, DataAttribute& node, BlockReadObserver* observer,
                           BlockReadFailure* failure, uint64_t* consumed) {
    if (block.size() < 4) {
        if (failure) {
            *failure = {true, 0, "root", "a block holds at least 4 bytes, this one " + std::to_string(block.size())};
        }
        if (consumed) *consumed = 0;
        return false;
    }
    CDataBlockExt stream;
    stream.Attach(block.data(), block.size(), 0);
    stream.SetObserver(observer);
    stream.SetFailureRecord(failure);
    const bool ok = stream.ReadAttribute(node);
    if (consumed) *consumed = stream.GetPosition();
    return ok;
}

bool SaveStringListToBuffer(std::vector<unsigned char>& buffer, const std::vector<CString>& list) {
    CDataBlockExt stream;
    if (!stream.WriteStringList(list)) return false;
    TakeBlock(stream, buffer);
    return true;
}

}  // namespace Mira3DAppAttribute
