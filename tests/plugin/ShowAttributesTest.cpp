/*
 * Sends the plugin the message to show an object's attributes and checks what it does to the
 * simulated host. The plugin tests the object's name, looks the object up, decodes the first block
 * of its first extension, opens a quick editor, writes the attribute tree into it, sends a message
 * with the editor's handle and releases the editor; last, it may activate the view window. The
 * answer is true in each test here, even when a step fails, so the tests judge by the recorded
 * editor calls, lookups, sent messages and journal order. Services are taken from the table passed
 * at start, so a test removes one by starting the module again with a changed copy.
 */
#include "PluginHarness.h"

namespace plugintest {
namespace {

using simhost::EditorFailure;
using simhost::SimDataLibrary;

class ShowAttributesTest : public PluginTest {
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }

    // Adds the object and shows it; the module's answer.
    bool ShowTree(const DataAttribute& root, const char* name = "Model.管线.DN100") {
        // Saving the tree to a block makes the module decode it as it would stored data. The
        // default name holds 管线 after its first character, so it passes the name test.
        host.data.AddObject(simhost::Wide(name), Block(root));
        return Show(name);
    }
};

TEST_F(ShowAttributesTest, RootOnlyTreeOpensEditorAndStillSendsTheMessage) {
    // The root itself writes nothing: after the three opening calls, which CallsAfterOpening
    // checks and cuts off, the list is empty.
    EXPECT_TRUE(ShowTree(Root()));
    const simhost::SimQuickEditor& editor = OnlyEditor();
    EXPECT_TRUE(CallsAfterOpening(editor).empty());
    EXPECT_EQ(editor.releases, 1);

    ASSERT_EQ(host.messages.sent.size(), 1u);
    const simhost::SentMessage& sent = host.messages.sent[0];
    EXPECT_EQ(sent.id, kMsgQuickEditorFilled);
    EXPECT_EQ(sent.topic, kPipeAttributeTopic);
    EXPECT_EQ(sent.codes, std::vector<uint32_t>{0x60000001});
    EXPECT_EQ(sent.mask, 0xAFFFFFFFu);
    // data points to the handle that Open gave, and the editor is released
    // only after the host had it.
    ASSERT_TRUE(sent.handle.has_value());
    EXPECT_EQ(*sent.handle, editor.handleValue);
    // JournalIndex gives -1 for a line that is not there, so this order means something only
    // together with the check above that one message was sent.
    EXPECT_LT(JournalIndex("MessageService.Send"), JournalIndex("DataLibrary.Release"));
}

TEST_F(ShowAttributesTest, TableWithStringItemWritesGroupThenEntry) {
    EXPECT_TRUE(ShowTree(Root({Table("A", {String("B", "x")})})));
    // Before adding a group the module asks for the current one and selects it again. The new
    // group is added by its relative name ".A" but selected by its full path, 管线属性 + .A; items
    // then use relative names such as ".B".
    const std::vector<std::string> expected = {
        "GetCurrentGroup() = \"管线属性\"",   "SelectGroup(\"管线属性\", false)", "AddGroup(\".A\", \"\", true)",
        "SelectGroup(\"管线属性.A\", false)", "SetString(\".B\", \"x\", true)",
    };
    EXPECT_EQ(CallsAfterOpening(OnlyEditor()), expected);
    EXPECT_EQ(host.messages.sent.size(), 1u);
    EXPECT_EQ(OnlyEditor().PrintTree(), "group 管线属性\n  group 管线属性.A\n    string .B = \"x\"\n");
}

TEST_F(ShowAttributesTest, EveryItemKindGoesToItsSetter) {
    // The setter is a generic parameter because each kind keeps its value in a different field of
    // the node.
    const auto item = [](int32_t type, const char* name, auto set) {
        DataAttribute node = Node(type, name);
        set(node);
        return node;
    };
    namespace K = Mira3D::DATA;
    // All sixteen bytes differ, so a swapped or lost byte would change the printed text. The
    // numbers below work the same way: 4000000000 does not fit a signed 32-bit integer,
    // -9000000000 does not fit 32 bits at all, and 2.5 and 0.25 are exact in binary.
    GUID guid{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    const DataAttribute root = Root({
        item(K::kItemByte, "b", [](DataAttribute& n) { n.byteValue = 200; }),
        item(K::kItemBool, "t", [](DataAttribute& n) { n.boolValue = true; }),
        item(K::kItemUInt, "u", [](DataAttribute& n) { n.uintValue = 4000000000u; }),
        item(K::kItemULong, "ul", [](DataAttribute& n) { n.ulongValue = 7; }),
        item(K::kItemInt, "i", [](DataAttribute& n) { n.intValue = -3; }),
        item(K::kItemDouble, "d", [](DataAttribute& n) { n.doubleValue = 2.5; }),
        item(K::kItemString, "s", [](DataAttribute& n) { n.stringValue = u"DN100"; }),
        item(K::kItemFloat, "f", [](DataAttribute& n) { n.floatValue = 0.25f; }),
        item(K::kItemInt64, "l", [](DataAttribute& n) { n.int64Value = -9000000000; }),
        item(K::kItemGuid, "g", [&](DataAttribute& n) { n.guidValue = guid; }),
        // The block does not carry binaryValue: the setter sees it empty.
        item(K::kItemBinary, "bin",
             [](DataAttribute& n) {
                 n.binaryValue = {1, 2, 3};
             }),
    });
    EXPECT_TRUE(ShowTree(root));
    const std::vector<std::string> expected = {
        "SetByte(\".b\", 200)",
        "SetBool(\".t\", true)",
        "SetUInt(\".u\", 4000000000)",
        "SetULong(\".ul\", 7)",
        "SetInt(\".i\", -3)",
        "SetDouble(\".d\", 2.5, 3)",
        "SetString(\".s\", \"DN100\", true)",
        "SetFloat(\".f\", 0.25, 3)",
        "SetInt64(\".l\", -9000000000)",
        "SetGuid(\".g\", {01020304-0506-0708-090A-0B0C0D0E0F10})",
        "SetBinary(\".bin\", \"\")",
    };
    EXPECT_EQ(CallsAfterOpening(OnlyEditor()), expected);
}

TEST_F(ShowAttributesTest, FailingSetterSkipsOnlyItsSubtree) {
    // The failure is tied to one call with one name, so other setters, and SetInt under another
    // name, still succeed.
    host.dataLibrary.editorFailures = {EditorFailure{"SetInt", ".n"}};
    // An item can have children of its own. Once SetInt for n fails, hidden is not tried, but the
    // sibling after is written.
    EXPECT_TRUE(ShowTree(Root({Int("n", 1, {String("hidden", "h")}), String("after", "a")})));
    const std::vector<std::string> expected = {
        "SetInt(\".n\", 1) -> false",
        "SetString(\".after\", \"a\", true)",
    };
    EXPECT_EQ(CallsAfterOpening(OnlyEditor()), expected);
    // The transfer as a whole succeeded.
    EXPECT_EQ(host.messages.sent.size(), 1u);
}

TEST_F(ShowAttributesTest, FailingGroupStepSkipsTheTableButNotItsSiblings) {
    // The two steps fail at different points: AddGroup fails before the group exists, SelectGroup
    // once it has been added. The names differ because the first call takes the relative name and
    // the second the full path.
    const EditorFailure failures[] = {{"AddGroup", ".A"}, {"SelectGroup", "管线属性.A"}};
    for (const EditorFailure& failure : failures) {
        SCOPED_TRACE(failure.operation);
        host.dataLibrary.editorFailures = {failure};
        // OnlyEditor expects exactly one editor, and the count of sent messages is 1 per round, so
        // both lists must be emptied for the second failure.
        host.dataLibrary.editors.clear();
        host.messages.sent.clear();
        EXPECT_TRUE(ShowTree(Root({Table("A", {String("x", "1")}), Table("C", {String("y", "2")})})));
        const simhost::SimQuickEditor& editor = OnlyEditor();
        // As A was not selected, 管线属性 is still the current group and C lands directly below it.
        EXPECT_EQ(editor.FindGroup("管线属性.C") != nullptr, true);
        EXPECT_TRUE(std::none_of(editor.calls.begin(), editor.calls.end(),
                                 [](const std::string& call) { return call.rfind("SetString(\".x\"", 0) == 0; }));
        EXPECT_EQ(editor.calls.back(), "SetString(\".y\", \"2\", true)");
        EXPECT_EQ(host.messages.sent.size(), 1u);
    }
}

TEST_F(ShowAttributesTest, KindsWithoutSetterWriteNothingButTheirChildren) {
    // Types 2 and 999 have no setter. They leave no call of their own, yet their children are
    // written to the group that is current at that point.
    EXPECT_TRUE(ShowTree(Root({Node(2, "two", {String("in2", "a")}), Node(999, "odd", {String("in999", "b")})})));
    const std::vector<std::string> expected = {
        "SetString(\".in2\", \"a\", true)",
        "SetString(\".in999\", \"b\", true)",
    };
    EXPECT_EQ(CallsAfterOpening(OnlyEditor()), expected);
}

TEST_F(ShowAttributesTest, NextTableStartsFromTheGroupLastSelected) {
    // Nothing selects the parent again once a table is done.
    EXPECT_TRUE(ShowTree(Root({Table("A", {Table("A1")}), Table("B", {String("s", "v")})})));
    const simhost::SimQuickEditor& editor = OnlyEditor();
    ASSERT_NE(editor.FindGroup("管线属性.A.A1.B"), nullptr);
    EXPECT_EQ(editor.FindGroup("管线属性.B"), nullptr);
    EXPECT_EQ(editor.current, "管线属性.A.A1.B");
}

TEST_F(ShowAttributesTest, FailedOpeningSequenceReleasesTheEditorAndSendsNothing) {
    // These are the three opening steps in order. No argument is given for the first two;
    // SelectGroup names the root group.
    const EditorFailure failures[] = {
        {"Open", std::nullopt}, {"AddRootGroup", std::nullopt}, {"SelectGroup", "管线属性"}};
    for (const EditorFailure& failure : failures) {
        SCOPED_TRACE(failure.operation);
        host.dataLibrary.editors.clear();
        host.dataLibrary.editorFailures = {failure};
        EXPECT_TRUE(ShowTree(Root({String("s", "v")})));
        const simhost::SimQuickEditor& editor = OnlyEditor();
        // The editor was created before the step failed, so it must be released once even when
        // Open itself was refused.
        EXPECT_EQ(editor.releases, 1);
        // The failed call is the last one recorded: no later opening step and no item is tried.
        // The simulated editor marks such a call with " -> false".
        EXPECT_EQ(editor.calls.back().find(" -> false") != std::string::npos, true) << editor.calls.back();
        // Unlike a failing setter, which still lets the message go out, a failed opening
        // suppresses it.
        EXPECT_TRUE(host.messages.sent.empty());
    }
}

TEST_F(ShowAttributesTest, EditorThatTheHostDoesNotGiveStopsTheShow) {
    // Declining leaves the slot as it was: its random bytes must not be taken
    // for an editor. Throwing must not escape the module.
    for (const SimDataLibrary::CreateMode mode :
         {SimDataLibrary::CreateMode::Decline, SimDataLibrary::CreateMode::Throw}) {
        // In both modes the module has no editor in hand, so it may neither send the message nor
        // release anything; unknownReleases would count a release of something the host did not
        // create.
        host.dataLibrary.createMode = mode;
        EXPECT_TRUE(ShowTree(Root({String("s", "v")})));
        EXPECT_TRUE(host.dataLibrary.editors.empty());
        EXPECT_TRUE(host.messages.sent.empty());
        EXPECT_EQ(host.dataLibrary.unknownReleases, 0);
    }
}

TEST_F(ShowAttributesTest, ThrowingReleaseIsSwallowed) {
    host.dataLibrary.throwOnRelease = true;
    EXPECT_TRUE(ShowTree(Root({String("s", "v")})));
    // The release is counted although it throws, and it is not tried a second time. The message
    // had already gone out by then.
    EXPECT_EQ(OnlyEditor().releases, 1);
    EXPECT_EQ(host.messages.sent.size(), 1u);
}

TEST_F(ShowAttributesTest, ObjectWithoutADecodableFirstBlockMakesNoEditor) {
    const struct {
        const char* what;
        std::vector<ZephModel3DView::DataBinExtention> extensions;
    } cases[] = {
        {"no extensions", {}},
        {"first extension without blocks", {ZephModel3DView::DataBinExtention()}},
        {"first block does not decode",
         [] {
             ZephModel3DView::DataBinExtention ext;
             ext.name = u"PipeAttribute";
             ext.binBlocks.push_back({1, 2, 3, 4, 5, 6, 7, 8});
             return std::vector<ZephModel3DView::DataBinExtention>{ext};
         }()},
    };
    for (const auto& c : cases) {
        // The same object gets a new extension list in each case, so just the stored data varies,
        // not the name or the lookup.
        host.data.objects[u"M.管线.1"].extensions = c.extensions;
        EXPECT_TRUE(Show("M.管线.1")) << c.what;
        // One lookup proves that the name was accepted and that the show stopped at the data. The
        // list is cleared so that the next case counts from zero.
        EXPECT_EQ(host.data.lookups.size(), 1u) << c.what;
        host.data.lookups.clear();
    }
    // Neither list is emptied inside the loop, so these two checks cover all the cases.
    EXPECT_TRUE(host.dataLibrary.editors.empty());
    EXPECT_TRUE(host.messages.sent.empty());
}

TEST_F(ShowAttributesTest, FirstExtensionNameIsNotLookedAt) {
    // The last argument names the extension. The block is decoded by its position as the first
    // one, whatever that name is.
    host.data.AddObject(u"M.管线.1", Block(Root({String("s", "v")})), u"SomethingElse");
    EXPECT_TRUE(Show("M.管线.1"));
    EXPECT_EQ(host.messages.sent.size(), 1u);
}

TEST_F(ShowAttributesTest, WithoutMessageServiceNothingIsOpened) {
    HostServiceTable table = host.table;
    // Working on a copy keeps host.table complete; the second start then hands the module a table
    // without this service.
    table.messageService = nullptr;
    ASSERT_TRUE(Entry(kEntryStart, &table));
    host.data.AddObject(u"M.管线.1", Block(Root({String("s", "v")})));
    // Still registered from SetUp with the host's service.
    EXPECT_TRUE(Show("M.管线.1"));
    // The lookup still takes place, but no editor is created: without the service the message
    // about the filled editor could not be sent.
    EXPECT_EQ(host.data.lookups.size(), 1u);
    EXPECT_TRUE(host.dataLibrary.editors.empty());
}

TEST_F(ShowAttributesTest, WithoutDataServiceNothingIsLookedUp) {
    HostServiceTable table = host.table;
    table.dataService = nullptr;
    ASSERT_TRUE(Entry(kEntryStart, &table));
    host.data.AddObject(u"M.管线.1", Block(Root()));
    // The answer stays true although nothing could be looked up, so the sender cannot tell this
    // case from a successful show.
    EXPECT_TRUE(Show("M.管线.1"));
    EXPECT_TRUE(host.data.lookups.empty());
}

// Which names are looked up and shown, by the word and stem tests.
TEST_F(ShowAttributesTest, NameRules) {
    // A name passes if 管线 first occurs after index 0, or if its last segment, cut at '_', is
    // exactly 三维块标注. M.三维块标注_12 gives the segment 三维块标注_12 and the stem 三维块标注, so it passes;
    // M.三维块标注X_1 gives 三维块标注X and fails; M.三维块标注_12.x has x as its last segment and fails.
    const struct {
        const char* name;
        bool shown;
    } cases[] = {
        {"Model.管线.DN100", true},
        {"x管线", true},
        {"管线.Tag", false},        // the word at index 0 only
        {"管线X.管线.Tag", false},  // first occurrence at 0, even if it recurs
        {"M.三维块标注_12", true},
        {"M.三维块标注", true},
        {"三维块标注_7", true},   // the stem test has no position rule
        {"M.三维块标注.", true},  // an empty last segment is dropped
        {"M.三维块标注X_1", false},
        {"M._三维块标注", false},  // '_' at 0 does not cut
        {"M.三维块标注_12.x", false},
        {"", false},
        {"Other", false},
    };
    for (const auto& c : cases) {
        host.data.lookups.clear();
        host.messages.sent.clear();
        // The object is stored even for names that must be refused, so a missing lookup is due to
        // the name and not to a missing object.
        host.data.AddObject(simhost::Wide(c.name), Block(Root()));
        EXPECT_TRUE(Show(c.name)) << c.name;
        // This has to be an ASSERT, since lookups[0] is read next when the name is shown.
        ASSERT_EQ(host.data.lookups.size(), c.shown ? 1u : 0u) << c.name;
        if (c.shown) {
            EXPECT_EQ(host.data.lookups[0].name, simhost::Wide(c.name));
            EXPECT_TRUE(host.data.lookups[0].second.IsEmpty());
        }
        EXPECT_EQ(host.messages.sent.size(), c.shown ? 1u : 0u) << c.name;
    }
}

TEST_F(ShowAttributesTest, UnknownObjectIsNotShown) {
    EXPECT_TRUE(Show("M.管线.missing"));
    // The name passes, so the host is asked once; as it has no such object, no editor is created.
    EXPECT_EQ(host.data.lookups.size(), 1u);
    EXPECT_TRUE(host.dataLibrary.editors.empty());
}

// The view window becomes active only when the cursor is over the view
// itself; a child of it, another window or none leaves it as it was.
TEST_F(ShowAttributesTest, ViewUnderCursorIsActivated) {
    // Window 2 lies inside window 1 and is its child, window 3 stands apart. The point 15,15 is
    // thus within both 1 and 2, and the child is the one under the cursor.
    host.windows.AddWindow(1, 0, 0, 100, 100);
    host.windows.AddWindow(2, 10, 10, 20, 20, 1);
    host.windows.AddWindow(3, 200, 0, 300, 100);
    const struct {
        const char* what;
        std::optional<POINT> cursor;
        int view;
        bool viewService;
        int activated;
    } cases[] = {
        {"over the view", POINT{50, 50}, 1, true, 1},
        {"over a child of the view", POINT{15, 15}, 1, true, 0},
        {"over another window", POINT{250, 50}, 1, true, 0},
        {"over no window, no view", POINT{500, 500}, 0, true, 0},
        {"no cursor", std::nullopt, 1, true, 0},
        {"no view service", POINT{50, 50}, 1, false, 0},
    };
    for (const auto& c : cases) {
        HostServiceTable table = host.table;
        if (!c.viewService) table.viewService = nullptr;
        ASSERT_TRUE(Entry(kEntryStart, &table));
        host.windows.cursor = c.cursor;
        // Window 3 starts as the active one, so a case without activation can be told from one
        // that activates window 1. An expected value of 0 means that no activation takes place.
        host.windows.activeWindow = 3;
        host.windows.activations.clear();
        host.view.viewWindow = c.view;
        // Activation follows every show message, whatever the name.
        EXPECT_TRUE(Show("Other")) << c.what;
        // In the case with no view and no window under the cursor both are absent, and that must
        // not pass for a match.
        EXPECT_EQ(host.windows.activations, c.activated ? std::vector<int>{c.activated} : std::vector<int>{}) << c.what;
        EXPECT_EQ(host.windows.activeWindow, c.activated ? c.activated : 3) << c.what;
    }
}

TEST_F(ShowAttributesTest, ActivationComesAfterTheShow) {
    host.windows.AddWindow(1, 0, 0, 100, 100);
    host.windows.cursor = POINT{5, 5};
    host.view.viewWindow = 1;
    EXPECT_TRUE(ShowTree(Root()));
    // The cursor is read after the editor is released, so the choice of window reflects where the
    // cursor is once the show is done.
    EXPECT_LT(JournalIndex("DataLibrary.Release"), JournalIndex("Window.GetCursorPos"));
    EXPECT_EQ(host.windows.activeWindow, 1);
}

TEST_F(ShowAttributesTest, EveryEditorIsReleasedOnce) {
    host.data.AddObject(u"M.管线.1", Block(Root({Table("A")})));
    // Showing the same object again creates a new editor, and each of the three is released once
    // and has its own message.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Show("M.管线.1"));
    ASSERT_EQ(host.dataLibrary.editors.size(), 3u);
    for (const auto& editor : host.dataLibrary.editors) EXPECT_EQ(editor->releases, 1);
    EXPECT_EQ(host.messages.sent.size(), 3u);
}

}  // namespace
}  // namespace plugintest
