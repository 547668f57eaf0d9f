/*
 * Tests CAttributeBuilder as a state machine: Begin starts a tree, BeginTable and EndTable move
 * the open position down and up, item calls write at that position, and End copies the tree out.
 * The tests read results only through such copies, so a refused call can be checked for leaving
 * the tree as it was. Compile-time checks cover which value types the item operations accept, and
 * the last tests cover overriding the virtual item hook and copying a builder in mid-build.
 */
#include "FailsAndKeeps.h"
#include "TestUtil.h"

namespace {

using namespace testutil;
using Mira3DAppAttribute::CAttributeBuilder;

DataBinExtention Ext(const char16_t* name) {
    DataBinExtention e;
    e.name = name;
    return e;
}

// End hands out a copy and leaves the builder usable, so tests call this at any point in a build.
// The check is EXPECT because googletest's ASSERT macros cannot be used in a function that returns
// a value.
DataAttribute Tree(CAttributeBuilder& b) {
    DataAttribute out;
    EXPECT_TRUE(b.End(out));
    return out;
}

// Every item operation, as one call each; all share their preconditions.
const std::pair<const char*, bool (*)(CAttributeBuilder&)> kItemOps[] = {
    {"string", [](CAttributeBuilder& b) { return b.SetTableItem(u"x", CString(u"v"), false, DataBinExtention()); }},
    {"literal", [](CAttributeBuilder& b) { return b.SetTableItem(u"x", u"v", false, DataBinExtention()); }},
    {"double", [](CAttributeBuilder& b) { return b.SetTableItem(u"x", 1.5, false, DataBinExtention()); }},
    {"int", [](CAttributeBuilder& b) { return b.SetTableItem(u"x", 5, false, DataBinExtention()); }},
    {"bool", [](CAttributeBuilder& b) { return b.SetTableItem(u"x", true, false, DataBinExtention()); }},
    {"list",
     [](CAttributeBuilder& b) {
         return b.SetTableListItem(u"x", CString(u"v"), {CString(u"v")}, false, DataBinExtention());
     }},
};

// A pointer that is not UTF-16 text would convert to bool and store true;
// every operation that takes an item value refuses it at compile time.
template <class V>
concept SetTakes = requires(CAttributeBuilder b, V v) {
    b.SetTableItem(u"x", v, false, DataBinExtention());
};
template <class V>
concept BuildTakes = requires(DataAttribute n, V v) {
    CAttributeBuilder::BuildTableItemNode(n, u"x", v, false, DataBinExtention());
};
template <class V>
concept ListTakes = requires(CAttributeBuilder b, V v) {
    b.SetTableListItem(u"x", v, std::vector<CString>(), false, DataBinExtention());
};
// Each of the three concepts must reject V; a type that even one operation accepts makes the
// assertion fail.
template <class V>
constexpr bool kRefusedEverywhere = !SetTakes<V> && !BuildTakes<V> && !ListTakes<V>;

static_assert(kRefusedEverywhere<const char*> && kRefusedEverywhere<char*> && kRefusedEverywhere<const char (&)[6]>);
static_assert(kRefusedEverywhere<const wchar_t*> && kRefusedEverywhere<const char8_t*> &&
              kRefusedEverywhere<const char32_t*> && kRefusedEverywhere<const void*>);
// These positive checks guard the refusals above: a concept that was false for an unrelated
// reason, such as a changed signature, would let every refusal pass unnoticed.
static_assert(SetTakes<const char16_t*> && BuildTakes<const char16_t*> && ListTakes<const char16_t*>);
static_assert(SetTakes<const char16_t (&)[6]> && SetTakes<char16_t*> && SetTakes<bool> && BuildTakes<bool>);

// Before Begin there is no open position, so tables and items are refused, yet End still succeeds
// and yields a default node with a null guid.
TEST(Builder, NewBuilderRefusesEverythingButEnd) {
    CAttributeBuilder b;
    const Observed tree{[&] { return Tree(b); }};
    EXPECT_TRUE(FailsAndKeeps([&] { return b.BeginTable(u"A"); }, tree));
    EXPECT_TRUE(FailsAndKeeps([&] { return b.EndTable(); }, tree));
    for (const auto& [what, op] : kItemOps) EXPECT_TRUE(FailsAndKeeps([&] { return op(b); }, tree)) << what;
    EXPECT_EQ(Tree(b), DataAttribute());
    EXPECT_EQ(b.GetBuilderName(), CString(u"CAttributeBuilder"));
    EXPECT_EQ(b.GetBuilderVersion(), 100u);
}

// Begin alone is not enough for an item: the root must first have a child. Each operation gets its
// own builder, so that an item from an earlier one cannot affect the child count.
TEST(Builder, ItemsNeedTheRootToHaveAChild) {
    for (const auto& [what, op] : kItemOps) {
        CAttributeBuilder b;
        b.Begin();
        EXPECT_TRUE(FailsAndKeeps([&] { return op(b); }, Observed{[&] { return Tree(b); }})) << what;
        // The open position is the root here, and the root cannot be closed.
        EXPECT_FALSE(b.EndTable());
        b.BeginTable(u"A");
        EXPECT_TRUE(op(b)) << what;
        const DataAttribute t = Tree(b);
        ASSERT_EQ(t.children[0].children.size(), 1u) << what;
        EXPECT_EQ(t.children[0].children[0].name, CString(u"x"));
    }
}

// Closing A returns to the root, which now has a child and therefore takes items itself. The
// refused second EndTable leaves the position at the root, so y becomes the root's second child,
// beside A and not inside it.
TEST(Builder, TablesNestAndClose) {
    CAttributeBuilder b;
    b.Begin();
    ASSERT_TRUE(b.BeginTable(u"A"));
    ASSERT_TRUE(b.SetTableItem(u"x", 5, true, Ext(u"e")));
    EXPECT_TRUE(b.EndTable());
    EXPECT_FALSE(b.EndTable());
    ASSERT_TRUE(b.SetTableItem(u"y", 2.0, false, DataBinExtention()));  // directly below the root
    const DataAttribute t = Tree(b);
    ASSERT_EQ(t.children.size(), 2u);
    EXPECT_EQ(t.children[0].type, kNodeTable);
    EXPECT_EQ(t.children[0].name, CString(u"A"));
    EXPECT_FALSE(t.children[0].flag);
    const DataAttribute& x = t.children[0].children[0];
    EXPECT_EQ(x.type, kItemInt);
    EXPECT_EQ(x.intValue, 5);
    EXPECT_TRUE(x.flag);
    // The caller's extension is stored as a sub-extension of the item's own, whose name stays
    // empty.
    ASSERT_EQ(x.extension.subExtensions.size(), 1u);
    EXPECT_EQ(x.extension.subExtensions[0].name, CString(u"e"));
    EXPECT_EQ(x.extension.name, CString());
    EXPECT_EQ(t.children[1].name, CString(u"y"));
    EXPECT_TRUE(t.name.IsEmpty());
    EXPECT_FALSE(t.guid == GUID_NULL);
}

// The second x keeps position 1 between a and b but is a new node: its guid differs, the old bool
// value is gone, and only the second extension is attached. Reusing the old node would have
// accumulated both extensions.
TEST(Builder, SettingANameAgainReplacesInPlace) {
    CAttributeBuilder b;
    b.Begin();
    b.BeginTable(u"T");
    b.SetTableItem(u"a", 1, false, DataBinExtention());
    b.SetTableItem(u"x", true, false, Ext(u"first"));
    b.SetTableItem(u"b", 2, false, DataBinExtention());
    const GUID firstGuid = Tree(b).children[0].children[1].guid;
    ASSERT_TRUE(b.SetTableItem(u"x", 2.5, false, Ext(u"second")));
    const DataAttribute t = Tree(b);
    ASSERT_EQ(t.children[0].children.size(), 3u);
    const DataAttribute& x = t.children[0].children[1];
    EXPECT_EQ(x.type, kItemDouble);
    EXPECT_EQ(x.doubleValue, 2.5);
    EXPECT_FALSE(x.boolValue);
    EXPECT_FALSE(x.guid == firstGuid);
    ASSERT_EQ(x.extension.subExtensions.size(), 1u);
    EXPECT_EQ(x.extension.subExtensions[0].name, CString(u"second"));
}

// Siblings that agree in length and last unit, or in all but the last, are
// still told apart, and of two equal names the first is the one replaced.
TEST(Builder, ASetNameMatchesExactlyTheFirstEqualSibling) {
    // The names differ in the first, middle or last unit, in length, or in case, so a comparison
    // that skips any of these picks a wrong sibling. The empty name is a real name too and matches
    // index 0.
    const char16_t* const siblings[] = {u"", u"a_1", u"b_1", u"a_2", u"a_1x", u"ab_1", u"d_1"};
    const struct {
        const char16_t* name;
        size_t replaced;  // index, or the sibling count for an append
    } cases[] = {{u"", 0},    {u"a_1", 1}, {u"b_1", 2}, {u"a_2", 3},  {u"a_1x", 4}, {u"ab_1", 5},
                 {u"d_1", 6}, {u"c_1", 8}, {u"a_", 8},  {u"a_1y", 8}, {u"A_1", 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(CString(c.name).ToUtf8());
        CAttributeBuilder b;
        b.Begin();
        b.BeginTable(u"T");
        for (const char16_t* name : siblings) b.SetTableItem(name, 1, false, DataBinExtention());
        // This table becomes index 7, behind the item d_1 at index 6. Setting d_1 must change
        // index 6 and leave the table alone.
        b.BeginTable(u"d_1");  // a second child of that name, behind the first
        b.EndTable();
        ASSERT_TRUE(b.SetTableItem(c.name, 2, false, DataBinExtention()));
        const DataAttribute t = Tree(b).children[0];
        // Seven items and one table make 8 children. A name without a match, such as c_1, is
        // appended at index 8 and makes 9.
        const size_t count = std::size(siblings) + 1;
        ASSERT_EQ(t.children.size(), c.replaced == count ? count + 1 : count);
        for (size_t i = 0; i < t.children.size(); ++i) {
            const bool isNew = i == (c.replaced == count ? count : c.replaced);
            // The written child holds 2, the table at index 7 still has its default 0, and the
            // other items keep 1.
            EXPECT_EQ(t.children[i].intValue, isNew ? 2 : (i == count - 1 ? 0 : 1)) << i;
        }
        EXPECT_EQ(t.children.back().type, c.replaced == count ? kItemInt : kNodeTable);
    }
}

// An item looks for its name among tables as well as items. Replacing Sub drops the whole table,
// with the item deep in it, so the new string item has no children.
TEST(Builder, AnItemReplacesATableOfItsName) {
    CAttributeBuilder b;
    b.Begin();
    b.BeginTable(u"A");
    b.BeginTable(u"Sub");
    b.SetTableItem(u"deep", 1, false, DataBinExtention());
    b.EndTable();
    ASSERT_TRUE(b.SetTableItem(u"Sub", u"now an item", false, DataBinExtention()));
    const DataAttribute t = Tree(b);
    ASSERT_EQ(t.children[0].children.size(), 1u);
    EXPECT_EQ(t.children[0].children[0].type, kItemString);
    EXPECT_TRUE(t.children[0].children[0].children.empty());
}

// Key and key are two items. BeginTable does not look for an existing name: the second A is
// appended as a new, empty table, and the first keeps its two items.
TEST(Builder, NamesAreCaseSensitiveAndTablesNeverMerge) {
    CAttributeBuilder b;
    b.Begin();
    b.BeginTable(u"A");
    b.SetTableItem(u"Key", 1, false, DataBinExtention());
    b.SetTableItem(u"key", 2, false, DataBinExtention());
    b.EndTable();
    b.BeginTable(u"A");
    b.EndTable();
    const DataAttribute t = Tree(b);
    ASSERT_EQ(t.children.size(), 2u);
    EXPECT_EQ(t.children[0].children.size(), 2u);
    EXPECT_EQ(t.children[1].name, CString(u"A"));
}

// End neither closes the open tables nor changes guids, so two calls in a row give equal trees and
// y still lands in B. Begin afterwards drops the tree and gives the new root another guid.
TEST(Builder, EndCopiesOpenTablesAndBuildingGoesOn) {
    CAttributeBuilder b;
    b.Begin();
    b.BeginTable(u"A");
    b.BeginTable(u"B");
    b.SetTableItem(u"x", 1, false, DataBinExtention());
    const DataAttribute first = Tree(b);
    EXPECT_EQ(Tree(b), first);
    EXPECT_EQ(first.children[0].children[0].children[0].name, CString(u"x"));
    b.SetTableItem(u"y", 2, false, DataBinExtention());
    EXPECT_EQ(Tree(b).children[0].children[0].children.size(), 2u);

    const GUID oldRoot = first.guid;
    b.Begin();
    const DataAttribute fresh = Tree(b);
    EXPECT_TRUE(fresh.children.empty());
    EXPECT_FALSE(fresh.guid == oldRoot);
}

// The list item keeps its chosen value in stringValue, while the choices go into the single binary
// block of its extension. The caller's extension is attached below that one, as for plain items.
TEST(Builder, ListItemIsAMarkedStringItem) {
    CAttributeBuilder b;
    b.Begin();
    b.BeginTable(u"T");
    ASSERT_TRUE(b.SetTableListItem(u"s", u"b", {CString(u"a"), CString(u"b")}, true, Ext(u"att")));
    const DataAttribute tree = Tree(b);
    const DataAttribute& s = tree.children[0].children[0];
    EXPECT_EQ(s.type, kItemString);
    EXPECT_EQ(s.stringValue, CString(u"b"));
    EXPECT_EQ(s.extension.extType, 2u);
    EXPECT_EQ(s.extension.name, CString(u"StringListValues"));
    EXPECT_EQ(s.extension.binBlocks.size(), 1u);
    EXPECT_EQ(s.extension.subExtensions.size(), 1u);
}

// An override of the private hook sees, and decides, every public item
// operation.
class RefusingBuilder : public CAttributeBuilder {
public:
    int calls = 0;

private:
    bool SetTableItem(CString, const DataAttribute&) override {
        ++calls;
        return false;
    }
};

// The hook's false must come back from each public call with the tree unchanged. The count equals
// the number of operations, so each goes through the hook exactly once and BeginTable does not use
// it.
TEST(Builder, PublicItemOperationsGoThroughTheVirtualHook) {
    RefusingBuilder b;
    b.Begin();
    b.BeginTable(u"T");
    const Observed tree{[&] { return Tree(b); }};
    for (const auto& [what, op] : kItemOps) EXPECT_TRUE(FailsAndKeeps([&] { return op(b); }, tree)) << what;
    EXPECT_EQ(b.calls, static_cast<int>(std::size(kItemOps)));
    DataAttribute t;
    b.End(t);
    EXPECT_TRUE(t.children[0].children.empty());
}

// The copies take over the tree with its guids and the open position inside B. They are used only
// after the original is destroyed, so a copy whose position still referred to the original's nodes
// would touch freed memory.
TEST(Builder, CopiesBuildOnTheirOwnTree) {
    auto original = std::make_unique<CAttributeBuilder>();
    original->Begin();
    original->BeginTable(u"A");
    original->BeginTable(u"B");
    CAttributeBuilder copy(*original);
    CAttributeBuilder assigned;
    assigned = *original;
    original->SetTableItem(u"orig", 1, false, DataBinExtention());
    const DataAttribute originalTree = Tree(*original);
    original.reset();

    for (CAttributeBuilder* b : {&copy, &assigned}) {
        ASSERT_TRUE(b->SetTableItem(u"mine", 2, false, DataBinExtention()));
        // Moves from B up to A in the copied tree, so inA becomes A's second child, behind B.
        ASSERT_TRUE(b->EndTable());
        ASSERT_TRUE(b->SetTableItem(u"inA", 3, false, DataBinExtention()));
        const DataAttribute t = Tree(*b);
        EXPECT_EQ(t.guid, originalTree.guid);
        ASSERT_EQ(t.children[0].children.size(), 2u);
        EXPECT_EQ(t.children[0].children[0].children[0].name, CString(u"mine"));
        EXPECT_EQ(t.children[0].children[1].name, CString(u"inA"));
    }
    // A builder that was never begun copies as one, so the copy refuses tables too.
    CAttributeBuilder unstarted;
    CAttributeBuilder copyOfUnstarted(unstarted);
    EXPECT_FALSE(copyOfUnstarted.BeginTable(u"A"));
}

}  // namespace
