/*
 * Runs a table of deliberate misuses of the string, string array and memory file classes and
 * checks each one by build: with NDEBUG defined the call throws or returns normally, otherwise the
 * process dies with the listed assertion text.
 */
#include "TestUtil.h"

#include <functional>
#include <stdexcept>

namespace {

// A caller's programming errors stop a debug build at the call; a release
// build keeps what the headers promise (std::out_of_range for an index).
TEST(CallerErrorsDeathTest, AssertedInDebugBuilds) {
    // In this style the dying child runs the test binary afresh instead of going on from a bare
    // fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static const unsigned char kByte[1] = {};
    const struct {
        const char* assertion;
        std::function<void()> misuse;
        bool outOfRange;
    } cases[] = {
        {"CString::GetAt: index out of range", [] { (void)CString(u"ab").GetAt(2); }, true},
        {"CString::GetAt: index out of range", [] { (void)CString(u"ab").GetAt(-1); }, true},
        {"CStringArray: index out of range", [] { (void)CStringArray().GetAt(0); }, true},
        {"CStringArray: index out of range", [] { CStringArray().SetAt(-1, u"x"); }, true},
        {"CMemFile::Attach", [] { CMemFile().Attach(kByte, 1, 64); }, false},
        {"CMemFile::Detach",
         [] {
             // The misuse is detaching memory that was attached, not allocated by the file.
             CMemFile f;
             f.Attach(kByte, 1);
             (void)f.Detach();
         },
         false},
    };
    for (const auto& c : cases) {
#ifdef NDEBUG
        if (c.outOfRange)
            EXPECT_THROW(c.misuse(), std::out_of_range) << c.assertion;
        else
            EXPECT_NO_THROW(c.misuse()) << c.assertion;
#else
        // The text is matched as a regular expression against the child's error output.
        EXPECT_DEATH(c.misuse(), c.assertion);
#endif
    }
}

}  // namespace
