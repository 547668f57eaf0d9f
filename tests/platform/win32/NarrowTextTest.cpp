// Narrow string fields on Windows: MultiByteToWideChar with the calling
// thread's ANSI code page (CP_THREAD_ACP), which follows the thread locale.
// Bytes the code page does not define become its default character. Stored
// text is reversed, so B9 DC CF DF ("管线" in 936) reads as "线管".
#include "TestUtil.h"

#include <windows.h>

namespace {

using namespace testutil;

// Switches the calling thread's locale, and so its ANSI code page.
class ThreadLocale {
public:
    explicit ThreadLocale(LCID locale) : previous_(GetThreadLocale()) { ok_ = SetThreadLocale(locale) != 0; }
    ~ThreadLocale() { SetThreadLocale(previous_); }
    bool ok() const { return ok_; }

private:
    LCID previous_;
    bool ok_ = false;
};

const LCID kEnglishUs = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);           // 1252
const LCID kChinesePrc = MAKELCID(MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), SORT_DEFAULT);  // 936

struct Case {
    const char* what;
    LCID locale;
    Bytes field;
    std::u16string text;
};

TEST(BlockStream, NarrowTextFollowsTheThreadsCodePage) {
    const Case cases[] = {
        {"管线 in 936", kChinesePrc, {0x00, 0x05, 0, 0, 0, 0xB9, 0xDC, 0xCF, 0xDF, 0}, u"线管"},
        {"管线 in 936, no NUL", kChinesePrc, {0x00, 0x04, 0, 0, 0, 0xB9, 0xDC, 0xCF, 0xDF}, u"线管"},
        {"the same bytes in 1252", kEnglishUs, {0x00, 0x05, 0, 0, 0, 0xB9, 0xDC, 0xCF, 0xDF, 0}, u"ßÏÜ¹"},
        {"é in 1252", kEnglishUs, {0x00, 0x03, 0, 0, 0, 0xE9, 0x41, 0}, u"Aé"},
        {"text ends at the first NUL", kEnglishUs, {0x00, 0x04, 0, 0, 0, 0x41, 0, 0x42, 0}, u"A"},
    };
    for (const Case& c : cases) {
        const ThreadLocale locale(c.locale);
        ASSERT_TRUE(locale.ok()) << c.what;
        Bytes bytes = c.field;
        CDataBlockExt stream;
        stream.Attach(bytes.data(), bytes.size());
        CString s(u"old");
        EXPECT_TRUE(stream.ReadString(s)) << c.what;
        EXPECT_EQ(stream.GetPosition(), bytes.size()) << c.what;
        EXPECT_EQ(std::u16string_view(s), c.text) << c.what;
    }
}

// A lead byte cut off by the field's end is converted on its own (to the
// code page's default character), never completed from bytes past the field.
TEST(BlockStream, NarrowTextStopsAtTheFieldsEnd) {
    const ThreadLocale locale(kChinesePrc);
    ASSERT_TRUE(locale.ok());
    Bytes bytes = {0x00, 0x03, 0, 0, 0, 0x41, 0x42, 0xB9, 0xDC};
    CDataBlockExt stream;
    stream.Attach(bytes.data(), bytes.size());
    CString s;
    EXPECT_TRUE(stream.ReadString(s));
    EXPECT_EQ(stream.GetPosition(), 8u);
    EXPECT_EQ(std::u16string_view(s), u"?BA");
}

}  // namespace
