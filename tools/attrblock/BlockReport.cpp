#include "BlockReport.h"

namespace attrblock {

using Mira3D::DATA::DataAttribute;
using Mira3DAppAttribute::BlockReadFailure;

Inspection InspectBlock(const std::vector<unsigned char>& block, DataAttribute& tree,
                        Mira3DAppAttribute::BlockReadObserver* observer) {
    Inspection result;
    result.whole = Mira3DAppAttribute::InspectAttributeBlock(block, tree, observer, &result.failure, &result.consumed);
    return result;
}

std::string ShortPath(std::string_view path) {
    if (path.size() <= 160) return std::string(path);
    return std::string(path.substr(0, 60)) + "..." + std::string(path.substr(path.size() - 80));
}

std::string FailureText(const BlockReadFailure& failure) {
    return "byte " + std::to_string(failure.offset) + ": " + ShortPath(failure.path.empty() ? "root" : failure.path) +
           ": " + (failure.reason.empty() ? "damaged block" : failure.reason);
}

}  // namespace attrblock
