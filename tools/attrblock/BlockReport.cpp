#include "BlockReport.h"

namespace attrblock {

using Mira3D::DATA::DataAttribute;
using Mira3DAppAttribute::BlockFieldEvent;
using Mira3DAppAttribute::BlockReadFailure;

namespace {

class Recorder final : public Mira3DAppAttribute::BlockReadObserver {
public:
    void OnField(const BlockFieldEvent& field) override {
        fields.push_back({field.begin, field.end, std::string(field.path), field.kind});
    }
    std::vector<BlockField> fields;
};

}  // namespace

Inspection InspectBlock(const std::vector<unsigned char>& block, DataAttribute& tree, bool recordFields) {
    Inspection result;
    Recorder recorder;
    result.whole = Mira3DAppAttribute::InspectAttributeBlock(block, tree, recordFields ? &recorder : nullptr,
                                                             &result.failure, &result.consumed);
    result.fields = std::move(recorder.fields);
    return result;
}

std::string FailureText(const BlockReadFailure& failure) {
    // The path of a deeply nested field can run to pages; keep its ends.
    std::string path = failure.path.empty() ? "root" : failure.path;
    if (path.size() > 160) path = path.substr(0, 60) + "..." + path.substr(path.size() - 80);
    return "byte " + std::to_string(failure.offset) + ": " + path + ": " +
           (failure.reason.empty() ? "damaged block" : failure.reason);
}

}  // namespace attrblock
