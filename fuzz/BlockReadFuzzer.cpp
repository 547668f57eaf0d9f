// Arbitrary bytes as an attribute block, read by the fast reader and by the
// checked one with the same outcome. A block that reads must save, read
// back to an equal tree and save again to the same bytes; it must also read
// the same into a target that already holds a tree. A block that does not
// read must leave a tree that is still whole: it saves and reads back.

#include "FuzzSupport.h"

#include <Mira3DAppAttribute/BlockDiagnostics.h>
#include <Mira3DAppAttribute/CAttributeBuilder.h>

#include <string>
#include <vector>

namespace {

using fuzz::CheckSavesAndReads;
using fuzz::ClearBinaryValues;
using fuzz::ReadBothWays;
using Mira3D::DATA::DataAttribute;
using Mira3DAppAttribute::CAttributeBuilder;
using Bytes = std::vector<unsigned char>;

// A target with content everywhere a block may or may not replace it.
DataAttribute PopulatedTarget() {
    DataAttribute t;
    t.name = u"old";
    t.binaryValue = {1, 2, 3};
    t.extension.binBlocks = {{9}, {8, 7}};
    t.extension.subExtensions.resize(2);
    t.children.resize(3);
    t.children[0].children.resize(2);
    t.children[1].stringValue = u"old child";
    return t;
}

// Fields arrive in order, without gaps or overlaps, inside the block.
class OrderObserver final : public Mira3DAppAttribute::BlockReadObserver {
public:
    explicit OrderObserver(size_t size) : size_(size) {}
    void OnField(const Mira3DAppAttribute::BlockFieldEvent& f) override {
        FUZZ_CHECK(f.begin == next_);
        FUZZ_CHECK(f.end >= f.begin && f.end <= size_);
        FUZZ_CHECK(!f.path.empty());
        next_ = f.end;
    }
    uint64_t next() const { return next_; }

private:
    size_t size_;
    uint64_t next_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes block(data, data + size);
    DataAttribute tree;
    const bool ok = ReadBothWays(block, tree);
    // Into a target that holds a tree, both readers keep and replace alike.
    DataAttribute populated = PopulatedTarget();
    FUZZ_CHECK(ReadBothWays(block, populated) == ok);

    // The diagnostic reader is the same reader: same result, same tree.
    DataAttribute inspected;
    OrderObserver observer(size);
    Mira3DAppAttribute::BlockReadFailure failure;
    uint64_t consumed = 0;
    FUZZ_CHECK(Mira3DAppAttribute::InspectAttributeBlock(block, inspected, &observer, &failure, &consumed) == ok);
    FUZZ_CHECK(inspected == tree);
    FUZZ_CHECK(failure.failed == !ok);
    FUZZ_CHECK(consumed <= size);
    if (ok) FUZZ_CHECK(consumed == observer.next());
    if (!ok) FUZZ_CHECK(failure.offset <= size);

    if (!ok) {
        if (size < 4) FUZZ_CHECK(tree == DataAttribute());
        CheckSavesAndReads(tree);  // partly filled, but whole
        return 0;
    }

    Bytes first;
    FUZZ_CHECK(CAttributeBuilder::SaveAttributeToBuffer(first, tree));
    DataAttribute again;
    FUZZ_CHECK(CAttributeBuilder::ReadAttributeFromBuffer(first, again));
    FUZZ_CHECK(again == tree);
    Bytes second;
    FUZZ_CHECK(CAttributeBuilder::SaveAttributeToBuffer(second, again));
    FUZZ_CHECK(second == first);

    // In place: every field but binaryValue comes from the block, whatever the
    // target held; the kept root keeps its binaryValue.
    DataAttribute target = PopulatedTarget();
    FUZZ_CHECK(CAttributeBuilder::ReadAttributeFromBuffer(block, target));
    FUZZ_CHECK(target.binaryValue == Bytes({1, 2, 3}));
    ClearBinaryValues(target);
    FUZZ_CHECK(target == tree);
    return 0;
}
