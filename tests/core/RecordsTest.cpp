/*
 * Tests the plain records the library is built on: nodes and extensions with their defaults,
 * copies, assignment and equality, then guids and CString text. Later tests compare whole trees
 * with ==, so they rely on that comparison being exact and on copies sharing nothing with their
 * source.
 */
#include "TestUtil.h"

namespace {

using namespace testutil;

TEST(Records, DefaultNodeIsAnEmptyRoot) {
    const DataAttribute n;
    EXPECT_EQ(n.type, 0);
    EXPECT_EQ(n.guid, GUID_NULL);
    EXPECT_EQ(n.guidValue, GUID_NULL);
    EXPECT_TRUE(n.name.IsEmpty() && n.stringValue.IsEmpty());
    EXPECT_FALSE(n.flag || n.boolValue);
    // Or-ing the three unsigned fields gives 0 only if each of them is 0.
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

// The fixed seed makes the random tree repeatable, and the resizes then guarantee the positions
// that the test changes. Each change to the copy is made at a different depth, so a level that was
// shared would show up in the source.
TEST(Records, CopiesAreDeepAndKeepGuids) {
    std::mt19937_64 rng(1);
    DataAttribute source = RandomTree(rng);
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

// Assignment must drop the old children and blocks, not merge them, and must cope with a source
// that is the target itself or lies inside it.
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
    self = alias;
    EXPECT_EQ(self, before);

    // A node assigned from its own descendant.
    DataAttribute parent;
    parent.children.resize(1);
    parent.children[0].name = u"c";
    parent.children[0].children.resize(2);
    // The source is part of the subtree being replaced. Freeing the old children before the source
    // has been copied or moved out would destroy it midway.
    parent = parent.children[0];
    EXPECT_EQ(parent.name, CString(u"c"));
    EXPECT_EQ(parent.children.size(), 2u);

    DataBinExtention ext;
    ext.subExtensions.resize(1);
    ext.subExtensions[0].name = u"inner";
    ext = ext.subExtensions[0];
    EXPECT_EQ(ext.name, CString(u"inner"));
}

// Equality here is the reverse of the built-in == in both cases: a NaN equals the same NaN, while
// 0.0 and -0.0 differ in the sign bit. Without this, a tree holding a NaN would not equal its own
// copy.
TEST(Records, EqualityComparesFloatingPointBits) {
    DataAttribute a, b;
    a.doubleValue = std::numeric_limits<double>::quiet_NaN();
    b.doubleValue = a.doubleValue;
    EXPECT_EQ(a, b);
    b.doubleValue = -0.0;
    a.doubleValue = 0.0;
    EXPECT_FALSE(a == b);
}

TEST(Guid, CreateNewGuidGivesDistinctVersion4Values) {
    GUID a, b;
    EXPECT_TRUE(CreateNewGuid(a));
    EXPECT_TRUE(CreateNewGuid(b));
    EXPECT_FALSE(a == b);
    // The top four bits of Data3 hold the version, as in 0x4327 >> 12 = 4.
    EXPECT_EQ(a.Data3 >> 12, 4);
    const GUID before = a;
    CreateNewGuid(a);
    EXPECT_FALSE(a == before);
}

TEST(Guid, RegistryFormParsesAndFormats) {
    GUID g;
    ASSERT_EQ(CLSIDFromString(u"{568FD8C4-EF52-4327-94E6-7B07FF6F6801}", &g), S_OK);
    EXPECT_EQ(g.Data1, 0x568FD8C4u);
    EXPECT_EQ(g.Data2, 0xEF52);
    EXPECT_EQ(g.Data3, 0x4327);
    EXPECT_EQ(g.Data4[0], 0x94);
    EXPECT_EQ(g.Data4[7], 0x01);
    // 36 digits and hyphens, two braces and the terminating null make 39, and the returned count
    // includes the null.
    char16_t text[39];
    EXPECT_EQ(StringFromGUID2(g, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{568FD8C4-EF52-4327-94E6-7B07FF6F6801}");
    ASSERT_EQ(CLSIDFromString(u"{568fd8c4-ef52-4327-94e6-7b07ff6f6801}", &g), S_OK);
    EXPECT_EQ(g.Data1, 0x568FD8C4u);

    for (const char16_t* bad : {u"", u"568FD8C4-EF52-4327-94E6-7B07FF6F6801", u"{568FD8C4-EF52-4327-94E6-7B07FF6F680}",
                                u"{568FD8C4-EF52-4327-94E6-7B07FF6F6801}x", u"{568FD8C4+EF52-4327-94E6-7B07FF6F6801}",
                                u"{568FD8C4-EF52-4327-94E6-7B07FF6F68G1}"}) {
        // A value other than zero beforehand shows that a failed parse clears the output. The bad
        // forms cover empty text, no braces, a missing digit, trailing text, a wrong separator and
        // a digit that is not hexadecimal.
        g.Data1 = 1;
        EXPECT_NE(CLSIDFromString(bad, &g), S_OK) << CString(bad).ToUtf8();
        EXPECT_EQ(g, GUID_NULL);
    }
}

TEST(CStringText, Utf8RoundTripAndOrdinalOrder) {
    const CString s = CString::FromUtf8("管线 \xF0\x9F\x98\x80 x");
    EXPECT_EQ(s.str(), u"管线 \U0001F600 x");
    EXPECT_EQ(s.ToUtf8(), "管线 \xF0\x9F\x98\x80 x");
    // The literal is split because a hex escape takes in every hex digit that follows, including
    // the a. The invalid byte alone becomes U+FFFD and the text after it is kept.
    EXPECT_EQ(CString::FromUtf8("\xFF"
                                "a")
                  .str(),
              u"\uFFFDa");
    // A lone surrogate has no UTF-8 form, so the three bytes of U+FFFD are written.
    EXPECT_EQ(CString(std::u16string(1, u'\xD800')).ToUtf8(), "\xEF\xBF\xBD");
    EXPECT_TRUE(CString(u"Key") < CString(u"key"));
    EXPECT_FALSE(CString(u"Key") == CString(u"key"));
    // U+10000 begins with the unit 0xD800, which is below 0xFFFF.
    EXPECT_TRUE(CString(u"\uFFFF") > CString(u"\U00010000"));  // code units, not code points
}

}  // namespace
