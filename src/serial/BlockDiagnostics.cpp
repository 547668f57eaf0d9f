/*
 * Reads one attribute tree from a byte block and reports how the read went; the shorter overloads
 * forward to the last one, which runs the stream reader.
 */
#include <Mira3DAppAttribute/BlockDiagnostics.h>
#include <Mira3DAppAttribute/CDataBlockExt.h>

#include <string>

namespace Mira3DAppAttribute {

using Mira3D::DATA::DataAttribute;

bool InspectAttributeBlock(const std::vector<unsigned char>& block, DataAttribute& node, BlockReadObserver* observer,
                           BlockReadFailure* failure, uint64_t* consumed) {
    return InspectAttributeBlock(block.data(), block.size(), node, observer, failure, consumed);
}

bool InspectAttributeBlock(const unsigned char* data, size_t size, DataAttribute& node, BlockReadObserver* observer,
                           BlockReadFailure* failure, uint64_t* consumed) {
    return InspectAttributeBlock(data, size, node, observer, failure, consumed, nullptr);
}

bool InspectAttributeBlock(const unsigned char* data, size_t size, DataAttribute& node, BlockReadObserver* observer,
                           BlockReadFailure* failure, uint64_t* consumed, BlockReadNotes* notes) {
    // Cleared before the size check, so a block refused there leaves no notes from an earlier
    // call.
    if (notes) *notes = {};
    // A 3-byte block stops here with node untouched and consumed 0.
    if (size < 4) {
        if (failure) {
            *failure = {true, 0, "root", "a block holds at least 4 bytes, this one " + std::to_string(size)};
        }
        if (consumed) *consumed = 0;
        return CDataBlockFile::Refused();
    }
    CDataBlockExt stream;
    stream.Attach(data, size, 0);
    stream.SetObserver(observer);
    stream.SetFailureRecord(failure);
    const bool ok = stream.ReadAttribute(node);
    // Set after a failed read too, where it tells how far the reader got.
    if (consumed) *consumed = stream.GetPosition();
    // Holds without an observer as well: the fast reader leaves string fields whose flag is not 1
    // to StringField, which records them.
    if (notes) notes->narrowText = stream.ReadNarrowText();
    return ok;
}

}  // namespace Mira3DAppAttribute
