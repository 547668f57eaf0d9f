// Host messages with random ids, names, topics and scenarios (objects whose
// attribute blocks are built trees or raw fuzz bytes, model trees of records)
// through the simulated host into the loaded module. The module must answer
// every message without crashing, keep what the caller's list and map held,
// answer true to messages it does not handle, and release every quick editor
// it opened.

#include "FuzzSupport.h"

#include "simhost/ModuleLoader.h"
#include "simhost/SimHost.h"

#include <Mira3DAppAttribute/CAttributeBuilder.h>
#include <Mira3DAppAttribute/HostApplication.h>
#include <Mira3DAppAttribute/HostData.h>

#include <optional>
#include <vector>

namespace {

using fuzz::Input;
using Mira3D::DATA::DataAttribute;
using Mira3DAppAttribute::CAttributeBuilder;

// The static local is built on the first call only, so one loaded module serves all inputs of the
// process. What an input leaves behind in the module would reach the next one, hence the start and
// end calls around each run.
const simhost::LoadedModule& Module() {
    static simhost::LoadedModule module(MIRA3D_MODULE_PATH);
    FUZZ_CHECK(module.Entry() != nullptr);
    return module;
}

// Names that the handlers test for, and some that they must not match.
CString ObjectName(Input& in) {
    static const char16_t* const pool[] = {u"管线",       u"管线_1", u"DN100管线", u"三维块标注", u"三维块标注_A",
                                           u"管",         u"三维块", u"other",     u"",           u"管线.A_B",
                                           u"A_B.管线_2", u"_管线",  u"管线__"};
    // About one name in four is free-form. An exhausted input also lands here, since its zeros
    // make Pick return 0, and gives the empty name.
    if (in.Pick(4) == 0) return in.Name() + in.Text();
    return CString(pool[in.Pick(std::size(pool))]);
}

// Two of the three arms build a tree that must save; the third returns before that check, as raw
// bytes need not form a block.
std::vector<unsigned char> TreeBlock(Input& in) {
    DataAttribute tree;
    switch (in.Pick(3)) {
        case 0: {
            std::vector<std::pair<CString, CString>> pairs;
            for (size_t n = 1 + in.Pick(6); n > 0; --n) {
                CString path = in.Name();
                // Joins up to four names with dots. Pool names may be empty or hold dots
                // themselves, so "A." followed by "B" gives "A..B", a path with an empty part.
                for (size_t d = in.Pick(4); d > 0; --d) {
                    path += u'.';
                    path += in.Name();
                }
                pairs.emplace_back(path, in.Text());
            }
            CAttributeBuilder::SimpleBuildingAttribute(tree, pairs, in.Bool());
            break;
        }
        case 1: {
            // Every item kind, at any depth, with children where items have none.
            DataAttribute* at = &tree;
            for (size_t n = in.Pick(12); n > 0; --n) {
                DataAttribute node;
                // Type 1, or 1000 to 1011: bytes 5 and 14 give 5 % 3 = 2, then 1000 + 14 % 12 =
                // 1002.
                node.type = in.Pick(3) == 0 ? 1 : 1000 + static_cast<int32_t>(in.Pick(12));
                node.name = in.Name();
                node.stringValue = in.Text();
                node.intValue = static_cast<int32_t>(in.U32());
                node.doubleValue = static_cast<double>(in.U32()) / 3;
                at->children.push_back(node);
                // Descends into the stored copy, not the local node. The pointer stays valid
                // because only the current node's list grows; once left, a parent's list is never
                // extended again.
                if (in.Bool()) at = &at->children.back();
            }
            break;
        }
        default:
            return in.Bytes(512);  // raw, hostile
    }
    std::vector<unsigned char> block;
    FUZZ_CHECK(CAttributeBuilder::SaveAttributeToBuffer(block, tree));
    return block;
}

// At most three records on each of the four levels (depth 0 to 3), so no more than 3 + 9 + 27 + 81
// = 120 per model node.
void AddRecords(Input& in, std::vector<HostModelRecord>& records, int depth) {
    for (size_t n = in.Pick(4); n > 0; --n) {
        HostModelRecord r;
        r.name = ObjectName(in);
        if (depth < 3 && in.Bool()) AddRecords(in, r.subRecords, depth + 1);
        records.push_back(std::move(r));
    }
}

void AddModel(Input& in, simhost::SimModelNode& node, int depth) {
    // Drawn apart from the records, so the flag may be off while records exist, or on with none.
    node.hasRecordList = in.Pick(4) != 0;
    AddRecords(in, node.records, 0);
    if (depth < 3)
        for (size_t n = in.Pick(3); n > 0; --n) AddModel(in, node.AddChild(ObjectName(in)), depth + 1);
}

GUID Topic(Input& in) {
    if (in.Pick(4) != 0) return kStringQueryTopic;
    GUID g{};
    g.Data1 = in.U32();
    return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const simhost::LoadedModule& module = Module();
    simhost::SimHost host;
    host.view.viewWindow = static_cast<int>(in.Pick(3));
    if (in.Pick(5) == 0) host.dataLibrary.createMode = simhost::SimDataLibrary::CreateMode::Decline;

    for (size_t n = in.Pick(4); n > 0; --n) {
        const CString name = ObjectName(in);
        // Objects are added before the start call, so the module meets them already in place.
        HostObject& object = host.data.AddObject(name, TreeBlock(in), in.Bool() ? u"PipeAttribute" : in.Name());
        // The order matters: front() is reached only when the extensions were not just cleared.
        if (in.Pick(6) == 0)
            object.extensions.clear();  // no extension at all
        else if (in.Pick(6) == 0)
            object.extensions.front().binBlocks.clear();  // no byte block
    }
    if (in.Pick(4) != 0) AddModel(in, host.data.SetRoot(ObjectName(in)), 0);

    FUZZ_CHECK(module.Call(kEntryStart, &host.table));
    for (size_t n = 1 + in.Pick(6); n > 0; --n) {
        HostMessage message;
        message.topic = Topic(in);
        message.text = ObjectName(in);
        static const uint32_t ids[] = {kMsgShowObjectAttributes, kMsgCollectStringAttributes, kMsgGroupPipelineNames,
                                       kMsgQuickEditorFilled, 0};
        uint32_t id = ids[in.Pick(std::size(ids))];
        // The random id may equal a handled one, so `ours` is worked out from the final id, not
        // from the slot picked.
        if (id == 0) id = in.U32();
        message.id = id;

        CString name = ObjectName(in);
        // Fresh containers for each message, each with one entry that must survive, whether or not
        // the message points at them.
        std::vector<CString> list = {CString(u"kept")};
        NameGroupMap groups;
        groups[u"kept"].members = {CString(u"kept member")};
        const bool ours =
            id == kMsgShowObjectAttributes || id == kMsgCollectStringAttributes || id == kMsgGroupPipelineNames;
        if (id == kMsgShowObjectAttributes) message.data = &name;
        if (id == kMsgCollectStringAttributes) message.data = &list;
        if (id == kMsgGroupPipelineNames) message.data = &groups;

        const std::optional<bool> answer = host.messages.Deliver(message);
        // Must come before the answer is dereferenced below. For the three handled ids either
        // answer is accepted.
        FUZZ_CHECK(answer.has_value());
        if (!ours) FUZZ_CHECK(*answer);
        FUZZ_CHECK(!list.empty() && list.front() == CString(u"kept"));
        FUZZ_CHECK(groups.count(u"kept") == 1);
        // Checked after each message, so a leaked editor is tied to the message that opened it.
        FUZZ_CHECK(host.dataLibrary.OpenEditors() == 0);
    }
    FUZZ_CHECK(module.Call(kEntryEnd, nullptr));
    // The host is a local and dies on return while the module stays loaded, so nothing may remain
    // active past the end call.
    FUZZ_CHECK(host.messages.active.empty());
    return 0;
}
