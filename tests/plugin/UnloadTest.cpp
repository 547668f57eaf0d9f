#include "PluginHarness.h"

#include <cstdint>
#include <filesystem>
#include <thread>

namespace plugintest {
namespace {

using Bytes = std::vector<unsigned char>;
using SaveFn = bool (*)(Bytes&, const DataAttribute&);

// The module's own SaveAttributeToBuffer, not the one this program links.
constexpr const char* kSaveSymbol =
    "_ZN18Mira3DAppAttribute17CAttributeBuilder21SaveAttributeToBufferERSt6vectorIhSaIhEERKN6Mira3D4DATA13DataAttribute"
    "E";

// A host retires its services once it has unloaded a module. Saves leave
// nothing behind that keeps the module mapped, so loading it again starts
// afresh: an end request before any start reaches no retired service.
TEST(ModuleLife, UnloadedAfterSavesAndLoadedAgainAfresh) {
    const std::string path = testing::TempDir() + "mira3d_unload_" + std::to_string(getpid()) +
                             std::filesystem::path(MIRA3D_MODULE_PATH).extension().string();
    std::filesystem::copy_file(MIRA3D_MODULE_PATH, path, std::filesystem::copy_options::overwrite_existing);
    simhost::SimHost host;
    simhost::SimMessageService retired(host.journal, host.dataLibrary);
    HostServiceTable table = host.table;
    table.messageService = &retired;
    {
        simhost::LoadedModule module(path);
        ASSERT_TRUE(module.Entry()) << module.error();
        ASSERT_TRUE(module.Call(kEntryStart, &table));
        const auto save = reinterpret_cast<SaveFn>(reinterpret_cast<uintptr_t>(module.Symbol(kSaveSymbol)));
        ASSERT_NE(save, nullptr);
        const DataAttribute tree = Root({Table("T", {Int("N", 5), String("S", "text")})});
        Bytes here;
        EXPECT_TRUE(save(here, tree));
        Bytes there;
        std::thread([&] { EXPECT_TRUE(save(there, tree)); }).join();
        EXPECT_EQ(here, there);
        EXPECT_EQ(here, Block(tree));
        ASSERT_TRUE(module.Call(kEntryEnd, nullptr));
    }
    EXPECT_FALSE(simhost::LoadedModule::IsLoaded(path)) << "the module stays mapped";
    ASSERT_EQ(retired.events.size(), 2u);

    {
        simhost::LoadedModule again(path);
        ASSERT_TRUE(again.Entry()) << again.error();
        EXPECT_TRUE(again.Call(kEntryEnd, nullptr));
    }
    EXPECT_EQ(retired.events.size(), 2u) << "an end request reached the service of the first load";
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace
}  // namespace plugintest
