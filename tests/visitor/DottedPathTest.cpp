/*
 * Table-driven checks of how dotted text is cut into segments. Two splitters are set against each
 * other by what they do with empty segments: SplitPathSegments keeps them, SplitString drops a
 * single one at the end. Path and Split bring both results into one vector form, so a case is just
 * the input beside its expected segments. The last test covers the two functions that take the
 * final segment, whole or without its suffix.
 */
#include "TestUtil.h"

namespace {

using namespace Mira3DAppAttribute;
using Segments = std::vector<std::u16string>;

Segments Path(const char16_t* path) {
    std::vector<CString> out;
    SplitPathSegments(CString(path), out);
    Segments s;
    for (const auto& c : out) s.emplace_back(std::u16string_view(c));
    return s;
}

Segments Split(const char16_t* text) {
    CStringArray array;
    // A splitter that appended instead of replacing the contents would leave this entry in front
    // and fail the cases.
    array.Add(CString(u"stale"));
    const intptr_t n = SplitString(u'.', array, CString(text));
    EXPECT_EQ(n, array.GetSize());
    Segments s;
    for (const auto& c : array) s.emplace_back(std::u16string_view(c));
    return s;
}

TEST(DottedPath, SplitPathSegmentsKeepsEverySegment) {
    const std::pair<const char16_t*, Segments> cases[] = {
        {u"", {}},
        {u"A", {u"A"}},
        {u"P.Q.R", {u"P", u"Q", u"R"}},
        {u"A..B", {u"A", u"", u"B"}},
        {u".A", {u"", u"A"}},
        {u"A.", {u"A", u""}},
        {u".", {u"", u""}},
    };
    for (const auto& [path, segments] : cases) EXPECT_EQ(Path(path), segments) << CString(path).ToUtf8();
}

TEST(DottedPath, SplitStringDropsOnlyAnEmptyLastSegment) {
    // "a.." has the segments "a", "" and "", and only the last goes, which leaves {"a", ""}.
    const std::pair<const char16_t*, Segments> cases[] = {
        {u"", {}},     {u"a", {u"a"}},       {u"a.b.", {u"a", u"b"}}, {u"a..", {u"a", u""}},
        {u".", {u""}}, {u".a", {u"", u"a"}}, {u"A.", {u"A"}},
    };
    for (const auto& [text, segments] : cases) EXPECT_EQ(Split(text), segments) << CString(text).ToUtf8();
}

TEST(DottedPath, LastSegmentNameAndStem) {
    const std::pair<const char16_t*, const char16_t*> names[] = {
        {u"M.P", u"P"}, {u"P", u"P"}, {u"M.P.", u"P"}, {u"M..", u""}, {u"", u""}, {u"a..", u""},
    };
    for (const auto& [text, last] : names)
        EXPECT_EQ(std::u16string_view(GetLastSegmentName(text)), last) << CString(text).ToUtf8();
    // The cut is at the first underscore after the first character: "Block_a_b" gives "Block",
    // while "_x" stays whole.
    const std::pair<const char16_t*, const char16_t*> stems[] = {
        {u"M.Block_12", u"Block"},
        {u"M.Block_a_b", u"Block"},
        {u"M._x", u"_x"},
        {u"Block", u"Block"},
        {u"_x", u"_x"},
        {u"M.三维块标注_12", u"三维块标注"},
        {u"", u""},
    };
    for (const auto& [text, stem] : stems)
        EXPECT_EQ(std::u16string_view(GetLastSegmentStem(text)), stem) << CString(text).ToUtf8();
}

}  // namespace
