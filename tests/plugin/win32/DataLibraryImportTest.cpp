// The data library in a host that never loads it itself: REDIVEZU.dll comes
// into the process as the module's import, and the quick editor is reached
// through it.
#include "../PluginHarness.h"

#include <Mira3DAppAttribute/HostPlatform.h>

#include "simhost/win32/ImportTable.h"

namespace plugintest {
namespace {

TEST_F(PluginTest, DataLibraryIsTheModulesImportNotTheHosts) {
    // This host program imports no REDIVEZU.dll of its own and loads none
    // (simhost/win32/PlatformHooks.cpp only points it at the host).
    EXPECT_TRUE(simhost::ImportSlots(GetModuleHandleW(nullptr), "REDIVEZU.dll", kDataLibraryFunctionName).empty());

    const auto loaded = static_cast<HMODULE>(module->Handle());
    ASSERT_NE(loaded, nullptr) << module->error();
    const std::vector<ULONG_PTR*> slots = simhost::ImportSlots(loaded, "REDIVEZU.dll", kDataLibraryFunctionName);
    ASSERT_EQ(slots.size(), 1u) << "the module does not import the data library's function";
    const HMODULE library = GetModuleHandleW(L"REDIVEZU.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(*slots[0], reinterpret_cast<ULONG_PTR>(GetProcAddress(library, kDataLibraryFunctionName)));

    ASSERT_TRUE(Start());
    host.data.AddObject(simhost::Wide("Model.管线.DN100"), Block(Root({Table("A", {String("B", "x")})})));
    EXPECT_TRUE(Show("Model.管线.DN100"));
    EXPECT_EQ(OnlyEditor().PrintTree(), "group 管线属性\n  group 管线属性.A\n    string .B = \"x\"\n");
    EXPECT_EQ(OnlyEditor().releases, 1);
}

}  // namespace
}  // namespace plugintest
