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

// Sized first, then written straight into the vector: the same bytes as the
// stream's WriteAttribute, without a second buffer that is grown, faulted in
// page by page, copied and freed on every call. Whatever the sizing cannot
// vouch for (a refusal, the vector being one of the tree's own blocks) takes
// the stream, which decides as always.
bool CAttributeBuilder::SaveAttributeToBuffer(std::vector<unsigned char>& buffer, const DataAttribute& root) {
    const size_t bytes = mira3d::detail::BlockBytes(root, 1, &buffer);
    if (bytes > UINT32_MAX) {
        CDataBlockExt stream;
        if (!stream.WriteAttribute(root)) return false;
        TakeBlock(stream, buffer);
        return true;
    }
    buffer.resize(bytes);
    mira3d::detail::RecordWriter out{buffer.data()};
    out.Tree(root);
    assert(out.at == buffer.data() + bytes);
    return true;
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
