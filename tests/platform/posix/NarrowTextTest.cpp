// Narrow string fields on Linux: a code page setting decodes as the Windows
// build does (NarrowTextTableTest has the table); without one, the calling
// thread's LC_CTYPE code set converts through iconv, or the text is empty.
#include "TestUtil.h"

#include <Mira3DAppAttribute/AnsiCodePage.h>

#include <locale.h>

#include <clocale>
#include <thread>

namespace {

using namespace testutil;

CString ReadField(Bytes field) {
    CDataBlockExt stream;
    stream.Attach(field.data(), field.size());
    CString s(u"old");
    EXPECT_TRUE(stream.ReadString(s));
    EXPECT_EQ(stream.GetPosition(), field.size());
    return s;
}

TEST(BlockStream, NarrowTextFollowsTheThreadsLocale) {
    const Bytes field = {0x00, 0x03, 0, 0, 0, 0xC3, 0xA9, 0};  // "é" in UTF-8
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!utf8) GTEST_SKIP() << "no C.UTF-8 locale";
    const locale_t previous = uselocale(utf8);
    const CString s = ReadField(field);
    uselocale(previous);
    freelocale(utf8);
    EXPECT_EQ(std::u16string_view(s), u"é");

    // The C locale's ASCII cannot take the byte: the text is empty.
    EXPECT_TRUE(ReadField(field).IsEmpty());
}

// A thread's code page setting decides how narrow fields read, whatever the
// locale; threads do not share it.
TEST(BlockStream, NarrowTextFollowsTheThreadsCodePage) {
    struct Case {
        uint32_t codePage;
        Bytes payload;  // the narrow bytes of a field, as a host on that code page wrote them
        bool converts;
        std::u16string text;  // as ReadString gives it (reversed after decoding)
    } cases[] = {
        {936, {0xCB, 0xAE, 0xB8, 0xF8, 0}, true, u"给水"},  // GBK for 水给
        {54936, {0xCB, 0xAE, 0xB8, 0xF8, 0}, true, u"给水"},
        {1252, {0x80, 0xE9, 0}, true, u"é€"},
        {65001, {0xA9, 0xC3, 0}, true, u"\xFFFD\xFFFD"},  // UTF-8 cut apart by the order
        {65001, {0xC3, 0xA9, 0x41, 0}, true, u"Aé"},
        {936, {0xB8, 0}, true, u"?"},                // a lead byte without its trail
        {20127, {0x41, 0x80, 0x42, 0}, true, u"A"},  // 80 decodes to U+0000, which ends the text
        {20127, {0x80, 0x41, 0x42, 0}, true, u""},
        // GB18030, which the Windows build under Wine lacks: iconv's
        // sequences, each byte it refuses the default character.
        {54936, {0x81, 0x30, 0x81, 0x30, 0x41, 0}, true, u"A\u0080"},
        {54936, {0x41, 0x81, 0x30, 0x42, 0}, true, u"B0?A"},
        {54936, {0x95, 0x32, 0x82, 0x36, 0}, true, u"\xDC00\xD840"},  // U+20000, its halves reversed too
        {0, {0x42, 0x41, 0}, true, u"AB"},                            // the locale (C here): ASCII
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Mira3DAppAttribute::SetThreadAnsiCodePage(c.codePage)) << c.codePage;
        EXPECT_EQ(Mira3DAppAttribute::GetThreadAnsiCodePage(), c.codePage);
        CString decoded(u"old");
        EXPECT_EQ(Mira3DAppAttribute::DecodeNarrowString(c.payload.data(), c.payload.size(), decoded), c.converts)
            << c.codePage;
        Bytes field = {0x00, static_cast<unsigned char>(c.payload.size()), 0, 0, 0};
        field.insert(field.end(), c.payload.begin(), c.payload.end());
        EXPECT_EQ(std::u16string_view(ReadField(field)), c.text) << c.codePage;

        // Another thread reads in its own setting (the locale's ASCII).
        CString other;
        std::thread([&] { Mira3DAppAttribute::DecodeNarrowString(c.payload.data(), c.payload.size(), other); }).join();
        if (c.codePage == 936) {
            EXPECT_TRUE(other.IsEmpty());
        }
    }
    EXPECT_FALSE(Mira3DAppAttribute::SetThreadAnsiCodePage(12345));
    EXPECT_FALSE(Mira3DAppAttribute::SetThreadAnsiCodePage(1));
    EXPECT_EQ(Mira3DAppAttribute::GetThreadAnsiCodePage(), 0u);
    EXPECT_STREQ(Mira3DAppAttribute::CodeSetOfCodePage(936), "CP936");
    EXPECT_EQ(Mira3DAppAttribute::CodeSetOfCodePage(3), nullptr);
}

}  // namespace
