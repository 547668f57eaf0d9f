/*
 * Takes one tree through the whole chain: the builder creates it, it is saved to a buffer and read
 * back, and a visitor looks up its values. The tree read back must equal the built one, guids
 * included, before the visitor uses it.
 */
#include "TestUtil.h"

namespace {

using namespace testutil;
using Mira3DAppAttribute::CAttributeBuilder;
using Mira3DAppAttribute::CAttributeVisitor;

TEST(EndToEnd, BuildSaveReadAndWalk) {
    DataBinExtention note;
    note.name = u"Note";
    note.binBlocks = {{1, 2, 3}};

    CAttributeBuilder builder;
    builder.Begin();
    builder.BeginTable(u"基本属性");
    builder.SetTableItem(u"名称", u"DN100 给水管", false, note);
    builder.SetTableItem(u"Diameter", 100.0, false, DataBinExtention());
    builder.BeginTable(u"Flow");
    builder.SetTableItem(u"Segments", 12, true, DataBinExtention());
    builder.SetTableItem(u"Insulated", true, false, DataBinExtention());
    builder.EndTable();
    // Flow has been closed, so Material belongs to the outer table. That table then has one
    // sub-table and three items, the counts checked below.
    builder.SetTableListItem(u"Material", u"PE", {CString(u"PE"), CString(u"PVC")}, false, DataBinExtention());
    builder.EndTable();
    DataAttribute tree;
    builder.End(tree);

    Bytes block;
    ASSERT_TRUE(CAttributeBuilder::SaveAttributeToBuffer(block, tree));
    DataAttribute back;
    ASSERT_TRUE(CAttributeBuilder::ReadAttributeFromBuffer(block, back));
    EXPECT_EQ(back, tree);

    CAttributeVisitor v;
    v.Init(back);
    ASSERT_TRUE(v.SeekToTableFullPath(u"基本属性"));
    EXPECT_EQ(v.GetSubTablesCount(), 1u);
    EXPECT_EQ(v.GetSubItemsCount(), 3u);
    CString name;
    DataBinExtention ext;
    ASSERT_TRUE(v.GetTableItem(u"名称", name, ext));
    EXPECT_EQ(name, CString(u"DN100 给水管"));
    // The visitor returns the extension as the caller passed it in, without the item's own
    // extension around it.
    EXPECT_EQ(ext, note);
    CString material;
    ASSERT_TRUE(v.GetTableItem(u"Material", material, ext));
    EXPECT_EQ(material, CString(u"PE"));
    // The dotted path starts at the root, not at the table the visitor is on.
    ASSERT_TRUE(v.SeekToTableFullPath(u"基本属性.Flow"));
    int32_t segments = 0;
    bool insulated = false;
    EXPECT_TRUE(v.GetTableItem(u"Segments", segments, ext));
    EXPECT_TRUE(v.GetTableItem(u"Insulated", insulated, ext));
    EXPECT_EQ(segments, 12);
    EXPECT_TRUE(insulated);
}

}  // namespace
