/*
 * Builds small model trees in the simulated host, sends the plugin the group-names message with a
 * map, and checks how the plugin fills it. The plugin searches the tree for a node or record whose
 * last dot-separated segment is 管线, then files the names of the records below it under their own
 * last segments. Group delivers the message, and Lines turns the resulting map into text that a
 * test can compare in one step. SetUp has to start the module first, because a message reaches
 * nobody until a listener is registered.
 */
#include "FailsAndKeeps.h"
#include "PluginHarness.h"

#include <tuple>

namespace plugintest {
namespace {

using simhost::SimModelNode;

// Takes UTF-8 text and nests through subRecords, so one expression can describe a record with
// several levels below it.
HostModelRecord Record(const char* name, std::vector<HostModelRecord> subRecords = {}) {
    return HostModelRecord{simhost::Wide(name), std::move(subRecords)};
}

class GroupNamesTest : public PluginTest {
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }

    // A missing listener fails the test here and then reads as false, so a test that expects false
    // cannot pass merely because nobody answered.
    bool Group(NameGroupMap& map) {
        const std::optional<bool> answer = Deliver(kMsgGroupPipelineNames, &map);
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(false);
    }
    // The grouped members as "key: m1, m2" lines, in map order.
    static std::vector<std::string> Lines(const NameGroupMap& map) {
        std::vector<std::string> lines;
        for (const auto& [key, group] : map) {
            std::string line = simhost::Utf8(key) + ":";
            // The space goes before each member, so an empty member still shows: a key with no
            // members prints "other:", while an empty key with one empty member prints ": ".
            for (const CString& member : group.members) line += " " + simhost::Utf8(member);
            lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(GroupNamesTest, RecordsOfThePipelineNodeAreGroupedByLastSegment) {
    SimModelNode& root = host.data.SetRoot(u"Model.管线");
    // P.给水_1 and Q.给水_1 meet under 给水_1: the part before the dot is dropped for the key, but the
    // _1 stays. Members keep their full names, in record order.
    root.records = {Record("P.给水_1"), Record("Q.给水_1"), Record("P.排水")};
    NameGroupMap map;
    EXPECT_TRUE(Group(map));
    // Ordinal key order: 排 (U+6392) before 给 (U+7ED9).
    EXPECT_EQ(Lines(map), (std::vector<std::string>{"排水: P.排水", "给水_1: P.给水_1 Q.给水_1"}));
    for (const auto& [key, group] : map) {
        // An entry that the plugin creates takes its key as name and has the flag set; entries
        // already in the map are left with theirs, as a later test shows.
        EXPECT_EQ(group.name, key);
        EXPECT_TRUE(group.flag);
    }
}

TEST_F(GroupNamesTest, EmptyRecordNameGivesTheEmptyKey) {
    host.data.SetRoot(u"管线").records = {Record("")};
    NameGroupMap map;
    EXPECT_TRUE(Group(map));
    EXPECT_EQ(Lines(map), std::vector<std::string>{": "});  // one empty member
    ASSERT_EQ(map.at(CString()).members.size(), 1u);
}

TEST_F(GroupNamesTest, ExistingEntriesOnlyGainMembersAndRepeatsAppendAgain) {
    host.data.SetRoot(u"管线").records = {Record("P.给水_1")};
    NameGroupMap map;
    // Name and flag differ from what a new entry would get ("给水_1" and true), so overwriting
    // either of them would show.
    map[u"给水_1"] = NameGroup{u"orig", {u"old"}, false};
    map[u"other"] = NameGroup{u"other", {}, false};
    EXPECT_TRUE(Group(map));
    // The second call finds the same record and adds it again: members are not checked for
    // duplicates.
    EXPECT_TRUE(Group(map));
    EXPECT_EQ(Lines(map), (std::vector<std::string>{"other:", "给水_1: old P.给水_1 P.给水_1"}));
    EXPECT_EQ(map.at(u"给水_1").name, CString(u"orig"));
    EXPECT_FALSE(map.at(u"给水_1").flag);
}

TEST_F(GroupNamesTest, FoundListWithoutRecordsAnswersTrueAndChangesNothing) {
    // The record list exists but is empty, which counts as found. A pipeline node with
    // hasRecordList = false answers false instead.
    host.data.SetRoot(u"管线");
    NameGroupMap map;
    EXPECT_TRUE(Group(map));
    EXPECT_TRUE(map.empty());
}

// Where the pipeline may lie: the root has depth 1; records and child nodes
// are one deeper than their node, sub-records one deeper than their record.
TEST_F(GroupNamesTest, SearchReachesDepthThreeButNotFour) {
    const struct {
        const char* what;
        void (*build)(SimModelNode& root);
        bool found;
        std::vector<std::string> lines;
    } cases[] = {
        {"node at depth 3",
         [](SimModelNode& root) { root.AddChild(u"a").AddChild(u"X.管线").records = {Record("m.k")}; },
         true,
         {"k: m.k"}},
        {"node at depth 4",
         [](SimModelNode& root) { root.AddChild(u"a").AddChild(u"b").AddChild(u"管线").records = {Record("m.k")}; },
         false,
         {}},
        {"record at depth 3, its sub-records at depth 4 grouped",
         [](SimModelNode& root) {
             // The depth limit applies to the search for the pipeline, not to what is grouped: a
             // is at depth 2, X.管线 at 3, and s.1 and s.2 are still taken at 4.
             root.AddChild(u"a").records = {Record("X.管线", {Record("s.1"), Record("s.2")})};
         },
         true,
         {"1: s.1", "2: s.2"}},
        {"sub-record at depth 3",
         [](SimModelNode& root) { root.records = {Record("r", {Record("Y.管线", {Record("z")})})}; },
         true,
         {"z: z"}},
        {"record at depth 4",
         [](SimModelNode& root) { root.AddChild(u"a").AddChild(u"b").records = {Record("管线", {Record("z")})}; },
         false,
         {}},
        {"sub-record at depth 4",
         [](SimModelNode& root) { root.records = {Record("r", {Record("s", {Record("管线", {Record("z")})})})}; },
         false,
         {}},
    };
    for (const auto& c : cases) {
        // Cases that expect no match follow cases that have one, so SetRoot must replace the whole
        // previous tree.
        c.build(host.data.SetRoot(u"Model"));
        host.journal.clear();
        NameGroupMap map;
        EXPECT_EQ(Group(map), c.found) << c.what;
        EXPECT_EQ(Lines(map), c.lines) << c.what;
    }
}

TEST_F(GroupNamesTest, NodeAtDepthFourIsNeverAskedItsName) {
    // Depths are Model 1, a 2, b 3 and 管线 4, so the journal may hold three name queries and the
    // search must stop before the fourth.
    host.data.SetRoot(u"Model").AddChild(u"a").AddChild(u"b").AddChild(u"管线");
    NameGroupMap map;
    EXPECT_FALSE(Group(map));
    EXPECT_EQ(JournalOf("ModelNode.GetName"),
              (std::vector<std::string>{"ModelNode.GetName \"Model\"", "ModelNode.GetName \"a\"",
                                        "ModelNode.GetName \"b\""}));
}

TEST_F(GroupNamesTest, FirstMatchInSearchOrderWins) {
    const struct {
        const char* what;
        void (*build)(SimModelNode& root);
        std::vector<std::string> lines;
    } cases[] = {
        {"the node's own name before its records",
         [](SimModelNode& root) {
             // Root and record both match. Had the record won, its sub-record would give "z: z";
             // the root wins, so the record itself becomes the member.
             root.name = u"A.管线";
             root.records = {Record("P.管线", {Record("z")})};
         },
         {"管线: P.管线"}},
        {"records before child nodes",
         [](SimModelNode& root) {
             root.AddChild(u"管线").records = {Record("n.1")};
             root.records = {Record("R.管线", {Record("r.1")})};
         },
         {"1: r.1"}},
        {"a record's sub-records before the next record",
         [](SimModelNode& root) {
             // The match at depth 3 beats the one at depth 2, which rules out a search level by
             // level.
             root.records = {Record("a", {Record("x.管线", {Record("deep")})}), Record("管线", {Record("next")})};
         },
         {"deep: deep"}},
        {"the first of two pipeline nodes",
         [](SimModelNode& root) {
             root.AddChild(u"one.管线").records = {Record("first")};
             root.AddChild(u"two.管线").records = {Record("second")};
         },
         {"first: first"}},
        {"a node's subtree before its next sibling",
         [](SimModelNode& root) {
             // Here too the deeper node comes first: a is finished, including its child, before
             // its sibling is looked at.
             root.AddChild(u"a").AddChild(u"管线").records = {Record("inner")};
             root.AddChild(u"管线").records = {Record("sibling")};
         },
         {"inner: inner"}},
    };
    for (const auto& c : cases) {
        c.build(host.data.SetRoot(u"Model"));
        NameGroupMap map;
        EXPECT_TRUE(Group(map)) << c.what;
        EXPECT_EQ(Lines(map), c.lines) << c.what;
    }
}

TEST_F(GroupNamesTest, LastSegmentMustBeExactlyThePipelineWord) {
    // A suffix counts as part of the segment, even _1, and in 管线.A the last segment is A. The
    // record r cannot match either, so the answer depends on the root's name alone.
    for (const char* name : {"管线X", "M.管线s", "M.管线_1", "管线.A"}) {
        host.data.SetRoot(simhost::Wide(name)).records = {Record("r")};
        NameGroupMap map;
        EXPECT_FALSE(Group(map)) << name;
    }
    // The trailing dot in "M.管线." leaves an empty last segment, which is dropped, so 管线 is the one
    // compared.
    for (const char* name : {"管线", "M.管线", "M.管线."}) {
        host.data.SetRoot(simhost::Wide(name)).records = {Record("r")};
        NameGroupMap map;
        EXPECT_TRUE(Group(map)) << name;
    }
}

TEST_F(GroupNamesTest, MissingPiecesAnswerFalseAndLeaveTheMapAlone) {
    NameGroupMap map;
    map[u"k"] = NameGroup{u"k", {u"m"}, true};
    // The lambda holds the map by reference and copies all fields of its entries, so snapshots
    // taken before and after a call can be compared by value.
    const testutil::Observed entries{[&] {
        std::vector<std::tuple<CString, CString, std::vector<CString>, bool>> out;
        for (const auto& [key, group] : map) out.emplace_back(key, group.name, group.members, group.flag);
        return out;
    }};
    const auto group = [&] { return Group(map); };

    // No root.
    EXPECT_TRUE(testutil::FailsAndKeeps(group, entries));
    // No pipeline anywhere.
    host.data.SetRoot(u"Model").AddChild(u"a").records = {Record("b")};
    EXPECT_TRUE(testutil::FailsAndKeeps(group, entries));
    // The pipeline node has no record list.
    host.data.SetRoot(u"管线").hasRecordList = false;
    EXPECT_TRUE(testutil::FailsAndKeeps(group, entries));
    // No data service.
    HostServiceTable table = host.table;
    // The module is started again with a changed copy of the table. The listener from SetUp still
    // answers, and the tree set below would match, so the false answer can come only from the
    // missing service.
    table.dataService = nullptr;
    ASSERT_TRUE(Entry(kEntryStart, &table));
    host.data.SetRoot(u"管线").records = {Record("r")};
    EXPECT_TRUE(testutil::FailsAndKeeps(group, entries));
}

TEST_F(GroupNamesTest, NodeWithoutRecordListIsSearchedThroughItsChildren) {
    SimModelNode& root = host.data.SetRoot(u"Model");
    // Without a record list an ordinary node is no dead end: the search goes on to its children.
    // Only the matching node itself must have the list.
    root.hasRecordList = false;
    root.AddChild(u"管线").records = {Record("r")};
    NameGroupMap map;
    EXPECT_TRUE(Group(map));
    EXPECT_EQ(Lines(map), std::vector<std::string>{"r: r"});
}

}  // namespace
}  // namespace plugintest
