/*
 * Checks that attribute records behave as plain values: construction gives fixed defaults, copies
 * share nothing with their source, assignment works even when the source lies inside the target,
 * and equality looks at the bits of floating point fields. The last test stands apart and checks
 * the lookup between kind numbers and their words in both directions.
 */
#include "TestUtil.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

using namespace testutil;

TEST(Records, DefaultNodeIsAnEmptyRoot) {
    const DataAttribute n;
    EXPECT_EQ(n.type, kNodeRoot);
    EXPECT_EQ(n.guid, GUID_NULL);
    EXPECT_EQ(n.guidValue, GUID_NULL);
    EXPECT_TRUE(n.name.IsEmpty() && n.stringValue.IsEmpty());
    EXPECT_FALSE(n.flag || n.boolValue);
    // Or-ing the unsigned fields gives 0 only if each of them is 0.
    EXPECT_EQ(n.byteValue | n.uintValue | n.ulongValue, 0u);
    EXPECT_EQ(n.intValue, 0);
    EXPECT_EQ(n.int64Value, 0);
    EXPECT_EQ(n.doubleValue, 0.0);
    EXPECT_EQ(n.floatValue, 0.0f);
    EXPECT_TRUE(n.binaryValue.empty() && n.children.empty());
    EXPECT_EQ(n.extension, DataBinExtention());
    const DataBinExtention e;
    EXPECT_EQ(e.guid, GUID_NULL);
    EXPECT_EQ(e.extType, 0u);
    EXPECT_TRUE(e.displayName.IsEmpty() && e.name.IsEmpty() && e.binBlocks.empty() && e.subExtensions.empty());
}

// The inline constructors make the same records as the default ones, every
// field set whatever the storage held before.
TEST(Records, InlineConstructionGivesTheDefaults) {
    static_assert(noexcept(DataAttribute(std::in_place))&& noexcept(DataBinExtention(std::in_place)));
    alignas(DataAttribute) unsigned char node[sizeof(DataAttribute)];
    alignas(DataBinExtention) unsigned char ext[sizeof(DataBinExtention)];
    // With a zero fill alone, a field the constructor left unset would still pass for a zero
    // default; the A5 and FF fills make it show.
    for (unsigned char fill : {0x00, 0xA5, 0xFF}) {
        std::memset(node, fill, sizeof node);
        std::memset(ext, fill, sizeof ext);
        auto* n = new (node) DataAttribute(std::in_place);
        auto* e = new (ext) DataBinExtention(std::in_place);
        EXPECT_EQ(*n, DataAttribute()) << int(fill);
        EXPECT_EQ(*e, DataBinExtention()) << int(fill);
        // What they hold is theirs: it grows, copies and goes as any record's.
        n->name = u"a name longer than the inline room";
        n->children.resize(2);
        e->binBlocks = {{1, 2, 3}};
        EXPECT_EQ(DataAttribute(*n), *n);
        // Placement new leaves destruction to the caller. Without these calls the next round's
        // memset would overwrite live strings and vectors, and their heap memory would leak.
        n->~DataAttribute();
        e->~DataBinExtention();
    }
}

TEST(Records, CopiesAreDeepAndKeepGuids) {
    std::mt19937_64 rng(1);
    DataAttribute source = RandomTree(rng);
    // The shape is set by hand so that the nested elements changed below exist whatever RandomTree
    // made.
    source.children.resize(2);
    source.children[0].children.resize(1);
    source.children[0].children[0].binaryValue = {1, 2};
    source.extension.binBlocks = {{1}, {2, 3}};
    source.extension.subExtensions.resize(1);
    source.extension.subExtensions[0].subExtensions.resize(1);
    source.extension.subExtensions[0].subExtensions[0].guid.Data1 = 77;

    DataAttribute copy = source;
    EXPECT_EQ(copy, source);
    copy.children[0].children.push_back(DataAttribute());
    copy.children[0].children[0].binaryValue[0] = 9;
    copy.extension.binBlocks[1][0] = 9;
    copy.extension.subExtensions[0].subExtensions[0].guid.Data1 = 78;
    EXPECT_EQ(source.children[0].children.size(), 1u);
    EXPECT_EQ(source.children[0].children[0].binaryValue[0], 1);
    EXPECT_EQ(source.extension.binBlocks[1][0], 2);
    EXPECT_EQ(source.extension.subExtensions[0].subExtensions[0].guid.Data1, 77u);
}

