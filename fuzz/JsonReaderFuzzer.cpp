// Any text through the JSON reader of the block tool: it is rejected with a
// JsonError that leaves the target as it was, or it gives a tree whose block
// round-trips and whose JSON form reads back to the same tree.

#include "FuzzSupport.h"

#include "JsonCodec.h"

#include <Mira3DAppAttribute/CAttributeBuilder.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using fuzz::ClearBinaryValues;
using Mira3D::DATA::DataAttribute;
using Mira3DAppAttribute::CAttributeBuilder;

size_t Depth(const ZephModel3DView::DataBinExtention& e) {
    size_t d = 0;
    for (const auto& s : e.subExtensions) d = std::max(d, Depth(s));
    return d + 1;
}

// Node and extension levels together along the deepest path, as a block
// counts them.
size_t Depth(const DataAttribute& n) {
    size_t d = Depth(n.extension);
    for (const auto& c : n.children) d = std::max(d, Depth(c));
    return d + 1;
}

// The tree of text through the document path, which Python's dicts,
// hostsim's scenarios and narrow text take; nullopt where it refuses it.
std::optional<DataAttribute> ThroughDocument(std::string_view text) {
    try {
        return std::move(attrtools::ReadTreeDocument(attrtools::ParseJson(text)).tree);
    } catch (const attrtools::JsonError&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    DataAttribute tree;
    tree.name = u"untouched";
    const DataAttribute before = tree;
    // Whichever path the door takes, the document path reads what it reads.
    const std::optional<DataAttribute> document = ThroughDocument(text);
    try {
        tree = std::move(attrtools::ReadTree(text).tree);
    } catch (const attrtools::JsonError&) {
        // The document may still read: of a repeated key it sees only the
        // last value, where the text readers refuse a bad earlier one.
        FUZZ_CHECK(tree == before);
        return 0;
    }
    FUZZ_CHECK(document && *document == tree);
    // Any other exception escapes and is reported as a crash.

    std::vector<unsigned char> block;
    const bool saved = CAttributeBuilder::SaveAttributeToBuffer(block, tree);
    FUZZ_CHECK(saved == (Depth(tree) <= attrtools::kMaxTreeDepth));
    if (saved) {
        DataAttribute back;
        FUZZ_CHECK(fuzz::ReadBothWays(block, back));
        DataAttribute expected = tree;
        ClearBinaryValues(expected);
        FUZZ_CHECK(back == expected);
        std::vector<unsigned char> again;
        FUZZ_CHECK(CAttributeBuilder::SaveAttributeToBuffer(again, back));
        FUZZ_CHECK(again == block);
    }

    // The JSON form keeps every bit, binaryValue included.
    std::string json;
    attrtools::WriteTree(tree, {}, json);
    FUZZ_CHECK(attrtools::ReadTree(json).tree == tree);
    return 0;
}
