// The module keeps no shared state: separate trees used on separate threads
// must not interfere. Each thread builds, visits, saves, reads and makes
// GUIDs on trees of its own and checks every result against what the same
// work gives on one thread; under ThreadSanitizer any shared state shows up
// as a race.

#include "RobustnessUtil.h"
#include "ThreadCodeSet.h"

#include <atomic>
#include <set>
#include <thread>

namespace {

using namespace robust;

// One round of the work, deterministic apart from new GUIDs.
struct Work {
    DataAttribute built;
    Bytes block;
    DataAttribute simple;
    CString found;
    uint32_t items = 0;
    CString narrow;
};

Work DoWork(int seed) {
    Work w;
    const DataBinExtention ext = SampleExtension();
    CAttributeBuilder b;
    b.Begin();
    b.BeginTable(u"table " + CString(std::u16string(1, static_cast<char16_t>(u'A' + seed % 26))));
    for (int i = 0; i < 20; ++i) {
        const CString name = u"item " + CString(std::u16string(1, static_cast<char16_t>(u'a' + i)));
        b.SetTableItem(name, int32_t{seed * 100 + i}, i % 2 == 0, ext);
    }
    b.SetTableListItem(u"list", u"v", {u"one value", u"two values"}, false, ext);
    b.BeginTable(u"inner");
    b.SetTableItem(u"s", u"inner string value", true, ext);
    CAttributeBuilder copy(b);  // goes on alone
    copy.EndTable();
    copy.SetTableItem(u"only in the copy", 1.5, false, ext);
    b.End(w.built);

    CAttributeVisitor v;
    v.Init(w.built);
    v.SeekToTableFullPath(w.built.children[0].name + u".inner");
    DataBinExtention got;
    v.GetTableItem(u"s", w.found, got);
    v.SeekToParent();
    v.AddSubNodeToCurrent(w.built.children[0].children[0]);
    v.DelSubNodeFromCurrent(u"item c");
    w.items = v.GetSubItemsCount();

    CAttributeBuilder::SaveAttributeToBuffer(w.block, w.built);
    DataAttribute back;
    CAttributeBuilder::ReadAttributeFromBuffer(w.block, back);
    EXPECT_TRUE(back == w.built);

    CAttributeBuilder::SimpleBuildingAttribute(
        w.simple, {{u"A.b", u"1"}, {u"A.C.d", u"2"}, {u"E.f", CString(u"seed") + u"x"}}, seed % 2 == 0);

    // Narrow text decodes in the calling thread's code set.
    Bytes narrow;
    DataAttribute one;
    CAttributeBuilder::SaveAttributeToBuffer(narrow, one);
    const Bytes field = {0, 6, 0, 0, 0, 'n', 'a', 'r', 'r', 'w', 0};
    narrow.erase(narrow.begin() + 16, narrow.begin() + 23);
    narrow.insert(narrow.begin() + 16, field.begin(), field.end());
    DataAttribute n;
    CAttributeBuilder::ReadAttributeFromBuffer(narrow, n);
    w.narrow = n.name;
    return w;
}

TEST(Threads, SeparateTreesOnSeparateThreadsDoNotInterfere) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    std::vector<Work> expected;
    for (int t = 0; t < kThreads; ++t) expected.push_back(DoWork(t));

    std::atomic<int> mismatches{0};
    std::vector<std::set<std::string>> guids(kThreads);
    const ThreadCodeSets codeSets;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Half the threads read narrow text in another code set.
            if (t % 2) codeSets.UseOther();
            for (int r = 0; r < kRounds; ++r) {
                const Work w = DoWork(t);
                const Work& e = expected[static_cast<size_t>(t)];
                if (!(WithoutGuids(w.built) == WithoutGuids(e.built)) ||
                    !(WithoutGuids(w.simple) == WithoutGuids(e.simple)) || !(w.found == e.found) ||
                    w.items != e.items || w.block.size() != e.block.size() || !(w.narrow == e.narrow))
                    ++mismatches;
                GUID g;
                CreateNewGuid(g);
                guids[static_cast<size_t>(t)].insert(std::string(reinterpret_cast<const char*>(&g), sizeof g));
            }
            ThreadCodeSets::UseDefault();
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
    std::set<std::string> all;
    for (const auto& s : guids) all.insert(s.begin(), s.end());
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kRounds)) << "GUIDs repeated across threads";
    EXPECT_TRUE(expected[0].found == CString(u"inner string value"));
    EXPECT_TRUE(expected[0].narrow == CString(u"wrran"));
}

}  // namespace