TEST(Records, AssignmentReplacesTheSubtree) {
    DataAttribute target;
    target.children.resize(3);
    target.extension.binBlocks.resize(2);
    const DataAttribute childless;
    target = childless;
    EXPECT_TRUE(target.children.empty());
    EXPECT_TRUE(target.extension.binBlocks.empty());

    std::mt19937_64 rng(2);
    DataAttribute self = RandomTree(rng);
    const DataAttribute before = self;
    DataAttribute& alias = self;
    // The alias names the same object, so an assignment that cleared the target before reading the
    // source would lose the tree here.
    self = alias;
    EXPECT_EQ(self, before);

    // A node assigned from its own descendant.
    DataAttribute parent;
    parent.children.resize(1);
    parent.children[0].name = u"c";
    parent.children[0].children.resize(2);
    // The source lives in the vector that this assignment replaces, so its content must be taken
    // over before the old children are destroyed. The two grandchildren become direct children.
    parent = parent.children[0];
    EXPECT_EQ(parent.name, CString(u"c"));
    EXPECT_EQ(parent.children.size(), 2u);

    DataBinExtention ext;
    ext.subExtensions.resize(1);
    ext.subExtensions[0].name = u"inner";
    ext = ext.subExtensions[0];
    EXPECT_EQ(ext.name, CString(u"inner"));
}

// Compared by value, NaN differs from itself and 0.0 equals -0.0. Compared by bits, both answers
// turn round, since the two zeros differ in the sign bit.
TEST(Records, EqualityComparesFloatingPointBits) {
    DataAttribute a, b;
    a.doubleValue = std::numeric_limits<double>::quiet_NaN();
    b.doubleValue = a.doubleValue;
    EXPECT_EQ(a, b);
    b.doubleValue = -0.0;
    a.doubleValue = 0.0;
    EXPECT_FALSE(a == b);
}

TEST(Records, KindWordsNameEachKindOnce) {
    const std::pair<int32_t, std::string_view> expected[] = {
        {0, "root"},     {1, "table"},   {1000, "byte"},   {1001, "bool"},   {1002, "uint"},
        {1003, "ulong"}, {1004, "int"},  {1005, "double"}, {1006, "string"}, {1007, "float"},
        {1008, "int64"}, {1009, "guid"}, {1010, "bytes"},
    };
    // Equal sizes, with each expected pair found below, rule out an extra or repeated kind in the
    // table.
    EXPECT_EQ(std::size(kKindWords), std::size(expected));
    for (const auto& [kind, word] : expected) {
        EXPECT_EQ(KindWord(kind), word) << kind;
        EXPECT_EQ(KindFromWord(word), kind) << word;
        EXPECT_EQ(KindText(kind), word);
    }
    // These lie just outside the two groups 0 to 1 and 1000 to 1010, or at the ends of the type.
    // They have no word, and their text is the number itself: 999 gives "999".
    for (const int32_t kind : {-1, 2, 999, 1011, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(KindWord(kind), std::nullopt) << kind;
        EXPECT_EQ(KindText(kind), std::to_string(kind));
    }
    using namespace std::literals;
    // The match is exact, so another case, a trailing space or a trailing NUL prevents it, and
    // digits are not read back as a kind. The sv suffix matters: it keeps the NUL as a fourth
    // character, where a plain literal would end at "int" and match.
    for (const std::string_view word : {""sv, "Int"sv, "int "sv, "item"sv, "binary"sv, "1004"sv, "int\0"sv})
        EXPECT_EQ(KindFromWord(word), std::nullopt) << word;
    // Inside static_assert, this also requires both lookups to work at compile time.
    static_assert(KindFromWord("guid") == kItemGuid && KindWord(kItemBinary) == "bytes");
}

}  // namespace
