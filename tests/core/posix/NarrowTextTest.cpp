// Narrow string fields on Linux: the calling thread's LC_CTYPE code set,
// converted with iconv; text that does not convert is empty.
#include "TestUtil.h"

#include <locale.h>

#include <clocale>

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
    EXPECT_EQ(s.str(), u"é");

    // The C locale's ASCII cannot take the byte: the text is empty.
    EXPECT_TRUE(ReadField(field).IsEmpty());
}

}  // namespace
