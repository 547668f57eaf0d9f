#include "serial/RecordWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
constexpr size_t kKeepBytes = size_t{256} << 20;
constexpr size_t kKeepAtLeast = size_t{64} << 10;

// Stores past the cache: a block of many megabytes is written once and read
// later, if at all, from its far end; fetching each of its lines before
// overwriting it would cost a fifth more memory traffic than the save needs.
// Lines of 64 bytes at a 64-byte boundary only; the caller fences.
void StreamLines(unsigned char* dst, const unsigned char* src, size_t lines) {
#if defined(__SSE2__)
    for (; lines; --lines, dst += 64, src += 64) {
        auto* d = reinterpret_cast<__m128i*>(dst);
        const auto* s = reinterpret_cast<const __m128i*>(src);
        const __m128i a = _mm_loadu_si128(s), b = _mm_loadu_si128(s + 1);
        const __m128i c = _mm_loadu_si128(s + 2), e = _mm_loadu_si128(s + 3);
        _mm_stream_si128(d, a);
        _mm_stream_si128(d + 1, b);
        _mm_stream_si128(d + 2, c);
        _mm_stream_si128(d + 3, e);
    }
#else
    std::memcpy(dst, src, lines * 64);
#endif
}

void Fence() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// Writes record by record, each own record after one exact check of room and
// limit. Positions only grow by exact record lengths, so a block passes the
// limit exactly when one of its prefixes does. Where the buffer is too short,
// the whole tree is sized once and the buffer made exactly that long: a block
// past the limit is then refused before anything is allocated, and no growth
// copies or over-allocates.
//
// The first streamFrom bytes go straight into the buffer, where a small
// block stays in cache for its reader. Past them, records are gathered in a
// stage that stays in the first-level cache and leave it in whole lines
// stored past the cache; a record longer than the stage goes straight in.
struct OnePassWriter {
    static constexpr size_t kStage = 8192;

    // The stage is left unset: only bytes written into it are read back.
    OnePassWriter(std::vector<unsigned char>& b, const DataAttribute& r, size_t l, size_t s)
        : buffer(b), root(r), limit(l), streamFrom(s) {}

    std::vector<unsigned char>& buffer;
    const DataAttribute& root;
    size_t limit;
    size_t streamFrom;
    // The block's byte at p is at origin + (p - base): base is the buffer's
    // data (origin 0) or the stage (origin: where its first byte goes).
    unsigned char* base = nullptr;
    size_t origin = 0;
    unsigned char* end = nullptr;  // of the room the fast check allows
    alignas(64) unsigned char stage[kStage];

    bool Staging() const { return base == stage; }
    size_t At(const unsigned char* p) const { return origin + static_cast<size_t>(p - base); }
    size_t Cap() const { return buffer.size() < limit ? buffer.size() : limit; }

    // Room for the first record, in the buffer.
    unsigned char* Start() { return Direct(0, 0); }

    // The buffer from at on, the fast check stopping where staging begins
    // (or behind a record of `bytes` that passes that point).
    unsigned char* Direct(size_t at, size_t bytes) {
        base = buffer.data();
        origin = 0;
        end = base + std::min(Cap(), std::max(streamFrom, at + bytes));
        return base + at;
    }

    // The stage from at on; at most its length, the buffer's room or the limit.
    unsigned char* Staged(size_t at, size_t kept) {
        base = stage;
        origin = at - kept;
        end = stage + std::min(kStage, Cap() - origin);
        return stage + kept;
    }

    // Moves the staged bytes before p into the buffer: the whole lines among
    // them streamed, the bytes in front of the first line boundary stored,
    // and a last partial line kept at the stage's start (or stored too, when
    // `all`). Returns the bytes kept.
    size_t Flush(unsigned char* p, bool all) {
        const size_t n = static_cast<size_t>(p - stage);
        unsigned char* dst = buffer.data() + origin;
        const size_t head = std::min(n, static_cast<size_t>(-reinterpret_cast<uintptr_t>(dst) & 63));
        std::memcpy(dst, stage, head);
        const size_t lines = (n - head) / 64;
        StreamLines(dst + head, stage + head, lines);
        const size_t done = head + lines * 64, rest = n - done;
        if (all) {
            std::memcpy(dst + done, stage + done, rest);
            return 0;
        }
        std::memmove(stage, stage + done, rest);
        return rest;
    }

    [[gnu::noinline]] unsigned char* Grow(size_t at, size_t bytes) {
        if (bytes == kRefused || bytes > limit - at) return nullptr;
        if (bytes > buffer.size() - at) {
            const size_t whole = mira3d::detail::BlockBytes(root, 1, nullptr);
            // Short of the buffer's length only when a record is refused inside.
            if (whole == kRefused || whole > limit || whole <= buffer.size()) return nullptr;
            // std::bad_alloc reaches the caller, the vector and this buffer
            // as they were (the stage is flushed only after).
            buffer.resize(whole);
        }
        return Next(at, bytes);
    }

    // Where a record of `bytes` at `at` goes, the buffer long enough for it
    // and the staged bytes before it flushed as far as that takes.
    unsigned char* Next(size_t at, size_t bytes) {
        if (at < streamFrom || bytes > kStage - 64) {
            if (Staging()) Flush(base + (at - origin), true);
            return Direct(at, bytes);
        }
        const size_t kept = Staging() ? Flush(base + (at - origin), false) : 0;
        return Staged(at, kept);
    }

    [[gnu::noinline]] unsigned char* Slow(unsigned char* p, size_t bytes) { return Grow(At(p), bytes); }

    unsigned char* Room(unsigned char* p, size_t bytes) {
        return bytes <= static_cast<size_t>(end - p) ? p : Slow(p, bytes);
    }

    // The block's length once the last staged bytes are in the buffer.
    size_t Finish(unsigned char* p) {
        const size_t at = At(p);
        if (Staging()) Flush(p, true);
        Fence();
        return at;
    }

    unsigned char* Tree(unsigned char* p, const DataAttribute& node, unsigned depth) {
        p = Room(p, mira3d::detail::OwnRecordBytes(node, depth));
        if (!p) return nullptr;
        p = RecordWriter::PutOwnRecord(p, node);
        const auto& children = node.children;
        mira3d::detail::PrefetchFirst(children);
        for (size_t i = 0; i < children.size(); ++i) {
            mira3d::detail::PrefetchAt(children, i);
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
// changes only by the swap at the end. Every refusal of the stream (nesting,
// a length past 32 bits, the block past the limit) comes before the swap.
bool mira3d::detail::SaveTree(std::vector<unsigned char>& buffer, const DataAttribute& root, size_t limit,
                              size_t streamFrom) {
    OnePassWriter out{tSaveBuffer, root, limit, streamFrom};
    unsigned char* const at = out.Tree(out.Start(), root, 1);
    if (!at) {
        Fence();
        Trim(0);
        return false;
    }
    const size_t bytes = out.Finish(at);
    tSaveBuffer.resize(bytes);
    buffer.swap(tSaveBuffer);
    Trim(bytes);
    return true;
}

void mira3d::detail::ReleaseSaveBuffer() noexcept { std::vector<unsigned char>().swap(tSaveBuffer); }
