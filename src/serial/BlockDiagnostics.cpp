#include <Mira3DAppAttribute/BlockDiagnostics.h>
#include <Mira3DAppAttribute/CDataBlockExt.h>

#include <string>

namespace Mira3DAppAttribute {

using Mira3D::DATA::DataAttribute;

bool InspectAttributeBlock(const std::vector<unsigned char>& block, DataAttribute& node, BlockReadObserver* observer,
                           BlockReadFailure* failure, uint64_t* consumed) {
    if (block.size() < 4) {
        if (failure) {
            *failure = {true, 0, "root", "a block holds at least 4 bytes, this one " + std::to_string(block.size())};
        }
        if (consumed) *consumed = 0;
        return CDataBlockFile::Refused();
    }
    CDataBlockExt stream;
    stream.Attach(block.data(), block.size(), 0);
    stream.SetObserver(observer);
    stream.SetFailureRecord(failure);
    const bool ok = stream.ReadAttribute(node);
    if (consumed) *consumed = stream.GetPosition();
    return ok;
}

}  // namespace Mira3DAppAttribute
