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
//
// Where the block outgrows the storage, the records written stay: only the
// rest of the tree is sized, and the block is finished in fresh storage.
class EmptyVectorWalk {
public:
    enum class Outcome { Written, Refused, TwoWalks };

    EmptyVectorWalk(std::vector<unsigned char>& buffer, size_t limit)
        : buffer_(buffer),
          limit_(limit),
          most_(buffer.capacity() < limit ? buffer.capacity() : limit),
          watch_{&buffer} {}

    MIRA3D_NOINLINE Outcome Write(const DataAttribute& root) {
        buffer_.resize(most_ < kStep ? most_ : kStep);
        begin_ = buffer_.data();
        end_ = begin_ + buffer_.size();
        if (unsigned char* const at = Tree(begin_, root, 1)) {
            buffer_.resize(static_cast<size_t>(at - begin_));
            return Outcome::Written;
        }
        const Outcome outcome = stop_ == Stop::NoRoom    ? Finish()
                                : stop_ == Stop::Refused ? Outcome::Refused
                                                         : Outcome::TwoWalks;
        if (outcome != Outcome::Written) buffer_.clear();
        return outcome;
    }

private:
    static constexpr size_t kStep = 1024;
    // Refused: nesting, a length past 32 bits, the limit. NoRoom: past the
    // capacity. Aliased: the vector is one of the tree's byte blocks, which
    // the walk would read as it grows, not as the call found it (empty).
    enum class Stop { None, Refused, NoRoom, Aliased };

    unsigned char* Tree(unsigned char* p, const DataAttribute& node, unsigned depth) {
        const size_t own = mira3d::detail::OwnRecordBytes(node, depth, &watch_);
        if (watch_.met) return Halt(Stop::Aliased);
        if (own > static_cast<size_t>(end_ - p) && !(p = Grow(p, own))) return Left(node, depth);
        p = RecordWriter::PutOwnRecord(p, node);
        const DataAttribute* const children = node.children.data();
        const size_t count = node.children.size();
        mira3d::detail::PrefetchFirst(children, count);
        for (size_t i = 0; i < count; ++i) {
            mira3d::detail::PrefetchAt(children, count, i);
            if (!(p = Tree(p, children[i], depth + 1))) return Left(node, 0);
        }
        return p;
    }

    // Room for need more bytes at p, or null where the walk stops. kRefused
    // as need is refused whatever the room.
    MIRA3D_NOINLINE unsigned char* Grow(unsigned char* p, size_t need) {
        const size_t used = static_cast<size_t>(p - begin_);
        if (need == kRefused) return Halt(Stop::Refused);
        if (need > most_ - used) {
            written_ = used;
            return Halt(most_ < buffer_.capacity() ? Stop::Refused : Stop::NoRoom);
        }
        size_t room = used + (need > kStep ? need : kStep);
        if (room > most_) room = most_;
        buffer_.resize(room);
        end_ = begin_ + room;
        return p;
    }

    MIRA3D_NOINLINE unsigned char* Halt(Stop stop) {
        stop_ = stop;
        return nullptr;
    }

    // Where the walk stops for room, the nodes from the root down to the one
    // whose record did not fit are kept (depth is that one's level), so that
    // the rest of the tree can be found again.
    MIRA3D_NOINLINE unsigned char* Left(const DataAttribute& node, unsigned depth) {
        if (stop_ == Stop::NoRoom) {
            if (depth) levels_ = depth;
            path_[levels_ - 1 - unwound_++] = &node;
        }
        return nullptr;
    }

    // Runs over what follows the written records in the block: the subtree
    // of the node that did not fit, then the later siblings of it and of
    // each node above it, deepest first.
    template <class Visit>
    void Rest(Visit&& visit) const {
        visit(*path_[levels_ - 1], levels_);
        for (unsigned level = levels_ - 1; level >= 1; --level) {
            const auto& siblings = path_[level - 1]->children;
            const DataAttribute* const end = siblings.data() + siblings.size();
            for (const DataAttribute* s = path_[level] + 1; s != end; ++s) visit(*s, level + 1);
        }
    }

    // The rest sized (refused before anything is allocated), then fresh
    // storage of the block's length takes the records written and the rest.
    Outcome Finish() {
        mira3d::detail::BlockWatch watch{&buffer_};
        size_t rest = 0;
        Rest([&](const DataAttribute& node, unsigned depth) {
            rest = mira3d::detail::AddBytes(rest, mira3d::detail::BlockBytes(node, depth, &watch));
        });
        if (watch.met) return Outcome::TwoWalks;
        if (rest == kRefused || rest > limit_ - written_) return Outcome::Refused;
        std::vector<unsigned char> fresh;
        try {
            fresh.resize(written_ + rest);
        } catch (...) {
            buffer_.clear();
            throw;
        }
        std::memcpy(fresh.data(), begin_, written_);
        unsigned char* p = fresh.data() + written_;
        Rest([&](const DataAttribute& node, unsigned) { p = RecordWriter::PutTree(p, node); });
        buffer_.swap(fresh);
        return Outcome::Written;
    }

    std::vector<unsigned char>& buffer_;
    const size_t limit_;
    const size_t most_;  // the capacity, or the limit where that is lower
    mira3d::detail::BlockWatch watch_;
    unsigned char* begin_ = nullptr;
    unsigned char* end_ = nullptr;
    Stop stop_ = Stop::None;
    size_t written_ = 0;  // the bytes written where the walk stopped for room
    unsigned levels_ = 0;
    unsigned unwound_ = 0;
    const DataAttribute* path_[CDataBlockExt::kMaxNestingDepth + 1];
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
// where the vector is one of the tree's byte blocks, the walk is given up,
// the vector empty as before, for the two walks. Nothing outlives the call.
bool mira3d::detail::SaveTree(std::vector<unsigned char>& buffer, const DataAttribute& root, size_t limit) {
    if (buffer.empty() && buffer.capacity() != 0) {
        const auto outcome = EmptyVectorWalk(buffer, limit).Write(root);
        if (outcome != EmptyVectorWalk::Outcome::TwoWalks) return outcome == EmptyVectorWalk::Outcome::Written;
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
