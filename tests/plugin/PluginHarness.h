/*
 * Gives each test one simulated host and one freshly loaded module, with short calls to drive
 * them. A test builds an attribute tree with the node helpers, turns it into stored bytes with
 * Block, puts those into the host, calls Start and then sends messages with Show or Collect. The
 * outcome is read from the answer, the host's journal and its editors.
 */
#pragma once

#include <Mira3DAppAttribute/CAttributeBuilder.h>
#include <Mira3DAppAttribute/DataAttribute.h>
#include <Mira3DAppAttribute/HostApplication.h>
#include <Mira3DAppAttribute/HostData.h>

#include "simhost/ModuleLoader.h"
#include "simhost/SimHost.h"
#include "simhost/SimText.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plugintest {

using Mira3D::DATA::DataAttribute;

// A private copy of the built module, so that every test starts with the
// module's state as loading leaves it, whatever another test left mapped.
class FreshModule {
public:
    FreshModule() : path_(CopyPath()) {
        std::filesystem::copy_file(MIRA3D_MODULE_PATH, path_, std::filesystem::copy_options::overwrite_existing);
        module_ = std::make_unique<simhost::LoadedModule>(path_);
    }
    ~FreshModule() {
        // The module is unloaded first, because some platforms refuse to delete a library file
        // that is still loaded. The error_code overload keeps a failed removal from throwing out
        // of the destructor.
        module_.reset();
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

    const simhost::LoadedModule& operator*() const { return *module_; }
    const simhost::LoadedModule* operator->() const { return module_.get(); }

private:
    static std::string CopyPath() {
        // The process id tells apart test programs running at the same time, the counter the
        // copies within one program. Loading a path that is still mapped could give back the old
        // module with its state.
        static std::atomic<int> counter{0};
        return testing::TempDir() + "mira3d_module_" + std::to_string(getpid()) + "_" + std::to_string(counter++) +
               ".so";
    }

    std::string path_;
    std::unique_ptr<simhost::LoadedModule> module_;
};

// Tree pieces, made field by field so that any shape can be stored.
inline DataAttribute Node(int32_t type, const char* name, std::vector<DataAttribute> children = {}) {
    DataAttribute node;
    node.type = type;
    node.name = simhost::Wide(name);
    node.children = std::move(children);
    return node;
}
inline DataAttribute Root(std::vector<DataAttribute> children = {}) {
    return Node(Mira3D::DATA::kNodeRoot, "", std::move(children));
}
inline DataAttribute Table(const char* name, std::vector<DataAttribute> children = {}) {
    return Node(Mira3D::DATA::kNodeTable, name, std::move(children));
}
inline DataAttribute String(const char* name, const char* value, std::vector<DataAttribute> children = {}) {
    DataAttribute node = Node(Mira3D::DATA::kItemString, name, std::move(children));
    node.stringValue = simhost::Wide(value);
    return node;
}
inline DataAttribute Int(const char* name, int32_t value, std::vector<DataAttribute> children = {}) {
    DataAttribute node = Node(Mira3D::DATA::kItemInt, name, std::move(children));
    node.intValue = value;
    return node;
}

inline std::vector<unsigned char> Block(const DataAttribute& root) {
    std::vector<unsigned char> block;
    // A failed save is recorded but does not stop the test; the caller then gets whatever the save
    // left in the block.
    EXPECT_TRUE(Mira3DAppAttribute::CAttributeBuilder::SaveAttributeToBuffer(block, root));
    return block;
}

// The simulated host with a freshly loaded module.
class PluginTest : public testing::Test {
protected:
    bool Entry(int32_t code, void* data) { return module->Call(code, data); }
    bool Start() { return Entry(kEntryStart, &host.table); }

    // Delivers a message to the registered listener; the answer, or nullopt
    // when no listener is registered.
    std::optional<bool> Deliver(uint32_t id, void* data, const CString& text = {},
                                const GUID& topic = kStringQueryTopic) {
        HostMessage message;
        message.id = id;
        message.data = data;
        message.text = text;
        message.topic = topic;
        return host.messages.Deliver(message);
    }
    bool Show(const char* name) {
        // The message carries only the address of this text, so it must stay alive until Deliver
        // has returned.
        CString text = simhost::Wide(name);
        const std::optional<bool> answer = Deliver(kMsgShowObjectAttributes, &text);
        // No answer is not the same as the answer false. This check keeps a test that expects
        // false from passing just because nobody was asked.
        EXPECT_TRUE(answer.has_value()) << "no listener registered";
        return answer.value_or(false);
    }
    bool Collect(const char* name, std::vector<CString>& list) {
        // Here data points to the list and the name travels as the message text, whereas Show
        // passes the name itself through data.
        const std::optional<bool> answer = Deliver(kMsgCollectStringAttributes, &list, simhost::Wide(name));
        EXPECT_TRUE(answer.has_value()) << "no listener registered";
        return answer.value_or(false);
    }

    // The journal lines that start with prefix, in order.
    std::vector<std::string> JournalOf(const std::string& prefix) const {
        std::vector<std::string> lines;
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a prefix test.
        for (const std::string& line : host.journal)
            if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        return lines;
    }
    // Position of the first journal line starting with prefix, or -1.
    long JournalIndex(const std::string& prefix) const {
        for (size_t i = 0; i < host.journal.size(); ++i)
            if (host.journal[i].rfind(prefix, 0) == 0) return static_cast<long>(i);
        return -1;
    }

    const simhost::SimQuickEditor& OnlyEditor() const {
        // This check does not end the test, so with several editors the first one is still
        // returned.
        EXPECT_EQ(host.dataLibrary.editors.size(), 1u);
        return *host.dataLibrary.editors.at(0);
    }

    // Members are destroyed in reverse order, so the module is unloaded while the host whose table
    // Start gave it still exists. Keep host before module.
    simhost::SimHost host;
    FreshModule module;
};

// The calls of an editor after the opening sequence.
inline std::vector<std::string> CallsAfterOpening(const simhost::SimQuickEditor& editor) {
    const std::vector<std::string> opening = {"Open(true, true)", "AddRootGroup(\"\", \"管线属性\")",
                                              "SelectGroup(\"管线属性\", false)"};
    EXPECT_GE(editor.calls.size(), opening.size());
    // With fewer than three calls begin() + 3 would lie past the end, so the failed check above is
    // followed by an empty list. Of five calls, the last two are returned.
    if (editor.calls.size() < opening.size()) return {};
    EXPECT_EQ(std::vector<std::string>(editor.calls.begin(), editor.calls.begin() + 3), opening);
    return {editor.calls.begin() + 3, editor.calls.end()};
}

}  // namespace plugintest
