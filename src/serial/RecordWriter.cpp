#include "serial/RecordWriter.h"

using Mira3D::DATA::DataAttribute;
using mira3d::detail::kRefused;
using mira3d::detail::RecordWriter;

namespace {

// An empty vector with storage (one cleared to be saved into again) takes
// the block in one walk: each record is sized as it is reached, while its
// node is in cache, and written if it fits. Records are gathered in a small
// stage and appended to the vector within its capacity (no allocation,
// nothing that can throw): raising the size ahead of the writing would
// clear every byte just before it is written, which measured slower than
// the copy. A refusal empties the vector again, as it was at the call.
class EmptyVectorWalk {
public:
    enum class Outcome { Written, Refused, NoRoom };

    EmptyVectorWalk(std::vector<unsigned char>& buffer, size_t limit)
        : buffer_(buffer), most_(buffer.capacity() < limit ? buffer.capacity() : limit), watch_{&buffer} {}

    MIRA3D_NOINLINE Outcome Write(const DataAttribute& root) {
        unsigned char* const at = Tree(stage_, root, 1);
        if (at && Flush(at)) return Outcome::Written;
        buffer_.clear();
        return outcome_;
    }

private:
    // Small enough to stay in the first-level cache.
    static constexpr size_t kStage = size_t{8} << 10;

    unsigned char* Tree(unsigned char* p, const DataAttribute& node, unsigned depth) {
        const size_t own = mira3d::detail::OwnRecordBytes(node, depth, &watch_);
        // The vector is one of the tree's byte blocks: the walk would read it
        // as it grows, not as the call found it (empty). Two walks.
        if (watch_.met) return Stop(Outcome::NoRoom);
        if (own <= static_cast<size_t>(stage_ + kStage - p)) {
            p = RecordWriter::PutOwnRecord(p, node);
        } else if (!(p = Spill(p, node, own))) {
            return nullptr;
        }
        const DataAttribute* const children = node.children.data();
        const size_t count = node.children.size();
        mira3d::detail::PrefetchFirst(children, count);
        for (size_t i = 0; i < count; ++i) {
            mira3d::detail::PrefetchAt(children, count, i);
            if (!(p = Tree(p, children[i], depth + 1))) return nullptr;
        }
        return p;
    }

    // A record that does not fit behind p: the stage goes into the vector,
    // then the record into the stage, or straight into the vector where it
    // is longer than the stage. Null where the walk stops; kRefused as own
    // (nesting, a length past 32 bits) stops it whatever the room.
    MIRA3D_NOINLINE unsigned char* Spill(unsigned char* p, const DataAttribute& node, size_t own) {
        if (own == kRefused) return Stop(Outcome::Refused);
        if (!Flush(p)) return nullptr;
        if (own <= kStage) return RecordWriter::PutOwnRecord(stage_, node);
        if (!Fits(own)) return nullptr;
        const size_t at = buffer_.size();
        buffer_.resize(at + own);
        RecordWriter::PutOwnRecord(buffer_.data() + at, node);
        return stage_;
    }

    bool Flush(const unsigned char* p) {
        const size_t n = static_cast<size_t>(p - stage_);
        if (!Fits(n)) return false;
        buffer_.insert(buffer_.end(), static_cast<const unsigned char*>(stage_), p);
        return true;
    }

    // Whether n more bytes stay within the capacity and the limit; where not,
    // the outcome is set: past the limit refused, past the capacity two walks.
    bool Fits(size_t n) {
        if (n <= most_ - buffer_.size()) return true;
        Stop(most_ < buffer_.capacity() ? Outcome::Refused : Outcome::NoRoom);
        return false;
    }

    MIRA3D_NOINLINE unsigned char* Stop(Outcome outcome) {
        outcome_ = outcome;
        return nullptr;
    }

    std::vector<unsigned char>& buffer_;
    const size_t most_;  // the capacity, or the limit where that is lower
    mira3d::detail::BlockWatch watch_;
    Outcome outcome_ = Outcome::Written;
    unsigned char stage_[kStage];
};

// Two walks: the tree is sized whole, then written once, without a check per
// record, into storage of exactly the block's length. Every refusal (nesting,
// a length past 32 bits, the block past the limit) comes from the sizing,
// before anything is allocated or written; the one failure after it is
// std::bad_alloc while fresh storage is made, which reaches the caller with
// the vector as it was.
//
// The caller's storage is written in place when it holds the block and is
// none of the tree's byte blocks (the block would overwrite bytes still to be
// read). Otherwise the block goes into fresh storage that then replaces the
// vector's, so the vector ends up holding the block of the tree as it was
// when the call began, with a capacity of the block's length.
MIRA3D_NOINLINE bool SaveSized(std::vector<unsigned char>& buffer, const DataAttribute& root, size_t limit) {
    mira3d::detail::BlockWatch watch{&buffer};
    const size_t bytes = mira3d::detail::BlockBytes(root, 1, &watch);
    if (bytes == kRefused || bytes > limit) return false;
    if (!watch.met && bytes <= buffer.capacity()) {
        buffer.resize(bytes);
        RecordWriter::PutTree(buffer.data(), root);
        return true;
    }
    std::vector<unsigned char> fresh(bytes);
    RecordWriter::PutTree(fresh.data(), root);
    buffer.swap(fresh);
    return true;
}

}  // namespace

// A vector holding bytes keeps them until the whole tree is known to fit, so
// it takes the two walks. An empty one with storage is written in one walk;
// where the block outgrows that storage or the vector is one of the tree's
// byte blocks, the walk is given up, the vector empty as before, for the two
// walks. Nothing outlives the call.
bool mira3d::detail::SaveTree(std::vector<unsigned char>& buffer, const DataAttribute& root, size_t limit) {
    if (buffer.empty() && buffer.capacity() != 0) {
        const auto outcome = EmptyVectorWalk(buffer, limit).Write(root);
        if (outcome != EmptyVectorWalk::Outcome::NoRoom) return outcome == EmptyVectorWalk::Outcome::Written;
    }
    return SaveSized(buffer, root, limit);
}

// Sized whole first: the caller's memory is asked for once, exactly, and the
// records then go in without a check each.
bool mira3d::detail::SaveTreeInto(const DataAttribute& root, size_t limit, unsigned char* (*memory)(void*, size_t),
                                  void* context) {
    const size_t bytes = BlockBytes(root, 1);
    if (bytes == kRefused || bytes > limit) return false;
    unsigned char* const at = memory(context, bytes);
    if (!at) return false;
    RecordWriter::PutTree(at, root);
    return true;
}
