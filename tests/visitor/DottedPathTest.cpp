#include "TestUtil.h"

namespace {

using namespace Mira3DAppAttribute;
using namespace Mira3D::DATA;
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

// root: string top(1), a root-kind r(2), table A { int x(11), string x(12),
// table B { double y(13) }, table x(14) }, table A { int z(4) }, table "" { bool e(5) }
DataAttribute PathTree() {
    const auto node = [](int32_t type, const char16_t* name, int tag) {
        DataAttribute n;
        n.type = type;
        n.name = name;
        n.intValue = tag;
        return n;
    };
    DataAttribute root;
    root.children = {node(kItemString, u"top", 1), node(kNodeRoot, u"r", 2)};
    DataAttribute a = node(kNodeTable, u"A", 10);
    DataAttribute b = node(kNodeTable, u"B", 15);
    b.children.push_back(node(kItemDouble, u"y", 13));
    a.children = {node(kItemInt, u"x", 11), node(kItemString, u"x", 12), b, node(kNodeTable, u"x", 14)};
    DataAttribute second = node(kNodeTable, u"A", 20);
    second.children.push_back(node(kItemInt, u"z", 4));
    DataAttribute unnamed = node(kNodeTable, u"", 30);
    unnamed.children.push_back(node(kItemBool, u"e", 5));
    root.children.insert(root.children.end(), {a, second, unnamed});
    return root;
}

TEST(DottedPath, FindItemFollowsTheFirstTableOfEachName) {
    struct Case {
        const char16_t* path;
        std::optional<int32_t> kind;
        int tag;  // 0: nothing found
        size_t tables;
    };
    const Case cases[] = {
        {u"top", std::nullopt, 1, 0},     {u"r", std::nullopt, 0, 0},  // a root is no item
        {u"r", kNodeRoot, 2, 0},          {u"A.x", std::nullopt, 11, 1},
        {u"A.x", kItemString, 12, 1},     {u"A.x", kNodeTable, 14, 1},
        {u"A.x", kItemBool, 0, 1},        {u"A.B.y", std::nullopt, 13, 2},
        {u"A.B.y", kItemDouble, 13, 2},   {u"A.B", std::nullopt, 0, 1},  // a table is no item
        {u"A.B", kNodeTable, 15, 1},      {u"A", kNodeTable, 10, 0},
        {u"A.z", std::nullopt, 0, 1},  // only the first A is looked into
        {u"Q.x", std::nullopt, 0, 0},     {u"A.Q.y", std::nullopt, 0, 1},
        {u"A.B.y.w", std::nullopt, 0, 2},  // y is no table
        {u"", std::nullopt, 0, 0},        {u".e", kItemBool, 5, 1},
        {u"A..x", std::nullopt, 0, 1},
    };
    DataAttribute root = PathTree();
    const DataAttribute& constRoot = root;
    for (const auto& c : cases) {
        SCOPED_TRACE(CString(c.path).ToUtf8());
        size_t tables = 99;
        const DataAttribute* found = FindItem(constRoot, CString(c.path), c.kind, &tables);
        EXPECT_EQ(found ? found->intValue : 0, c.tag);
        EXPECT_EQ(tables, c.tables);
        EXPECT_EQ(FindItem(root, CString(c.path), c.kind), found);
    }
}

TEST(DottedPath, FindItemGivesTheNodeInPlace) {
    DataAttribute root = PathTree();
    DataAttribute* y = FindItem(root, CString(u"A.B.y"), kItemDouble);
    ASSERT_NE(y, nullptr);
    y->doubleValue = 2.5;
    EXPECT_EQ(root.children[2].children[2].children[0].doubleValue, 2.5);
}

}  // namespace
