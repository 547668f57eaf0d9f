/*
 * Sends the module's collect message through the simulated host and checks which strings reach the
 * caller's list. A typical test stores an encoded attribute tree on a host object, collects by the
 * object's name and compares the list. The answer is true in all these cases, even when nothing is
 * appended, so the list and the host's records of lookups, editors and messages are what show how
 * far the module got.
 */
#include "PluginHarness.h"

namespace plugintest {
namespace {

using simhost::EditorFailure;

class CollectStringsTest : public PluginTest {
protected:
    // A fatal failure here makes the test framework skip the test body, so the tests can count on
    // a started module.
    void SetUp() override { ASSERT_TRUE(Start()); }

    // A root with the string item a = 1, then a table holding b = 2.
    static DataAttribute TwoStrings() { return Root({String("a", "1"), Table("T", {String("b", "2")})}); }
};

TEST_F(CollectStringsTest, AppendsNameValuePairsInPreOrderAfterWhatTheListHeld) {
    DataAttribute root = TwoStrings();
    // Neither other kinds nor a string item's value list are listed; a string
    // item's children are.
    root.children.push_back(Int("n", 5));
    DataAttribute listed;
    // The item gets both a value, 3, and a value list, L1 and L2, to show that the first is
    // collected and the second is not.
    ASSERT_TRUE(Mira3DAppAttribute::CAttributeBuilder::BuildTableItemNode(
        listed, u"c", CString(u"3"), std::vector<CString>{u"L1", u"L2"}, false, {}));
    listed.children.push_back(String("d", "4"));
    root.children.push_back(listed);
    host.data.AddObject(u"M.管线.1", Block(root));

    std::vector<CString> list = {u"x"};
    EXPECT_TRUE(Collect("M.管线.1", list));
    // x was there before. The root gives a and 1, the table T adds nothing of its own but its
    // child gives b and 2, the integer n is skipped, and c and 3 come before the child's d and 4.
    EXPECT_EQ(list, (std::vector<CString>{u"x", u"a", u"1", u"b", u"2", u"c", u"3", u"d", u"4"}));
}

TEST_F(CollectStringsTest, OpensAndReleasesAnEditorButWritesAndSendsNothing) {
    host.data.AddObject(u"M.管线.1", Block(TwoStrings()));
    std::vector<CString> list;
    EXPECT_TRUE(Collect("M.管线.1", list));
    // The tree is read through one editor: no call follows those that open it, and a single
    // release gives it back to the host.
    const simhost::SimQuickEditor& editor = OnlyEditor();
    EXPECT_TRUE(CallsAfterOpening(editor).empty());
    EXPECT_EQ(editor.releases, 1);
    EXPECT_TRUE(host.messages.sent.empty());
}

// The list is neither cleared nor freed of duplicates, so a caller who wants the strings of one
// object must pass an empty list.
TEST_F(CollectStringsTest, RepeatedCallsAppendAgain) {
    host.data.AddObject(u"M.管线.1", Block(TwoStrings()));
    std::vector<CString> list;
    EXPECT_TRUE(Collect("M.管线.1", list));
    EXPECT_TRUE(Collect("M.管线.1", list));
    EXPECT_EQ(list, (std::vector<CString>{u"a", u"1", u"b", u"2", u"a", u"1", u"b", u"2"}));
}

// Which names are looked up: the word test for both words, no stem test.
TEST_F(CollectStringsTest, NameRules) {
    const struct {
        const char* name;
        bool collected;
    } cases[] = {
        {"M.三维块标注X_1", true},  // ignored by the show message, accepted here
        {"M.三维块标注_12", true}, {"x三维块标注", true}, {"Model.管线.DN100", true},
        {"三维块标注_7", false},  // the word at index 0
        {"管线.Tag", false},       {"Other", false},      {"", false},
    };
    for (const auto& c : cases) {
        // The host lives through all rows, so the lookups of the previous name have to go before
        // they are counted.
        host.data.lookups.clear();
        host.data.AddObject(simhost::Wide(c.name), Block(TwoStrings()));
        std::vector<CString> list;
        EXPECT_TRUE(Collect(c.name, list)) << c.name;
        // An accepted name costs one lookup and yields four strings: a, 1, b, 2. A refused one
        // does not reach the data service, although an object of that name was added.
        EXPECT_EQ(host.data.lookups.size(), c.collected ? 1u : 0u) << c.name;
        EXPECT_EQ(list.size(), c.collected ? 4u : 0u) << c.name;
    }
}

TEST_F(CollectStringsTest, OnlyAFirstExtensionNamedPipeAttributeIsRead) {
    // A different name, a different letter case and a trailing space: the comparison is exact.
    const char* names[] = {"Other", "pipeattribute", "PipeAttribute "};
    for (const char* extensionName : names) {
        host.data.AddObject(u"M.管线.1", Block(TwoStrings()), simhost::Wide(extensionName));
        std::vector<CString> list = {u"x"};
        EXPECT_TRUE(Collect("M.管线.1", list));
        EXPECT_EQ(list, std::vector<CString>{u"x"}) << extensionName;
    }
    // A second extension of that name does not count either.
    HostObject& object = host.data.AddObject(u"M.管线.1", Block(TwoStrings()), u"Other");
    // The copy carries the same good block under the right name, so its second position is all
    // that can rule it out.
    object.extensions.push_back(object.extensions.front());
    object.extensions.back().name = u"PipeAttribute";
    std::vector<CString> list;
    EXPECT_TRUE(Collect("M.管线.1", list));
    EXPECT_TRUE(list.empty());
    // The name is checked before an editor is asked for, so none was created by any of the calls
    // above.
    EXPECT_TRUE(host.dataLibrary.editors.empty());

    // The show message reads the same object regardless of the name.
    EXPECT_TRUE(Show("M.管线.1"));
    EXPECT_EQ(host.messages.sent.size(), 1u);
}

TEST_F(CollectStringsTest, NothingIsAppendedUnlessTheEditorOpens) {
    host.data.AddObject(u"M.管线.1", Block(TwoStrings()));
    // Each row stops the opening at another stage, from creating the editor to selecting its
    // group.
    const struct {
        const char* what;
        std::vector<EditorFailure> failures;
        simhost::SimDataLibrary::CreateMode mode;
    } cases[] = {
        {"Open fails", {{"Open", std::nullopt}}, simhost::SimDataLibrary::CreateMode::Create},
        {"AddRootGroup fails", {{"AddRootGroup", std::nullopt}}, simhost::SimDataLibrary::CreateMode::Create},
        {"SelectGroup fails", {{"SelectGroup", std::nullopt}}, simhost::SimDataLibrary::CreateMode::Create},
        {"editor declined", {}, simhost::SimDataLibrary::CreateMode::Decline},
        {"editor creation throws", {}, simhost::SimDataLibrary::CreateMode::Throw},
    };
    for (const auto& c : cases) {
        host.dataLibrary.editorFailures = c.failures;
        host.dataLibrary.createMode = c.mode;
        std::vector<CString> list = {u"x"};
        // Even an exception thrown while the editor is created is absorbed: the answer is still
        // true and the list keeps its x.
        EXPECT_TRUE(Collect("M.管线.1", list)) << c.what;
        EXPECT_EQ(list, std::vector<CString>{u"x"}) << c.what;
    }
    // Editors that were created before a later call failed must have been released as well.
    EXPECT_EQ(host.dataLibrary.OpenEditors(), 0);
}

TEST_F(CollectStringsTest, MissingPiecesStopTheCollection) {
    // Each copy of the service table lacks a single service, so a row shows what that one absence
    // does. Collecting stops without the message service too, although it sends no message.
    HostServiceTable noMessages = host.table;
    noMessages.messageService = nullptr;
    HostServiceTable noData = host.table;
    noData.dataService = nullptr;

    ZephModel3DView::DataBinExtention empty;
    empty.name = u"PipeAttribute";
    // Copied from empty to keep the expected name, so that the undecodable block is what stops the
    // collection.
    ZephModel3DView::DataBinExtention garbage = empty;
    garbage.binBlocks.push_back({0xFF, 0xFF, 0xFF, 0xFF, 0xFF});

    const struct {
        const char* what;
        const HostServiceTable* table;
        std::optional<std::vector<ZephModel3DView::DataBinExtention>> extensions;  // nullopt: good tree
    } cases[] = {
        {"no message service", &noMessages, std::nullopt},
        {"no data service", &noData, std::nullopt},
        {"no extensions", &host.table, std::vector<ZephModel3DView::DataBinExtention>{}},
        {"no blocks", &host.table, std::vector<ZephModel3DView::DataBinExtention>{empty}},
        {"block does not decode", &host.table, std::vector<ZephModel3DView::DataBinExtention>{garbage}},
    };
    for (const auto& c : cases) {
        // A new start replaces the table that SetUp handed over.
        ASSERT_TRUE(Entry(kEntryStart, const_cast<HostServiceTable*>(c.table)));
        HostObject& object = host.data.AddObject(u"M.管线.1", Block(TwoStrings()));
        // Without a list of its own a row keeps the good tree, and the missing service alone must
        // stop it.
        if (c.extensions) object.extensions = *c.extensions;
        std::vector<CString> list;
        EXPECT_TRUE(Collect("M.管线.1", list)) << c.what;
        EXPECT_TRUE(list.empty()) << c.what;
    }
    EXPECT_TRUE(host.dataLibrary.editors.empty());
}

TEST_F(CollectStringsTest, UnknownObjectLeavesTheListAlone) {
    std::vector<CString> list = {u"x"};
    EXPECT_TRUE(Collect("M.管线.missing", list));
    // The lookup shows that the name was accepted and that it was the object that could not be
    // found.
    EXPECT_EQ(host.data.lookups.size(), 1u);
    EXPECT_EQ(list, std::vector<CString>{u"x"});
}

}  // namespace
}  // namespace plugintest
