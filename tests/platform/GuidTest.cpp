/*
 * Checks how GUIDs are created and how their braced text form is read and written. The creation
 * tests look at the version and variant bits and put raw bytes into sets, where a repeat shows as
 * a set smaller than the number of insertions. Outside Windows, forked children send their GUIDs
 * back through a pipe, to be compared with those the parent made before, between and after the
 * forks.
 */
#include "TestUtil.h"

#include <set>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace testutil;

TEST(Guid, CreateNewGuidGivesDistinctVersion4Values) {
    GUID a, b;
    EXPECT_TRUE(CreateNewGuid(a));
    EXPECT_TRUE(CreateNewGuid(b));
    EXPECT_FALSE(a == b);
    // The top four bits of Data3 hold the version: 0x4327 >> 12 is 4.
    EXPECT_EQ(a.Data3 >> 12, 4);
    const GUID before = a;
    CreateNewGuid(a);
    EXPECT_FALSE(a == before);
}

// The 16 raw bytes serve as the set key; the struct has no padding, so equal GUIDs give equal
// keys.
std::string Key(const GUID& g) { return std::string(reinterpret_cast<const char*>(&g), sizeof g); }

TEST(Guid, ManyNewGuidsAreDistinctVersion4Values) {
    constexpr size_t kCount = 1000;  // several refills of the thread's random pool
    std::set<std::string> seen;
    for (size_t i = 0; i < kCount; ++i) {
        GUID g;
        ASSERT_TRUE(CreateNewGuid(g));
        EXPECT_EQ(g.Data3 >> 12, 4);
        // The variant is the top two bits, binary 10: 0x94 >> 6 is 2.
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
            // _exit ends the child here, without running the parent's exit handlers or flushing
            // its copied stdio buffers, and keeps it from returning into the test runner.
            if (write(fds[1], &g, sizeof g) != static_cast<ssize_t>(sizeof g)) _exit(1);
        }
        _exit(0);
    }
    // The parent must close its own write end, or read would wait forever instead of returning 0
    // once the child has ended.
    close(fds[1]);
    std::vector<std::string> out;
    GUID g;
    size_t got = 0;
    // A read may deliver part of a GUID, so got keeps the offset: 10 bytes first, then room for
    // the other 6. After a failed fork the loop is skipped.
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
    // A child that failed gives an empty vector, which the caller's size check catches. After a
    // failed fork status is still 0, but out is empty anyway.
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
    // Two GUIDs taken around the first fork, then eight from each child and eight from the parent
    // afterwards: 26.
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
    // 38 characters and the terminator; the returned count includes the terminator.
    EXPECT_EQ(StringFromGUID2(g, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{568FD8C4-EF52-4327-94E6-7B07FF6F6801}");
    ASSERT_EQ(CLSIDFromString(u"{568fd8c4-ef52-4327-94e6-7b07ff6f6801}", &g), S_OK);
    EXPECT_EQ(g.Data1, 0x568FD8C4u);

    for (const char16_t* bad : {u"", u"568FD8C4-EF52-4327-94E6-7B07FF6F6801", u"{568FD8C4-EF52-4327-94E6-7B07FF6F680}",
                                u"{568FD8C4-EF52-4327-94E6-7B07FF6F6801}x", u"{568FD8C4+EF52-4327-94E6-7B07FF6F6801}",
                                u"{568FD8C4-EF52-4327-94E6-7B07FF6F68G1}"}) {
        // A nonzero field first, so that the comparison with GUID_NULL proves a refused text
        // clears the output.
        g.Data1 = 1;
        EXPECT_NE(CLSIDFromString(bad, &g), S_OK) << CString(bad).ToUtf8();
        EXPECT_EQ(g, GUID_NULL);
    }
}

}  // namespace
