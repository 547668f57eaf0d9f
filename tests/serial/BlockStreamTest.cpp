/*
 * Pins the bytes that CDataBlockExt writes and how it reads them back, including fields that are
 * cut short. The writing cases run a lambda on a fresh stream and compare the detached bytes as
 * hex, while the reading cases attach a stream to handwritten bytes through Reader. A string field
 * is a flag byte, a little-endian length L counted in bytes, then the text in reverse order, with
 * a NUL after it when written.
 */
#include "FailsAndKeeps.h"
#include "TestUtil.h"

#include <cstdlib>
#include <functional>

namespace {

using namespace testutil;

// The length is taken before Detach hands over the buffer, which is then ours to free once its
// bytes are copied.
Bytes Take(CDataBlockExt& s) {
    const auto n = static_cast<size_t>(s.GetLength());
    unsigned char* p = s.Detach();
    Bytes out(p, p + n);
    std::free(p);
    return out;
}

Bytes Written(const std::function<bool(CDataBlockExt&)>& write) {
    CDataBlockExt s;
    EXPECT_TRUE(write(s));
    return Take(s);
}

// In "string AB", L is 6: two code units and the NUL at two bytes each, with B (0x42) ahead of A
// (0x41). Reversal goes by code unit, so U+1F600, held as D83D DE00, is stored as DE00 D83D.
TEST(BlockStream, PrimitiveEncodings) {
    struct Case {
        const char* what;
        std::function<bool(CDataBlockExt&)> write;
        Bytes bytes;
    } cases[] = {
        {"double 1.0", [](CDataBlockExt& s) { return s.WriteDouble(1.0); }, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"float 1.0", [](CDataBlockExt& s) { return s.WriteFloat(1.0f); }, {0, 0, 0x80, 0x3F}},
        {"int -1", [](CDataBlockExt& s) { return s.WriteInt(-1); }, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"long -2", [](CDataBlockExt& s) { return s.WriteLong(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"uint", [](CDataBlockExt& s) { return s.WriteUInt(0x01020304); }, {4, 3, 2, 1}},
        {"ulong", [](CDataBlockExt& s) { return s.WriteULong(0xA0B0C0D0); }, {0xD0, 0xC0, 0xB0, 0xA0}},
        {"int64 1", [](CDataBlockExt& s) { return s.WriteInt64(1); }, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"bool true", [](CDataBlockExt& s) { return s.WriteBool(true); }, {1}},
        {"bool false", [](CDataBlockExt& s) { return s.WriteBool(false); }, {0}},
        {"byte", [](CDataBlockExt& s) { return s.WriteByte(0xAB); }, {0xAB}},
        {"bytes", [](CDataBlockExt& s) { return s.WriteBytes("xyz", 3); }, {'x', 'y', 'z'}},
        {"string AB",
         [](CDataBlockExt& s) { return s.WriteString(u"AB"); },
         {0x01, 0x06, 0, 0, 0, 0x42, 0, 0x41, 0, 0, 0}},
        {"empty string", [](CDataBlockExt& s) { return s.WriteString(u""); }, {0x01, 0x02, 0, 0, 0, 0, 0}},
        {"surrogate pair swapped",
         [](CDataBlockExt& s) { return s.WriteString(u"\U0001F600"); },
         {0x01, 0x06, 0, 0, 0, 0x00, 0xDE, 0x3D, 0xD8, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(Written(c.write)), Hex(c.bytes)) << c.what;
}

// The text goes out reversed, so a reversal done in place would show up here as "BA".
TEST(BlockStream, WriteStringLeavesTheCallersStringAlone) {
    CString s(u"AB");
    CDataBlockExt stream;
    ASSERT_TRUE(stream.WriteString(s));
    EXPECT_EQ(s, CString(u"AB"));
}

struct Reader {
    // The bytes are moved into the member before Attach takes their address. Declaring bytes ahead
    // of stream also makes them outlive it.
    explicit Reader(Bytes b) : bytes(std::move(b)) { stream.Attach(bytes.data(), bytes.size()); }
    Bytes bytes;
    CDataBlockExt stream;
};

// Only flag 1 marks two-byte text; 0, 2 and 7 all read as one byte per character. The NUL is
// looked for in stored order, before the text is turned round, so B, NUL, A gives "B".
TEST(BlockStream, StringFieldsReadBack) {
    struct Case {
        const char* what;
        Bytes field;
        std::u16string text;
    } cases[] = {
        {"AB", {0x01, 0x06, 0, 0, 0, 0x42, 0, 0x41, 0, 0, 0}, u"AB"},
        {"empty", {0x01, 0x02, 0, 0, 0, 0, 0}, u""},
        {"L = 0", {0x01, 0, 0, 0, 0}, u""},
        {"no NUL within L", {0x01, 0x04, 0, 0, 0, 0x42, 0, 0x41, 0}, u"AB"},
        {"odd L ignores the last byte", {0x01, 0x05, 0, 0, 0, 0x42, 0, 0x41, 0, 0x43}, u"AB"},
        {"text ends at the first NUL", {0x01, 0x08, 0, 0, 0, 0x42, 0, 0, 0, 0x41, 0, 0, 0}, u"B"},
        {"surrogate pair", {0x01, 0x06, 0, 0, 0, 0x00, 0xDE, 0x3D, 0xD8, 0, 0}, u"\U0001F600"},
        {"narrow flag 0", {0x00, 0x03, 0, 0, 0, 0x42, 0x41, 0}, u"AB"},
        {"narrow flag 2", {0x02, 0x04, 0, 0, 0, 0x42, 0, 0x41, 0}, u"B"},
        {"narrow without NUL", {0x07, 0x02, 0, 0, 0, 0x42, 0x41}, u"AB"},
    };
    for (const auto& c : cases) {
        Reader r(c.field);
        // A non-empty start value shows that an empty field really clears the target.
        CString s(u"old");
        ASSERT_TRUE(r.stream.ReadString(s)) << c.what;
        EXPECT_EQ(std::u16string_view(s), c.text) << c.what;
        // The whole field is consumed, including an odd last byte or text behind the NUL, so the
        // next field starts in the right place.
        EXPECT_EQ(r.stream.GetPosition(), c.field.size()) << c.what;
    }
}

TEST(BlockStream, ShortStringFieldsFailAndKeepTheTarget) {
    // The input ends before the flag, before the length, inside the length, after 3 of 6 text
    // bytes, and right behind a length of 0xFFFFFFFF.
    const Bytes cases[] = {
        {}, {0x01}, {0x01, 0x06, 0}, {0x01, 0x06, 0, 0, 0, 0x42, 0, 0x41}, {0x01, 0xFF, 0xFF, 0xFF, 0xFF}};
    for (const auto& field : cases) {
        Reader r(field);
        CString s(u"keep");
        EXPECT_TRUE(FailsAndKeeps([&] { return r.stream.ReadString(s); }, s)) << Hex(field);
    }
}

TEST(BlockStream, ShortFixedWidthReadFillsTheFirstBytes) {
    Reader r({0x11, 0x22});
    uint32_t v = 0xAABBCCDD;
    EXPECT_FALSE(r.stream.ReadUInt(v));
    // Unlike a string, a number is changed by a short read: 11 22 replace the low bytes DD CC, and
    // AABB stays.
    EXPECT_EQ(v, 0xAABB2211u);
    bool b = false;
    EXPECT_FALSE(r.stream.ReadBool(b));
}

TEST(BlockStream, BoolBytesOtherThanOneReadAsTrue) {
    Reader r({0x00, 0x01, 0x02, 0xFF});
    const bool expected[] = {false, true, true, true};
    for (bool e : expected) {
        // Starting from the opposite value catches a read that reports success without storing
        // anything.
        bool b = !e;
        ASSERT_TRUE(r.stream.ReadBool(b));
        EXPECT_EQ(b, e);
        // The stored object holds a proper bool value.
        unsigned char raw;
        std::memcpy(&raw, &b, 1);
        EXPECT_EQ(raw, e ? 1 : 0);
    }
}

TEST(BlockStream, RewindAndLength) {
    CDataBlockExt s;
    s.WriteInt(7);
    s.WriteInt(8);
    EXPECT_EQ(s.GetBlockLength(), 8u);
    s.Rewind();
    EXPECT_EQ(s.GetPosition(), 0u);
}

// With a limit of 10, the int64 takes 8 bytes. An int would reach 12 and an empty string 15, so
// both are refused without leaving partial bytes, and the one-byte bool still fits, giving 9.
TEST(BlockStream, WritesFailBeyondTheLengthLimit) {
    CDataBlockExt s;
    s.SetLengthLimit(10);
    EXPECT_TRUE(s.WriteInt64(1));
    EXPECT_FALSE(s.WriteInt(1));
    EXPECT_FALSE(s.WriteString(u""));
    EXPECT_TRUE(s.WriteBool(true));
    EXPECT_EQ(s.GetLength(), 9u);
}

}  // namespace
