// Narrow text sequence by sequence as the Windows build decodes it, from the
// table made by running that build (under Wine): valid text, cut and bad
// sequences, NULs, undefined bytes, user-defined areas, bad UTF-8, and every
// byte and lead byte pair of each code page.
#include "NarrowTextCases.h"

#include <Mira3DAppAttribute/AnsiCodePage.h>

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(NarrowText, DecodesAsTheWindowsBuildDoes) {
    const std::vector<narrowtext::Case> cases = narrowtext::ParseTable(narrowtext::kTable);
    ASSERT_GT(cases.size(), 500u);
    std::set<uint32_t> pages;
    for (const narrowtext::Case& c : cases) {
        ASSERT_NE(c.codePage, 0u) << "line " << c.line << " does not parse";
        ASSERT_TRUE(Mira3DAppAttribute::SetThreadAnsiCodePage(c.codePage)) << c.codePage;
        EXPECT_EQ(narrowtext::Result(c.input), c.expected)
            << "line " << c.line << ": code page " << c.codePage << ", " << c.input << ": " << c.what;
        pages.insert(c.codePage);
    }
    Mira3DAppAttribute::SetThreadAnsiCodePage(0);
    for (const uint32_t page : {936u, 1252u, 65001u, 20127u}) EXPECT_TRUE(pages.count(page)) << page;
}

}  // namespace
