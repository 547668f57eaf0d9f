/*
 * Checks what the node builders overwrite and what they leave alone when a node already holds
 * data. The tests fill a node by hand or with one builder call, apply another call, and compare
 * the fields. ListLookingExt supplies an attachment whose extType equals that of a string list
 * item, so the tests can tell the node's own extension from the records attached beneath it.
 */
#include "TestUtil.h"

namespace {

using namespace testutil;
using Mira3DAppAttribute::CAttributeBuilder;

DataBinExtention ListLookingExt(const char16_t* name) {
    DataBinExtention e;
    e.name = name;
    e.extType = 2;  // a caller's record that looks like a list marking stays opaque
    return e;
}

TEST(NodeConstruction, BuildRootNodeEmptiesTheNodeButKeepsItsCaptions) {
    DataAttribute n;
    n.type = kItemString;
    n.name = u"keep";
    n.flag = true;
    n.intValue = 4;
    n.children.resize(2);
    // The string list overload fills both binBlocks and subExtensions, so the emptiness checks
    // below have something to prove. It also sets the node's own extType and captions; the record
    // passed in only becomes a sub-extension.
    ASSERT_TRUE(
        CAttributeBuilder::BuildTableItemNode(n, u"s", CString(u"v"), {CString(u"a")}, true, ListLookingExt(u"x")));
    // Made non-null by hand, because a list item's extension guid is already GUID_NULL and the
    // reset would not show.
    n.extension.guid.Data1 = 5;
    const GUID before = n.guid;
    // The item call renamed the node to "s", so the name is set again before the root call.
    n.name = u"keep";
    ASSERT_TRUE(CAttributeBuilder::BuildRootNode(n));
    EXPECT_EQ(n.type, kNodeRoot);
    EXPECT_FALSE(n.guid == before);
    EXPECT_EQ(n.extension.guid, GUID_NULL);
    EXPECT_TRUE(n.children.empty() && n.extension.binBlocks.empty() && n.extension.subExtensions.empty());
    EXPECT_EQ(n.name, CString(u"keep"));
    EXPECT_TRUE(n.flag);
    EXPECT_EQ(n.intValue, 4);
    // The list marking and its captions outlive the blocks they described: after the call extType
    // is still 2 while binBlocks is empty.
    EXPECT_EQ(n.extension.extType, 2u);
    EXPECT_EQ(n.extension.name, CString(u"StringListValues"));
    EXPECT_EQ(n.extension.displayName, CString(u"字符串取值列表"));
}

TEST(NodeConstruction, BuildTableNodeKeepsPayloadAndAttachments) {
    DataAttribute n;
    CAttributeBuilder::BuildTableItemNode(n, u"i", 7, false, ListLookingExt(u"att"));
    n.children.resize(1);
    ASSERT_TRUE(CAttributeBuilder::BuildTableNode(n, u"T", true));
    EXPECT_EQ(n.type, kNodeTable);
    EXPECT_EQ(n.name, CString(u"T"));
    EXPECT_TRUE(n.flag);
    // Turning an item into a table changes type, name and flag, but the 7 stored by the item call
    // stays in intValue.
    EXPECT_EQ(n.intValue, 7);
    EXPECT_EQ(n.extension.subExtensions.size(), 1u);
    EXPECT_EQ(n.children.size(), 1u);
}

TEST(NodeConstruction, EachOverloadSetsItsKindAndField) {
    const DataBinExtention e = ListLookingExt(u"e");
    DataAttribute b, i, d, s, lit;
    CAttributeBuilder::BuildTableItemNode(b, u"b", true, false, e);
    CAttributeBuilder::BuildTableItemNode(i, u"i", -5, true, e);
    CAttributeBuilder::BuildTableItemNode(d, u"d", 2.5, false, e);
    CAttributeBuilder::BuildTableItemNode(s, u"s", CString(u"x"), false, e);
    CAttributeBuilder::BuildTableItemNode(lit, u"lit", u"DN100", false, e);  // a literal stores a string
    EXPECT_EQ(b.type, kItemBool);
    EXPECT_TRUE(b.boolValue);
    EXPECT_FALSE(b.flag);
    EXPECT_EQ(i.type, kItemInt);
    EXPECT_EQ(i.intValue, -5);
    EXPECT_TRUE(i.flag);
    EXPECT_EQ(d.type, kItemDouble);
    EXPECT_EQ(d.doubleValue, 2.5);
    EXPECT_EQ(s.type, kItemString);
    EXPECT_EQ(s.stringValue, CString(u"x"));
    // C++ prefers converting a pointer to bool over a class conversion to CString, so a literal
    // could easily end up as a bool item; this pins the string result.
    EXPECT_EQ(lit.type, kItemString);
    EXPECT_EQ(lit.stringValue, CString(u"DN100"));
    for (const DataAttribute* n : {&b, &i, &d, &s, &lit}) {
        EXPECT_FALSE(n->guid == GUID_NULL);
        ASSERT_EQ(n->extension.subExtensions.size(), 1u);
        EXPECT_EQ(n->extension.subExtensions[0], e);
        EXPECT_EQ(n->extension.extType, 0u);  // the caller's extType 2 does not mark the item
    }
}

TEST(NodeConstruction, RepeatedCallsAccumulateAttachmentsAndKeepOtherFields) {
    DataAttribute n;
    CAttributeBuilder::BuildTableItemNode(n, u"a", CString(u"old"), false, ListLookingExt(u"first"));
    const GUID first = n.guid;
    // The second call switches the item from string to int on the same node.
    CAttributeBuilder::BuildTableItemNode(n, u"b", 9, true, ListLookingExt(u"second"));
    EXPECT_EQ(n.type, kItemInt);
    EXPECT_EQ(n.name, CString(u"b"));
    EXPECT_TRUE(n.flag);
    // The old string stays beside the new integer, so type alone tells which value field counts.
    EXPECT_EQ(n.stringValue, CString(u"old"));
    ASSERT_EQ(n.extension.subExtensions.size(), 2u);
    EXPECT_EQ(n.extension.subExtensions[0].name, CString(u"first"));
    EXPECT_EQ(n.extension.subExtensions[1].name, CString(u"second"));
    // Each build call gives the node a fresh guid, even when the node had one.
    EXPECT_FALSE(n.guid == first);
}

TEST(NodeConstruction, StringListItemHoldsExactlyTheBlob) {
    // With none, one or three blocks present beforehand, exactly one must remain: the list
    // replaces earlier blocks and is not appended to them.
    for (size_t blocksBefore : {0, 1, 3}) {
        DataAttribute n;
        n.extension.binBlocks.assign(blocksBefore, Bytes{0xEE, 0xEE});
        const std::vector<CString> list = {CString(u"a"), CString(u"bc")};
        ASSERT_TRUE(CAttributeBuilder::BuildTableItemNode(n, u"s", CString(u"a"), list, false, ListLookingExt(u"att")));
        EXPECT_EQ(n.type, kItemString);
        EXPECT_EQ(n.stringValue, CString(u"a"));
        EXPECT_EQ(n.extension.guid, GUID_NULL);
        EXPECT_EQ(n.extension.extType, 2u);
        EXPECT_EQ(n.extension.displayName, CString(u"字符串取值列表"));
        EXPECT_EQ(n.extension.name, CString(u"StringListValues"));
        ASSERT_EQ(n.extension.binBlocks.size(), 1u);
        Bytes blob;
        // The expected bytes come from the serializer itself, so this comparison holds whatever
        // layout it uses.
        SaveStringListToBuffer(blob, list);
        EXPECT_EQ(n.extension.binBlocks[0], blob);
        ASSERT_EQ(n.extension.subExtensions.size(), 1u);
        EXPECT_EQ(n.extension.subExtensions[0].name, CString(u"att"));
    }
    DataAttribute empty;
    ASSERT_TRUE(CAttributeBuilder::BuildTableItemNode(empty, u"s", CString(), {}, false, DataBinExtention()));
    // An empty list still produces one block, equal to Zeros(4), rather than no block at all.
    EXPECT_EQ(empty.extension.binBlocks, (std::vector<Bytes>{Zeros(4)}));
}

}  // namespace
