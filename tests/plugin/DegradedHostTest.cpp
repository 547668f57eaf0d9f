// A host process that provides neither the data library function nor the
// window system: the module must go on without an editor or a window.
#include "PluginHarness.h"

#include <Mira3DAppAttribute/HostPlatform.h>

#include <dlfcn.h>

namespace plugintest {
namespace {

class DegradedHostTest : public PluginTest {
protected:
    void SetUp() override {
        for (const char* name : {kDataLibraryFunctionName, "GetCursorPos", "WindowFromPoint", "SetActiveWindow"})
            ASSERT_EQ(dlsym(RTLD_DEFAULT, name), nullptr) << name << " is present in this process";
        ASSERT_TRUE(Start());
        host.windows.AddWindow(1, 0, 0, 100, 100);
        host.windows.cursor = POINT{5, 5};
        host.view.viewWindow = 1;
        host.data.AddObject(u"M.管线.1", Block(Root({String("s", "v")})));
    }
};

TEST_F(DegradedHostTest, ShowLooksTheObjectUpButOpensNothing) {
    EXPECT_TRUE(Show("M.管线.1"));
    EXPECT_EQ(host.data.lookups.size(), 1u);
    EXPECT_TRUE(host.dataLibrary.editors.empty());
    EXPECT_TRUE(host.messages.sent.empty());
    // No cursor to ask: the view stays inactive.
    EXPECT_EQ(JournalIndex("Window."), -1);
    EXPECT_EQ(host.windows.activeWindow, 0);
}

TEST_F(DegradedHostTest, CollectAppendsNothing) {
    std::vector<CString> list = {u"x"};
    EXPECT_TRUE(Collect("M.管线.1", list));
    EXPECT_EQ(list, std::vector<CString>{u"x"});
}

TEST_F(DegradedHostTest, GroupingNeedsNoneOfThem) {
    host.data.SetRoot(u"管线").records = {HostModelRecord{u"P.排水", {}}};
    NameGroupMap map;
    EXPECT_EQ(Deliver(kMsgGroupPipelineNames, &map), true);
    EXPECT_EQ(map.size(), 1u);
}

}  // namespace
}  // namespace plugintest
