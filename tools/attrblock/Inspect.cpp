#include "Inspect.h"

#include <Mira3DAppAttribute/CDataBlockExt.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace attrblock {

using Mira3D::DATA::DataAttribute;
using Mira3DAppAttribute::BlockFieldEvent;
using Mira3DAppAttribute::BlockFieldKind;
using Mira3DAppAttribute::BlockReadFailure;

namespace {

class Recorder final : public Mira3DAppAttribute::BlockReadObserver {
public:
    void OnField(const BlockFieldEvent& field) override {
        fields.push_back({field.begin, field.end, std::string(field.path), field.kind});
    }
    std::vector<BlockField> fields;
};

// Thrown through the reader to stop it once the cut is found; what it reads
// beyond is padding.
struct CutFound {};

// Records fields up to the first one that reaches beyond limit.
class CutFinder final : public Mira3DAppAttribute::BlockReadObserver {
public:
    explicit CutFinder(uint64_t limit) : limit_(limit) {}
    void OnField(const BlockFieldEvent& field) override {
        fields.push_back({field.begin, field.end, std::string(field.path), field.kind});
        cut = field.end > limit_;
        if (cut) throw CutFound{};
    }
    std::vector<BlockField> fields;
    bool cut = false;

private:
    uint64_t limit_;
};

// Largest zero padding tried when looking for the field a truncation cuts.
constexpr uint64_t kMaxPadding = uint64_t{16} << 20;

// The bytes that the records a refused count announces need at least.
uint64_t AnnouncedBytes(const std::vector<unsigned char>& block, const BlockField& count) {
    uint32_t value = 0;
    std::memcpy(&value, &block[count.begin], 4);
    const auto endsWith = [&](std::string_view tail) {
        return count.path.size() >= tail.size() &&
               count.path.compare(count.path.size() - tail.size(), tail.size(), tail) == 0;
    };
    const size_t record = endsWith("children")        ? CDataBlockExt::kMinNodeRecordBytes
                          : endsWith("subExtensions") ? CDataBlockExt::kMinExtensionRecordBytes
                                                      : CDataBlockExt::kMinByteBlockBytes;
    return uint64_t{value} * record;
}

// The reader refuses a count whose records cannot fit in the bytes that
// remain, and reports the count. For a truncated block the field that runs
// short lies further on. Reading a copy padded with zeros gets past the
// guard; the first field that reaches into the padding is the one that ran
// short, and everything before it reads exactly as in the original.
bool FindShortField(const std::vector<unsigned char>& block, const BlockField& refused, Inspection& result) {
    const uint64_t size = block.size();
    uint64_t padding = AnnouncedBytes(block, refused);
    while (padding <= kMaxPadding) {
        std::vector<unsigned char> padded(block);
        padded.resize(static_cast<size_t>(size + padding), 0);
        DataAttribute scratch;
        CutFinder finder(size);
        BlockReadFailure failure;
        try {
            Mira3DAppAttribute::InspectAttributeBlock(padded, scratch, &finder, &failure, nullptr);
        } catch (const CutFound&) {
        }
        if (!finder.cut) {
            // Refused again before the original end: pad for that count too.
            const bool again = failure.failed && failure.offset < size && !finder.fields.empty() &&
                               finder.fields.back().kind == BlockFieldKind::Count &&
                               finder.fields.back().begin == failure.offset;
            if (!again) return false;
            padding = std::max(padding * 2, padding + AnnouncedBytes(block, finder.fields.back()));
            continue;
        }
        const BlockField& cut = finder.fields.back();
        BlockReadFailure found;
        found.failed = true;
        found.path = cut.path;
        uint64_t at = cut.begin;
        uint64_t needed = cut.end - cut.begin;
        if (cut.kind == BlockFieldKind::String && cut.begin + 5 <= size) {
            // As the reader names a string field cut in its payload.
            uint32_t length = 0;
            std::memcpy(&length, &block[cut.begin + 1], 4);
            at = cut.begin + 5;
            needed = length;
        } else if (cut.kind == BlockFieldKind::String) {
            needed = 5;
        }
        found.offset = at;
        found.reason = "needed " + std::to_string(needed) + " bytes, " + std::to_string(size - at) + " remain";
        result.failure = found;
        result.consumed = at;
        finder.fields.pop_back();
        result.fields = std::move(finder.fields);
        return true;
    }
    return false;
}

}  // namespace

Inspection InspectBlock(const std::vector<unsigned char>& block, DataAttribute& tree, bool recordFields) {
    Inspection result;
    Recorder recorder;
    result.whole = Mira3DAppAttribute::InspectAttributeBlock(block, tree, recordFields ? &recorder : nullptr,
                                                             &result.failure, &result.consumed);
    result.fields = std::move(recorder.fields);
    if (result.whole) return result;
    // A failure at a count that was itself read whole is the count guard.
    if (!recordFields) {
        DataAttribute scratch;
        Recorder again;
        BlockReadFailure failure;
        Mira3DAppAttribute::InspectAttributeBlock(block, scratch, &again, &failure, nullptr);
        result.fields = std::move(again.fields);
    }
    const bool atCount = !result.fields.empty() && result.fields.back().kind == BlockFieldKind::Count &&
                         result.fields.back().begin == result.failure.offset;
    if (atCount) {
        const BlockField refused = result.fields.back();
        FindShortField(block, refused, result);
    }
    if (!recordFields) result.fields.clear();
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
