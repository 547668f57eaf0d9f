#include "TestUtil.h"

#include <set>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace testutil;

TEST(Records, DefaultNodeIsAnEmptyRoot) {
    const DataAttribute n;
    EXPECT_EQ(n.type, 0);
    EXPECT_EQ(n.guid, GUID_NULL);
    EXPECT_EQ(n.guidValue, GUID_NULL);
    EXPECT_TRUE(n.name.IsEmpty() && n.stringValue.IsEmpty());
    EXPECT_FALSE(n.flag || n.boolValue);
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
    parent = parent.children[0];
    EXPECT_EQ(parent.name, CString(u"c"));
    EXPECT_EQ(parent.children.size(), 2u);

    DataBinExtention ext;
    ext.subExtensions.resize(1);
    ext.subExtensions[0].name = u"inner";
    ext = ext.subExtensions[0];
    EXPECT_EQ(ext.name, CString(u"inner"));
}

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
    EXPECT_EQ(a.Data3 >> 12, 4);
    const GUID before = a;
    CreateNewGuid(a);
    EXPECT_FALSE(a == before);
}

std::string Key(const GUID& g) { return std::string(reinterpret_cast<const char*>(&g), sizeof g); }

TEST(Guid, ManyNewGuidsAreDistinctVersion4Values) {
    constexpr size_t kCount = 1000;  // several refills of the thread's random pool
    std::set<std::string> seen;
    for (size_t i = 0; i < kCount; ++i) {
        GUID g;
        ASSERT_TRUE(CreateNewGuid(g));
        EXPECT_EQ(g.Data3 >> 12, 4);
        EXPECT_EQ(g.Data4[0] >> 6, 2);  // RFC 4122 variant
        seen.insert(Key(g));
    }
    EXPECT_EQ(seen.size(), kCount);
}

#ifndef _WIN32
// The GUIDs that a forked child makes, in order.
std::vector<std::string> GuidsOfForkedChild(size_t count) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        for (size_t i = 0; i < count; ++i) {
            GUID g;
            CreateNewGuid(g);
            if (write(fds[1], &g, sizeof g) != static_cast<ssize_t>(sizeof g)) _exit(1);
        }
        _exit(0);
    }
    close(fds[1]);
    std::vector<std::string> out;
    GUID g;
    size_t got = 0;
    for (ssize_t n; pid > 0 && (n = read(fds[0], reinterpret_cast<char*>(&g) + got, sizeof g - got)) > 0;) {
        got += static_cast<size_t>(n);
        if (got == sizeof g) {
            out.push_back(Key(g));
            got = 0;
        }
    }
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::vector<std::string>{};
}

// A child starts with a copy of the parent's memory, random pool included.
// The parent takes a GUID between the two forks, so at least one of them
// happens with bytes left in the pool whatever its state before.
TEST(Guid, ForkedChildrenRepeatNoneOfTheParentsGuids) {
    constexpr size_t kEach = 8;
    std::set<std::string> all;
    GUID g;
    CreateNewGuid(g);
    all.insert(Key(g));
    const std::vector<std::string> first = GuidsOfForkedChild(kEach);
    CreateNewGuid(g);
    all.insert(Key(g));
    const std::vector<std::string> second = GuidsOfForkedChild(kEach);
    ASSERT_EQ(first.size(), kEach);
    ASSERT_EQ(second.size(), kEach);
    all.insert(first.begin(), first.end());
    all.insert(second.begin(), second.end());
    for (size_t i = 0; i < kEach; ++i) {
        CreateNewGuid(g);
        all.insert(Key(g));
    }
    EXPECT_EQ(all.size(), 2 + 3 * kEach);
}
#endif

