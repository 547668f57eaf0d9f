/*
 * Checks CAttributeVisitor, a cursor over a DataAttribute tree that moves by table name or dotted
 * path, counts children, reads typed items and edits the node it stands on. Node and Item make
 * single records, and Sample joins them into the tree that several tests share. Init binds a
 * visitor to a tree owned by the test; the visitor works on that tree itself, so edits show up in
 * the local root and the root must outlive it. Reads expected to fail go through FailsAndKeeps
 * together with their output variables.
 */
#include "FailsAndKeeps.h"
#include "TestUtil.h"

namespace {

using namespace testutil;
using Mira3DAppAttribute::CAttributeVisitor;

DataAttribute Node(int32_t type, const char16_t* name) {
    DataAttribute n;
    n.type = type;
    n.name = name;
    return n;
}

// One number fills the int, double, bool and string fields alike, so the number read back tells
// which item was found, whatever kind was asked for. Attachments are named att0, att1 and so on,
// which shows which of them a read returned.
DataAttribute Item(int32_t type, const char16_t* name, int value, int attachments = 1) {
    DataAttribute n = Node(type, name);
    n.intValue = value;
    n.doubleValue = value;
    n.boolValue = value != 0;
    n.stringValue = CString::FromUtf8(std::to_string(value));
    for (int i = 0; i < attachments; ++i) {
        DataBinExtention e;
        e.name = CString::FromUtf8("att" + std::to_string(i));
        n.extension.subExtensions.push_back(e);
    }
    return n;
}

// root: item T, table T(1) { table X, item k=1 }, table T(2), table t, table A { table "" { table Y } }
DataAttribute Sample() {
    DataAttribute root;
    root.children.push_back(Item(kItemString, u"T", 0));
    DataAttribute t1 = Node(kNodeTable, u"T");
    // The two tables named T differ in intValue, 1 and 2, so that a test can tell which one it has
    // in hand.
    t1.intValue = 1;
    t1.children.push_back(Node(kNodeTable, u"X"));
    t1.children.push_back(Item(kItemInt, u"k", 1));
    root.children.push_back(t1);
    DataAttribute t2 = Node(kNodeTable, u"T");
    t2.intValue = 2;
    root.children.push_back(t2);
    root.children.push_back(Node(kNodeTable, u"t"));
    DataAttribute a = Node(kNodeTable, u"A");
    // A table with an empty name makes "A..Y" a real path: its middle segment is the empty string
    // and has to match this node.
    DataAttribute empty = Node(kNodeTable, u"");
    empty.children.push_back(Node(kNodeTable, u"Y"));
    a.children.push_back(empty);
    root.children.push_back(a);
    return root;
}

// The visitor comes in by value, so climbing to the root moves only the copy and the caller's
// position stays. At the root the first SeekToParent fails and the result is 1.
size_t Depth(CAttributeVisitor v) {
    size_t d = 1;
    while (v.SeekToParent()) ++d;
    return d;
}

TEST(Visitor, UnboundVisitorDoesNothing) {
    CAttributeVisitor v;
    CString s(u"keep");
    DataBinExtention e;
    EXPECT_FALSE(v.SeekToRootNode());
    EXPECT_FALSE(v.SeekToSubTable(u"A"));
    EXPECT_FALSE(v.SeekToParent());
    EXPECT_FALSE(v.SeekToTableFullPath(u""));
    EXPECT_FALSE(v.AddSubNodeToCurrent(DataAttribute()));
    EXPECT_FALSE(v.DelSubNodeFromCurrent(u"A"));
    EXPECT_TRUE(FailsAndKeeps([&] { return v.GetTableItem(u"k", s, e); }, s, e));
    EXPECT_EQ(v.GetSubItemsCount(), 0u);
    EXPECT_EQ(v.GetSubTablesCount(), 0u);
    EXPECT_EQ(v.GetVisitorName(), CString(u"CAttributeVisitor"));
    EXPECT_EQ(v.GetVisitorVersion(), 100u);
}

TEST(Visitor, SeekToSubTableTakesTheFirstTableOfThatExactName) {
    DataAttribute root = Sample();
    CAttributeVisitor v;
    v.Init(root);
    EXPECT_FALSE(v.SeekToParent());
    ASSERT_TRUE(v.SeekToSubTable(u"T"));  // skips the item T before it
    EXPECT_EQ(v.GetSubTablesCount(), 1u);
    EXPECT_EQ(v.GetSubItemsCount(), 1u);
    EXPECT_TRUE(v.SeekToParent());
    // Names are compared with case: the root has a table "A" but none called "a".
    EXPECT_FALSE(v.SeekToSubTable(u"a"));
    EXPECT_FALSE(v.SeekToSubTable(u"X"));  // not below the root
    // The two failed seeks must leave the visitor where it was, at the root.
    EXPECT_EQ(Depth(v), 1u);
}

TEST(Visitor, CountsAddUpToTheChildren) {
    DataAttribute root = Sample();
    // A child that is not a table counts as an item, even one of the root kind. The six children
    // are therefore four tables (T, T, t, A) and two items (the item T and this node).
    root.children.push_back(Node(kNodeRoot, u"odd root kind"));
    CAttributeVisitor v;
    v.Init(root);
    EXPECT_EQ(v.GetSubTablesCount(), 4u);
    EXPECT_EQ(v.GetSubItemsCount(), 2u);
    EXPECT_EQ(v.GetSubTablesCount() + v.GetSubItemsCount(), root.children.size());
    // A read-only visitor counts the same.
    const CAttributeVisitor& readOnly = v;
    EXPECT_EQ(readOnly.GetSubTablesCount(), 4u);
    EXPECT_EQ(readOnly.GetSubItemsCount(), 2u);
}

TEST(Visitor, FullPaths) {
    DataAttribute root = Sample();
    // The depth column also fixes where a failed path leaves the visitor: on the last table that
    // matched. "T.Y" stops on T at depth 2, "Q" matches nothing and stops at the root, depth 1.
    // "A.Y" fails because the table with the empty name lies between the two.
    struct Case {
        const char16_t* path;
        bool found;
        size_t depth;
    } cases[] = {
        {u"", true, 1},     {u"T", true, 2},    {u"T.X", true, 3},  {u"T.Y", false, 2},
        {u"A..Y", true, 4}, {u"A.", true, 3},   {u"A.Y", false, 2}, {u"Q", false, 1},
        {u".", false, 1},   {u"T.k", false, 2}, {u"t", true, 2},
    };
    for (const auto& c : cases) {
        CAttributeVisitor v;
        v.Init(root);
        // Starting inside A shows that a full path begins at the root: "T" is found although A has
        // no such child, and the empty path leads back to depth 1.
        v.SeekToSubTable(u"A");
        EXPECT_EQ(v.SeekToTableFullPath(c.path), c.found) << CString(c.path).ToUtf8();
        EXPECT_EQ(Depth(v), c.depth) << CString(c.path).ToUtf8();
    }
}

TEST(Visitor, ATableAsRootCannotBeLeft) {
    DataAttribute root = Sample();
    CAttributeVisitor v;
    // The visitor is bound to the first table T. That node has a parent in the tree, but the
    // visitor's range ends at the node given to Init.
    v.Init(root.children[1]);
    EXPECT_FALSE(v.SeekToParent());
    ASSERT_TRUE(v.SeekToSubTable(u"X"));
    EXPECT_TRUE(v.SeekToParent());
    CString s;
    int32_t k = 0;
    DataBinExtention e;
    EXPECT_TRUE(v.GetTableItem(u"k", k, e));  // the bound node is a table
    EXPECT_EQ(k, 1);
}

TEST(Visitor, CopiesMoveIndependently) {
    DataAttribute root = Sample();
    CAttributeVisitor v;
    v.Init(root);
    v.SeekToTableFullPath(u"A..Y");
    CAttributeVisitor copy(v);
    CAttributeVisitor assigned;
    assigned = v;
    v.SeekToRootNode();
    EXPECT_EQ(Depth(copy), 4u);
    EXPECT_EQ(Depth(assigned), 4u);
}

TEST(Visitor, GetTableItemMatchesNameAndKind) {
    DataAttribute table = Node(kNodeTable, u"T");
    // Two items share the name "n", so the type of the output variable decides: an int32_t gets 4,
    // a double gets 5.
    table.children.push_back(Item(kItemInt, u"n", 4));
    table.children.push_back(Item(kItemDouble, u"n", 5));
    // Two string items named K: the first wins, so "6" is read and not "7".
    table.children.push_back(Item(kItemString, u"K", 6, 2));
    table.children.push_back(Item(kItemString, u"K", 7));
    table.children.push_back(Item(kItemBool, u"b", 1, 0));
    table.children.push_back(Item(kItemInt64, u"big", 1));
    DataAttribute root;
    root.children.push_back(table);
    root.children.push_back(Item(kItemInt, u"top", 9));

    CAttributeVisitor v;
    v.Init(root);
    int32_t i = 0;
    double d = 0;
    CString s;
    bool b = false;
    DataBinExtention e;
    e.name = u"untouched";
    EXPECT_TRUE(FailsAndKeeps([&] { return v.GetTableItem(u"top", i, e); }, i, e));  // the root is no table
    ASSERT_TRUE(v.SeekToSubTable(u"T"));

    EXPECT_TRUE(v.GetTableItem(u"n", i, e));
    EXPECT_EQ(i, 4);
    EXPECT_TRUE(v.GetTableItem(u"n", d, e));
    EXPECT_EQ(d, 5.0);
    EXPECT_TRUE(v.GetTableItem(u"K", s, e));
    EXPECT_EQ(s, CString(u"6"));
    EXPECT_EQ(e.name, CString(u"att0"));  // only the first attachment
    e.name = u"kept";
    EXPECT_TRUE(v.GetTableItem(u"b", b, e));
    EXPECT_TRUE(b);
    EXPECT_EQ(e.name, CString(u"kept"));  // no attachment: unchanged
    i = -1;
    EXPECT_TRUE(FailsAndKeeps([&] { return v.GetTableItem(u"K", i, e); }, i, e));    // a string item
    EXPECT_TRUE(FailsAndKeeps([&] { return v.GetTableItem(u"big", i, e); }, i, e));  // a 64-bit item
    EXPECT_TRUE(FailsAndKeeps([&] { return v.GetTableItem(u"k", s, e); }, s, e));    // no such name
}

TEST(Visitor, AddAndDeleteEditTheCurrentNode) {
    DataAttribute root = Sample();
    CAttributeVisitor v;
    v.Init(root);
    DataAttribute t = Node(kNodeTable, u"T");
    t.intValue = 3;
    // A fresh GUID identifies this node, so the check after adding can tell that the GUID was
    // carried over and not replaced.
    CreateNewGuid(t.guid);
    ASSERT_TRUE(v.AddSubNodeToCurrent(t));
    EXPECT_EQ(root.children.back().guid, t.guid);  // copied as it is
    ASSERT_TRUE(v.SeekToSubTable(u"T"));
    // The new T went to the end, so index 1 still holds the first table T.
    EXPECT_EQ(root.children[1].intValue, 1);
    // Deleting works on the children of the current node, so the visitor has to leave T first.
    v.SeekToRootNode();

    const size_t before = root.children.size();
    // Deleting a name that no child has still returns true; only the unchanged size shows that
    // nothing went.
    EXPECT_TRUE(v.DelSubNodeFromCurrent(u"nobody"));
    EXPECT_EQ(root.children.size(), before);
    EXPECT_TRUE(v.DelSubNodeFromCurrent(u"T"));  // the first child named T: the item
    EXPECT_EQ(root.children.size(), before - 1);
    EXPECT_EQ(root.children[0].type, kNodeTable);
    EXPECT_EQ(root.children[0].intValue, 1);
    EXPECT_TRUE(v.DelSubNodeFromCurrent(u"T"));  // then the table with its subtree
    EXPECT_EQ(root.children[0].intValue, 2);
}

}  // namespace
