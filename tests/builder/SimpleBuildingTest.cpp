/*
 * Tests SimpleBuildingAttribute, which builds a whole tree from pairs of dotted path and text in
 * one call. The last segment of a path names a string item and the segments before it name tables,
 * which are shared between pairs. A path without a dot has no table to go into and is skipped.
 */
#include "TestUtil.h"

namespace {

using namespace testutil;
using Mira3DAppAttribute::CAttributeBuilder;
using Mira3DAppAttribute::CAttributeVisitor;

TEST(SimpleBuilding, PairsBecomeSharedTablesAndStringItems) {
    DataAttribute root;
    // The pairs give the root the tables A, B, P and T in order of first use; solo and the empty
    // path add nothing, which leaves four children.
    ASSERT_TRUE(CAttributeBuilder::SimpleBuildingAttribute(root,
                                                           {{u"A.x", u"1"},
                                                            {u"B.y", u"2"},
                                                            {u"A.z", u"3"},
                                                            {u"P.Q", u"4"},
                                                            {u"P.Q.R", u"5"},
                                                            {u"T.k", u"v"},
                                                            {u"T.k", u"w"},
                                                            {u"solo", u"skip"},
                                                            {u"", u"skip"}},
                                                           true));
    ASSERT_EQ(root.children.size(), 4u);
    const DataAttribute& a = root.children[0];
    EXPECT_EQ(a.name, CString(u"A"));
    EXPECT_EQ(a.type, kNodeTable);
    EXPECT_TRUE(a.flag);
    ASSERT_EQ(a.children.size(), 2u);
    EXPECT_EQ(a.children[1].name, CString(u"z"));
    EXPECT_EQ(a.children[1].stringValue, CString(u"3"));
    const DataAttribute& p = root.children[2];
    // P.Q makes a string item Q, and P.Q.R needs a table Q. The item is not reused as that table,
    // so both stand side by side under the same name.
    ASSERT_EQ(p.children.size(), 2u);
    EXPECT_EQ(p.children[0].type, kItemString);
    EXPECT_EQ(p.children[1].type, kNodeTable);
    EXPECT_EQ(p.children[1].children[0].name, CString(u"R"));
    EXPECT_EQ(root.children[3].children.size(), 2u);  // duplicate paths are not merged
    // The flag passed in reaches table A but not the root.
    EXPECT_FALSE(root.flag);
    EXPECT_FALSE(p.children[0].guid == p.children[1].guid);

    CAttributeVisitor v;
    v.Init(root);
    ASSERT_TRUE(v.SeekToTableFullPath(u"T"));
    CString value;
    DataBinExtention e;
    // A name set beforehand shows that the lookup overwrites the caller's extension; pairs carry
    // none, so the result is a default one. Of the two items k, the visitor returns the first,
    // with value v.
    e.name = u"replaced";
    ASSERT_TRUE(v.GetTableItem(u"k", value, e));
    EXPECT_EQ(value, CString(u"v"));
    EXPECT_EQ(e, DataBinExtention());
}

// Empty segments are kept as names. A..x becomes A, a table with an empty name, then x; A. puts an
// item with an empty name beside that table; .y creates a table with an empty name at the root.
TEST(SimpleBuilding, EmptySegmentsMakeEmptyNames) {
    DataAttribute root;
    CAttributeBuilder::SimpleBuildingAttribute(root, {{u"A..x", u"1"}, {u".y", u"2"}, {u"A.", u"3"}}, false);
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].children[0].name, CString());
    EXPECT_EQ(root.children[0].children[0].type, kNodeTable);
    EXPECT_EQ(root.children[0].children[0].children[0].name, CString(u"x"));
    EXPECT_EQ(root.children[0].children[1].name, CString());
    EXPECT_EQ(root.children[0].children[1].type, kItemString);
    EXPECT_EQ(root.children[1].name, CString());
}

// With no pairs the call fails and leaves the two old children. A single skipped pair is enough
// for success: the root is reset and gets a guid, although nothing is added.
TEST(SimpleBuilding, ResetsTheRootUnlessThereAreNoPairs) {
    DataAttribute root;
    root.children.resize(2);
    EXPECT_FALSE(CAttributeBuilder::SimpleBuildingAttribute(root, {}, false));
    EXPECT_EQ(root.children.size(), 2u);
    EXPECT_TRUE(CAttributeBuilder::SimpleBuildingAttribute(root, {{u"only", u"x"}}, false));
    EXPECT_TRUE(root.children.empty());
    EXPECT_FALSE(root.guid == GUID_NULL);
}

}  // namespace
