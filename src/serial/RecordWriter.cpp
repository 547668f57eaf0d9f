#include "serial/RecordWriter.h"

#include <algorithm>

namespace {

using Mira3D::DATA::DataAttribute;
using mira3d::detail::kRefused;
using mira3d::detail::RecordWriter;

// Blocks are written into this buffer and swapped into the caller's vector
// when whole; the caller's old storage becomes the next save's buffer, so a
// vector saved into again and again costs no allocation, and a failed save
// leaves the caller's vector untouched.
thread_local std::vector<unsigned char> tSaveBuffer;

// Storage a thread keeps for its next save: no more than twice the block just
// saved (64 KiB at least), so that a similar next tree writes without growing
// while a thread that saved one large tree and then small ones lets the large
// storage go; and never over 256 MiB, so that an idle thread holds little
// (a larger block is sized and allocated on every save, as a fresh vector's).
constexpr size_t kKeepBytes = mira3d::detail::kSaveBufferKeepBytes;
constexpr size_t kKeepAtLeast = size_t{64} << 10;

// Writes record by record, each own record after one exact check of room and
// limit. Positions only grow by exact record lengths, so a block passes the
// limit exactly when one of its prefixes does. Where the buffer is too short,
// the whole tree is sized once and the buffer made exactly that long: a block
// past the limit is then refused before anything is allocated, and no growth
// copies or over-allocates.
struct OnePassWriter {
    std::vector<unsigned char>& buffer;
    const DataAttribute& root;
    size_t limit;
    size_t callerRoom;             // the caller's capacity, written into in place when the buffer falls short
    unsigned char* end = nullptr;  // of the room: the buffer's length or the limit
    size_t inPlace = 0;            // the block's length, once it is to go into the caller's storage

    unsigned char* Base() { return buffer.data(); }
    void SetEnd() { end = Base() + (buffer.size() < limit ? buffer.size() : limit); }

    MIRA3D_NOINLINE unsigned char* Grow(unsigned char* p, size_t bytes) {
        const size_t at = static_cast<size_t>(p - Base());
        if (bytes == kRefused || bytes > limit - at) return nullptr;
        const size_t whole = mira3d::detail::BlockBytes(root, 1, nullptr);
        // Short of the buffer's length only when a record is refused inside.
        if (whole == kRefused || whole > limit || whole <= buffer.size()) return nullptr;
        // A block past what a thread keeps would be allocated afresh on every
        // save; where the caller's storage holds it, it is written there
        // instead, as nothing can fail once it is sized. Smaller blocks keep
        // to the swap, which spares the next save the sizing.
        if (whole > kKeepBytes && whole <= callerRoom) {
            inPlace = whole;
            return nullptr;
        }
        // std::bad_alloc reaches the caller, the vector and this buffer as
        // they were.
        buffer.resize(whole);
        SetEnd();
        return Base() + at;
    }
    unsigned char* Room(unsigned char* p, size_t bytes) {
        return bytes <= static_cast<size_t>(end - p) ? p : Grow(p, bytes);
    }

    unsigned char* Tree(unsigned char* p, const DataAttribute& node, unsigned depth) {
        p = Room(p, mira3d::detail::OwnRecordBytes(node, depth));
        if (!p) return nullptr;
        p = RecordWriter::PutOwnRecord(p, node);
        // In locals: every store through p could alias the vector.
        const DataAttribute* const children = node.children.data();
        const size_t count = node.children.size();
        mira3d::detail::PrefetchFirst(children, count);
        for (size_t i = 0; i < count; ++i) {
            mira3d::detail::PrefetchAt(children, count, i);
            if (!(p = Tree(p, children[i], depth + 1))) return nullptr;
        }
        return p;
    }
};

void Trim(size_t lastBlock) {
    const size_t keep = std::min(kKeepBytes, std::max(kKeepAtLeast, lastBlock * 2));
    if (tSaveBuffer.capacity() > keep) std::vector<unsigned char>().swap(tSaveBuffer);
}

}  // namespace

// One pass over the tree into the thread's buffer; the caller's vector
// changes only by the swap at the end, or, for a block the thread's buffer
// cannot hold but the vector's storage can, once the block is sized. Every refusal of the stream (nesting,
// a length past 32 bits, the block past the limit) comes before the swap.
bool mira3d::detail::SaveTree(std::vector<unsigned char>& buffer, const DataAttribute& root, size_t limit) {
    OnePassWriter out{tSaveBuffer, root, limit, buffer.capacity()};
    out.SetEnd();
    unsigned char* const at = out.Tree(out.Base(), root, 1);
    if (out.inPlace) {
        buffer.resize(out.inPlace);  // within its capacity: no allocation
        RecordWriter::PutTree(buffer.data(), root);
        Trim(out.inPlace);
        return true;
    }
    if (!at) {
        Trim(0);
        return false;
    }
    const size_t bytes = static_cast<size_t>(at - out.Base());
    tSaveBuffer.resize(bytes);
    buffer.swap(tSaveBuffer);
    Trim(bytes);
    return true;
}

// Sized whole first: the caller's memory is asked for once, exactly, and the
// records then go in without a check each.
bool mira3d::detail::SaveTreeInto(const DataAttribute& root, size_t limit, unsigned char* (*memory)(void*, size_t),
                                  void* context) {
    const size_t bytes = BlockBytes(root, 1, nullptr);
    if (bytes == kRefused || bytes > limit) return false;
    unsigned char* const at = memory(context, bytes);
    if (!at) return false;
    RecordWriter::PutTree(at, root);
    return true;
}

void mira3d::detail::ReleaseSaveBuffer() noexcept { std::vector<unsigned char>().swap(tSaveBuffer); }
