#include <Mira3DAppAttribute/BlockDiagnostics.h>
#include <Mira3DAppAttribute/CAttributeBuilder.h>
#include <Mira3DAppAttribute/CDataBlockExt.h>

#include "serial/RecordWriter.h"

#include <cstdlib>
#include <memory>

// The builder's whole-block functions: thin doors into the serial layer's
// whole-tree writer and reader.
namespace Mira3DAppAttribute {

namespace {

// Hands the finished block to the vector; the vector changes only here.
void TakeBlock(CDataBlockExt& stream, std::vector<unsigned char>& buffer) {
    const auto length = static_cast<size_t>(stream.GetLength());
    std::unique_ptr<unsigned char, decltype(&std::free)> block(stream.Detach(), &std::free);
    buffer.assign(block.get(), block.get() + length);
}

}  // namespace

bool CAttributeBuilder::SaveAttributeToBuffer(std::vector<unsigned char>& buffer, const DataAttribute& root) {
    return mira3d::detail::SaveTree(buffer, root, UINT32_MAX);
}

bool CAttributeBuilder::ReadAttributeFromBuffer(const std::vector<unsigned char>& buffer, DataAttribute& node) {
    return InspectAttributeBlock(buffer, node, nullptr, nullptr, nullptr);
}

bool SaveStringListToBuffer(std::vector<unsigned char>& buffer, const std::vector<CString>& list) {
    CDataBlockExt stream;
    if (!stream.WriteStringList(list)) return false;
    TakeBlock(stream, buffer);
    return true;
}

bool IsStringListRecord(const DataBinExtention& ext) {
    return ext.extType == kStringListExtType && ext.name == CString(kStringListExtName) && ext.binBlocks.size() == 1;
}

bool ReadStringListFromBuffer(const std::vector<unsigned char>& blob, std::vector<CString>& list) {
    CDataBlockExt stream;
    stream.Attach(blob.data(), blob.size(), 0);
    return stream.ReadStringList(list) && stream.GetPosition() == stream.GetLength();
}

}  // namespace Mira3DAppAttribute
