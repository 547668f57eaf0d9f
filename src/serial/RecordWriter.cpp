#include "serial/RecordWriter.h"

using Mira3D::DATA::DataAttribute;
using mira3d::detail::kRefused;
using mira3d::detail::RecordWriter;

namespace {

// An empty vector with storage (one cleared to be saved into again) takes
// the block in one walk: each record is sized as it is reached, while its
// node is in cache, and written if it fits. The vector's size is raised
// within its capacity (no allocation, nothing that can throw) a little ahead
// of the writing: each step is cleared, as resize must, just before the
// records overwrite it, and steps of 1 KiB keep that clearing in cache
// (larger ones measured slower, as did gathering records aside and
// appending them). A refusal empties the vector again, as it was at the
// call.
class EmptyVectorWalk {
public:
    enum class Outcome { Written, Refused, NoRoom };

    EmptyVectorWalk(std::vector<unsigned char>& buffer, size_t limit)
        : buffer_(buffer), most_(buffer.capacity() < limit ? buffer.capacity() : limit), watch_{&buffer} {}

    MIRA3D_NOINLINE Outcome Write(const DataAttribute& root) {
        buffer_.resize(most_ < kStep ? most_ : kStep);
        begin_ = buffer_.data();
        end_ = begin_ + buffer_.size();
        if (unsigned char* const at = Tree(begin_, root, 1)) {
            buffer_.resize(static_cast<size_t>(at - begin_));
            return Outcome::Written;
        }
        buffer_.clear();
        return outcome_;
    }

private:
    static constexpr size_t kStep = 1024;

    unsigned char* Tree(unsigned char* p, const DataAttribute& node, unsigned depth) {
        const size_t own = mira3d::detail::OwnRecordBytes(node, depth, &watch_);
        // The vector is one of the tree's byte blocks: the walk would read it
        // as it grows, not as the call found it (empty). Two walks.
        if (watch_.met) return Stop(Outcome::NoRoom);
        if (own > static_cast<size_t>(end_ - p) && !(p = Grow(p, own))) return nullptr;
        p = RecordWriter::PutOwnRecord(p, node);
        const DataAttribute* const children = node.children.data();
        const size_t count = node.children.size();
        mira3d::detail::PrefetchFirst(children, count);
        for (size_t i = 0; i < count; ++i) {
            mira3d::detail::PrefetchAt(children, count, i);
            if (!(p = Tree(p, children[i], depth + 1))) return nullptr;
        }
        return p;
    }

    // Room for need more bytes at p, or null where the walk stops: past the
    // limit refused, past the capacity for the two walks. kRefused as need
    // (nesting, a length past 32 bits) is refused whatever the room.
    MIRA3D_NOINLINE unsigned char* Grow(unsigned char* p, size_t need) {
        const size_t used = static_cast<size_t>(p - begin_);
        if (need == kRefused) return Stop(Outcome::Refused);
        if (need > most_ - used) return Stop(most_ < buffer_.capacity() ? Outcome::Refused : Outcome::NoRoom);
        size_t room = used + (need > kStep ? need : kStep);
        if (room > most_) room = most_;
        buffer_.resize(room);
        end_ = begin_ + room;
        return p;
    }

    MIRA3D_NOINLINE unsigned char* Stop(Outcome outcome) {
        outcome_ = outcome;
        return nullptr;
    }

    std::vector<unsigned char>& buffer_;
    const size_t most_;  // the capacity, or the limit where that is lower
    mira3d::detail::BlockWatch watch_;
    unsigned char* begin_ = nullptr;
    unsigned char* end_ = nullptr;
    Outcome outcome_ = Outcome::Written;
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
