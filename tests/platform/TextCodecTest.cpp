/*
 * Runs the text conversions over tables of inputs and expected results. For UTF-8 and UTF-16 each
 * row feeds one input to a strict function, which answers nullopt for malformed text, and to a
 * lossy one, which replaces the bad part and goes on. GUID text and hex are checked call by call,
 * and the escaping test writes one text in four styles.
 */
#include <Mira3DAppAttribute/TextCodec.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace Mira3DAppAttribute;

// The strict and the lossy decoder take the same sequences for malformed: the
// lossy one puts one U+FFFD where the strict one gives up.
TEST(TextCodec, Utf8StrictAndLossyAgreeOnWhatIsMalformed) {
    struct Case {
        const char* name;
        std::string utf8;
        std::optional<std::u16string> strict;
        std::u16string lossy;
    };
    // A malformed sequence counts as a whole: the four bytes F4 90 80 80 give one U+FFFD, not
    // four, and a character that cuts a sequence short is kept. Literals are split where a letter
    // such as a follows a hex escape, which would otherwise take it as another digit.
    const Case cases[] = {
        {"ascii", "abc", u"abc", u"abc"},
        {"two, three and four bytes", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", u"\u00E9\u4E2D\U0001F600",
         u"\u00E9\u4E2D\U0001F600"},
        {"stray continuation byte", "a\x80z", std::nullopt, u"a\uFFFDz"},
        {"invalid lead byte",
         "\xFF"
         "a",
         std::nullopt, u"\uFFFDa"},
        {"overlong form", "\xC0\xAF", std::nullopt, u"\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", std::nullopt, u"\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", std::nullopt, u"\uFFFD"},
        {"cut at the end", "a\xE4\xB8", std::nullopt, u"a\uFFFD"},
        {"cut by the next character", "\xE4\xB8z", std::nullopt, u"\uFFFDz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TryUtf8ToUtf16(c.utf8), c.strict);
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.lossy);
    }
}

TEST(TextCodec, Utf16StrictRefusesWhatLossyReplaces) {
    struct Case {
        const char* name;
        std::u16string utf16;
        std::optional<std::string> strict;
        std::string lossy;
    };
    // In the last row D800 has no partner and is replaced, while D801 DC00 still pairs up: 0x10000
    // + (1 << 10) + 0 is U+10400, in UTF-8 F0 90 90 80.
    const Case cases[] = {
        {"pair", u"x\U0001F600", "x\xF0\x9F\x98\x80", "x\xF0\x9F\x98\x80"},
        {"lone high", std::u16string(u"a") + char16_t(0xD800), std::nullopt, "a\xEF\xBF\xBD"},
        {"lone low first", std::u16string(1, char16_t(0xDC00)) + u"b", std::nullopt,
         "\xEF\xBF\xBD"
         "b"},
        {"high then high", std::u16string{char16_t(0xD800), char16_t(0xD801), char16_t(0xDC00)}, std::nullopt,
         "\xEF\xBF\xBD\xF0\x90\x90\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TryUtf16ToUtf8(c.utf16), c.strict);
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.lossy);
    }
}

TEST(TextCodec, GuidTextAndHex) {
    // Either letter case is read, even mixed; formatting gives upper case.
    const auto guid = TryGuidFromString("{568fd8c4-EF52-4327-94e6-7b07ff6f6801}");
    ASSERT_TRUE(guid);
    EXPECT_EQ(GuidToString(*guid), "{568FD8C4-EF52-4327-94E6-7B07FF6F6801}");
    for (const char* bad : {"", "568FD8C4-EF52-4327-94E6-7B07FF6F6801", "{568FD8C4-EF52-4327-94E6-7B07FF6F68G1}",
                            "{568FD8C4-EF52-4327-94E6-7B07FF6F6801}x"})
        EXPECT_FALSE(TryGuidFromString(bad)) << bad;

    const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
    EXPECT_EQ(HexEncode(bytes, 3), "00ab7f");
    EXPECT_EQ(TryHexDecode("00AB7f"), (std::vector<unsigned char>{0x00, 0xAB, 0x7F}));
    // Refused for an odd number of digits, the next one for a character that is not a hex digit.
    EXPECT_FALSE(TryHexDecode("abc"));
    EXPECT_FALSE(TryHexDecode("0g"));
    std::string units;
    // Each UTF-16 unit becomes four lower-case digits, high digit first.
    AppendUtf16Hex(units, u"A\uFFFF");
    EXPECT_EQ(units, "0041ffff");
    EXPECT_EQ(HexBits(0x7fc00001, 8), "0x7fc00001");
}

// One text through each style the tools and the simulated host write.
TEST(TextCodec, EscapeStyles) {
    using Control = EscapeStyle::Control;
    const std::string text =
        "q\"b\\t\tn\nr\rb\bf\fc\x01"
        "d\x7F\xC3\xA9";
    struct Case {
        const char* name;
        EscapeStyle style;
        std::string expected;
    };
    // As the rows show, the first flag adds the outer quotes and escapes inner ones, the second
    // gives \t, \n and \r their short forms, the third \b and \f. Control picks the form of the
    // remaining control characters, and the last flag extends it to 0x7F. Backslashes are doubled
    // in all four styles, and the two bytes of é pass unchanged.
    const Case cases[] = {
        {"json",
         {true, true, true, Control::UnicodeLower, false},
         "\"q\\\"b\\\\t\\tn\\nr\\rb\\bf\\fc\\u0001d\x7F\xC3\xA9\""},
        {"outline",
         {true, true, false, Control::HexByte, true},
         "\"q\\\"b\\\\t\\tn\\nr\\rb\\x08f\\x0cc\\x01d\\x7f\xC3\xA9\""},
        {"journal",
         {true, false, false, Control::UnicodeUpper, false},
         "\"q\\\"b\\\\t\\u0009n\\u000Ar\\u000Db\\u0008f\\u000Cc\\u0001d\x7F\xC3\xA9\""},
        {"tsv field",
         {false, true, false, Control::Keep, false},
         "q\"b\\\\t\\tn\\nr\\rb\bf\fc\x01"
         "d\x7F\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Text already in the output must survive, since the function appends.
        std::string out = "<";
        AppendEscaped(out, text, c.style);
        EXPECT_EQ(out, "<" + c.expected);
    }
}

}  // namespace