TEST(Guid, RegistryFormParsesAndFormats) {
    GUID g;
    ASSERT_EQ(CLSIDFromString(u"{568FD8C4-EF52-4327-94E6-7B07FF6F6801}", &g), S_OK);
    EXPECT_EQ(g.Data1, 0x568FD8C4u);
    EXPECT_EQ(g.Data2, 0xEF52);
    EXPECT_EQ(g.Data3, 0x4327);
    EXPECT_EQ(g.Data4[0], 0x94);
    EXPECT_EQ(g.Data4[7], 0x01);
    char16_t text[39];
    EXPECT_EQ(StringFromGUID2(g, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{568FD8C4-EF52-4327-94E6-7B07FF6F6801}");
    ASSERT_EQ(CLSIDFromString(u"{568fd8c4-ef52-4327-94e6-7b07ff6f6801}", &g), S_OK);
    EXPECT_EQ(g.Data1, 0x568FD8C4u);

    for (const char16_t* bad : {u"", u"568FD8C4-EF52-4327-94E6-7B07FF6F6801", u"{568FD8C4-EF52-4327-94E6-7B07FF6F680}",
                                u"{568FD8C4-EF52-4327-94E6-7B07FF6F6801}x", u"{568FD8C4+EF52-4327-94E6-7B07FF6F6801}",
                                u"{568FD8C4-EF52-4327-94E6-7B07FF6F68G1}"}) {
        g.Data1 = 1;
        EXPECT_NE(CLSIDFromString(bad, &g), S_OK) << CString(bad).ToUtf8();
        EXPECT_EQ(g, GUID_NULL);
    }
}

// Short strings live inside the object, longer ones on the heap; every
// operation must give the same text on either side of the boundary and
// across it, also when a string is combined with itself.
TEST(CStringText, OperationsAcrossTheInlineBoundary) {
    const size_t k = CString::kInlineLength;
    for (size_t n : {size_t{0}, size_t{1}, k - 1, k, k + 1, 2 * k + 3}) {
        SCOPED_TRACE(n);
        std::u16string ref;
        for (size_t i = 0; i < n; ++i) ref += static_cast<char16_t>(u'a' + i % 26);
        CString s(ref);
        EXPECT_EQ(std::u16string_view(s), ref);
        EXPECT_EQ(s.GetString()[n], u'\0');
        // Copies, moves and swaps between an inline and a heap string.
        CString other(u"a string that is longer than the inline room");
        CString copy = s;
        copy.swap(other);
        EXPECT_EQ(std::u16string_view(other), ref);
        EXPECT_EQ(copy, CString(u"a string that is longer than the inline room"));
        CString moved = std::move(other);
        EXPECT_EQ(std::u16string_view(moved), ref);
        EXPECT_TRUE(other.IsEmpty());
        copy = moved;
        EXPECT_EQ(copy, moved);
        // Appending to itself, growing past the inline room or not.
        CString twice = s;
        twice += twice;
        EXPECT_EQ(std::u16string_view(twice), ref + ref);
        twice += u'!';
        EXPECT_EQ(twice.GetLength(), static_cast<int>(2 * n + 1));
        EXPECT_EQ(twice.GetString()[2 * n + 1], u'\0');
        // A buffer of another length keeps the units it already had.
        CString grown = s;
        char16_t* units = grown.GetBufferSetLength(n + k);
        EXPECT_EQ(std::u16string_view(units, n), ref);
        EXPECT_EQ(units[n + k], u'\0');
        EXPECT_EQ(grown.GetLength(), static_cast<int>(n + k));
        grown.Empty();
        EXPECT_TRUE(grown.IsEmpty());
        EXPECT_EQ(grown.GetString()[0], u'\0');
        CString reversed = s;
        reversed.MakeReverse();
        EXPECT_EQ(std::u16string_view(reversed), std::u16string(ref.rbegin(), ref.rend()));
        EXPECT_EQ(s.Mid(1), CString(n ? ref.substr(1) : ref));
    }
    EXPECT_EQ(sizeof(CString), 32u);
}

TEST(CStringText, Utf8RoundTripAndOrdinalOrder) {
    const CString s = CString::FromUtf8("管线 \xF0\x9F\x98\x80 x");
    EXPECT_EQ(std::u16string_view(s), u"管线 \U0001F600 x");
    EXPECT_EQ(s.ToUtf8(), "管线 \xF0\x9F\x98\x80 x");
    EXPECT_EQ(std::u16string_view(CString::FromUtf8("\xFF"
                                                    "a")),
              u"\uFFFDa");
    EXPECT_EQ(CString(std::u16string(1, u'\xD800')).ToUtf8(), "\xEF\xBF\xBD");
    EXPECT_TRUE(CString(u"Key") < CString(u"key"));
    EXPECT_FALSE(CString(u"Key") == CString(u"key"));
    EXPECT_TRUE(CString(u"\uFFFF") > CString(u"\U00010000"));  // code units, not code points
}

}  // namespace
