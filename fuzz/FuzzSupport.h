#pragma once

// Helpers shared by the fuzz targets: a reader that decodes operations from
// the fuzz input, and a check that stops the run with a message. The checks
// abort rather than throw so that libFuzzer records the input as a crash and
// the replay runner fails its test.

#include <Mira3DAppAttribute/BlockDiagnostics.h>
#include <Mira3DAppAttribute/CAttributeBuilder.h>
#include <Mira3DAppAttribute/CString.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define FUZZ_CHECK(cond)                                                                      \
    do {                                                                                      \
        if (!(cond)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)

namespace fuzz {

// Takes values from the front of the input; an exhausted input gives zeros,
// so every input decodes to some finite sequence.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Empty() const noexcept { return at_ >= size_; }
    size_t Remaining() const noexcept { return size_ - at_; }

    uint8_t U8() noexcept { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t U32() noexcept {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(U8()) << (8 * i);
        return v;
    }
    bool Bool() noexcept { return U8() & 1; }
    // A value in [0, n).
    size_t Pick(size_t n) noexcept { return n ? U8() % n : 0; }

    std::vector<unsigned char> Bytes(size_t max) {
        size_t n = U32() % (max + 1);
        if (n > Remaining()) n = Remaining();
        std::vector<unsigned char> out(data_ + at_, data_ + at_ + n);
        at_ += n;
        return out;
    }
    std::vector<unsigned char> Rest() {
        std::vector<unsigned char> out(data_ + at_, data_ + size_);
        at_ = size_;
        return out;
    }

    // Names from a small pool, so that lookups by name hit as often as they
    // miss: exact and case variants, the empty name, dots, non-ASCII text
    // and a lone surrogate.
    CString Name() {
        static const char16_t* const pool[] = {u"",       u"A",          u"B",    u"a",    u"AB",   u"A.B",
                                               u".",      u"A.",         u".A",   u"管线", u"名称", u"x_1",
                                               u"\xD800", u"\U0001F600", u"A..B", u"B.A"};
        return CString(pool[Pick(std::size(pool))]);
    }
    // A short arbitrary text of UTF-16 code units, NUL excluded.
    CString Text() {
        std::u16string s;
        for (size_t n = Pick(9); n > 0; --n) {
            const char16_t c = static_cast<char16_t>(U8() | (U8() << 8));
            s += c ? c : u'?';
        }
        return CString(std::move(s));
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Blocks do not carry binaryValue; a tree read back compares equal to its
// source with these emptied.
inline void ClearBinaryValues(Mira3D::DATA::DataAttribute& n) {
    n.binaryValue.clear();
    for (auto& c : n.children) ClearBinaryValues(c);
}

// The tree saves, and reads back equal but for binaryValue.
// Reads the block into `target` without diagnostics (the fast reader) and
// into a copy of it with a failure record (the checked reader, which the fast
// one hands every unusual record to): same result, same bytes consumed, same
// tree, whole or broken off. Returns the result.
inline bool ReadBothWays(const std::vector<unsigned char>& block, Mira3D::DATA::DataAttribute& target) {
    Mira3D::DATA::DataAttribute checked = target;
    uint64_t fastConsumed = 0, checkedConsumed = 0;
    const bool ok = Mira3DAppAttribute::InspectAttributeBlock(block, target, nullptr, nullptr, &fastConsumed);
    Mira3DAppAttribute::BlockReadFailure failure;
    FUZZ_CHECK(Mira3DAppAttribute::InspectAttributeBlock(block, checked, nullptr, &failure, &checkedConsumed) == ok);
    FUZZ_CHECK(fastConsumed == checkedConsumed);
    FUZZ_CHECK(failure.failed == !ok);
    FUZZ_CHECK(checked == target);
    return ok;
}

inline void CheckSavesAndReads(const Mira3D::DATA::DataAttribute& tree) {
    std::vector<unsigned char> block;
    FUZZ_CHECK(Mira3DAppAttribute::CAttributeBuilder::SaveAttributeToBuffer(block, tree));
    Mira3D::DATA::DataAttribute back;
    FUZZ_CHECK(ReadBothWays(block, back));
    Mira3D::DATA::DataAttribute expected = tree;
    ClearBinaryValues(expected);
    FUZZ_CHECK(back == expected);
}

}  // namespace fuzz
