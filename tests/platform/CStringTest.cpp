#include "TestUtil.h"

namespace {

using namespace testutil;

// Short strings live inside the object, longer ones on the heap; every
// operation must give the same text on either side of the boundary and
// across it, also when a string is combined with itself.
TEST(CStringText, OperationsAcrossTheInlineBoundary) {
    const size_t k = CString::kInlineLength;
    for (size_t n : {size_t{0}, size_t{1}, k - 1, k, k + 1, 2 * k + 3}) {
        SCOPED_TRACE(n);
        std::u16string ref;
        for (size_t i = 0; i < n; ++i) ref += static_cast<char16_t>(u'a' + i % 26);
        CString s(ref);
        EXPECT_EQ(std::u16string_view(s), ref);
        EXPECT_EQ(s.GetString()[n], u'\0');
        // Copies, moves and swaps between an inline and a heap string.
        CString other(u"a string that is longer than the inline room");
        CString copy = s;
        copy.swap(other);
        EXPECT_EQ(std::u16string_view(other), ref);
        EXPECT_EQ(copy, CString(u"a string that is longer than the inline room"));
        CString moved = std::move(other);
        EXPECT_EQ(std::u16string_view(moved), ref);
        EXPECT_TRUE(other.IsEmpty());
        copy = moved;
        EXPECT_EQ(copy, moved);
        // Appending to itself, growing past the inline room or not.
        CString twice = s;
        twice += twice;
        EXPECT_EQ(std::u16string_view(twice), ref + ref);
        twice += u'!';
        EXPECT_EQ(twice.GetLength(), static_cast<int>(2 * n + 1));
        EXPECT_EQ(twice.GetString()[2 * n + 1], u'\0');
        // A buffer of another length keeps the units it already had.
        CString grown = s;
        char16_t* units = grown.GetBufferSetLength(n + k);
        EXPECT_EQ(std::u16string_view(units, n), ref);
        EXPECT_EQ(units[n + k], u'\0');
        EXPECT_EQ(grown.GetLength(), static_cast<int>(n + k));
        grown.Empty();
        EXPECT_TRUE(grown.IsEmpty());
        EXPECT_EQ(grown.GetString()[0], u'\0');
        CString reversed = s;
        reversed.MakeReverse();
        EXPECT_EQ(std::u16string_view(reversed), std::u16string(ref.rbegin(), ref.rend()));
        EXPECT_EQ(s.Mid(1), CString(n ? ref.substr(1) : ref));
    }
    EXPECT_EQ(sizeof(CString), 32u);
}

TEST(CStringText, Utf8RoundTripAndOrdinalOrder) {
    const CString s = CString::FromUtf8("管线 \xF0\x9F\x98\x80 x");
    EXPECT_EQ(std::u16string_view(s), u"管线 \U0001F600 x");
    EXPECT_EQ(s.ToUtf8(), "管线 \xF0\x9F\x98\x80 x");
    EXPECT_EQ(std::u16string_view(CString::FromUtf8("\xFF"
                                                    "a")),
              u"\uFFFDa");
    EXPECT_EQ(CString(std::u16string(1, u'\xD800')).ToUtf8(), "\xEF\xBF\xBD");
    EXPECT_TRUE(CString(u"Key") < CString(u"key"));
    EXPECT_FALSE(CString(u"Key") == CString(u"key"));
    EXPECT_TRUE(CString(u"\uFFFF") > CString(u"\U00010000"));  // code units, not code points
}

}  // namespace
