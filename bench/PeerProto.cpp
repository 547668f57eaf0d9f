// Protocol Buffers: the tree into a message and bytes (save), bytes into a
// message and the tree (read). Every message lives on an arena of its own.

#include "BenchFrame.h"
#include "peer_tree.pb.h"

#include <google/protobuf/arena.h>

namespace bench {

namespace {

using google::protobuf::Arena;

// As a caller that cares for speed sets them: blocks from 64 KiB up to
// 8 MiB, not the default 256 B up to 8 KiB, so a 100 MB message is some
// twenty allocations, not twelve thousand (all below the heap's fixed mmap
// threshold, see main).
Arena MakeArena() {
    google::protobuf::ArenaOptions options;
    options.start_block_size = size_t{64} << 10;
    options.max_block_size = size_t{8} << 20;
    return Arena(options);
}

void Set(std::string* field, std::string_view bytes) { field->assign(bytes.data(), bytes.size()); }

void ToProto(const DataBinExtention& ext, pb::Extension& out) {
    out.set_guid_lo(GuidHalf(ext.guid, 0));
    out.set_guid_hi(GuidHalf(ext.guid, 8));
    Set(out.mutable_display_name(), Units(ext.displayName));
    Set(out.mutable_name(), Units(ext.name));
    out.set_ext_type(ext.extType);
    for (const auto& b : ext.binBlocks) out.add_bin_blocks(reinterpret_cast<const char*>(b.data()), b.size());
    for (const auto& s : ext.subExtensions) ToProto(s, *out.add_sub_extensions());
}

void ToProto(const DataAttribute& n, pb::Node& out) {
    out.set_guid_lo(GuidHalf(n.guid, 0));
    out.set_guid_hi(GuidHalf(n.guid, 8));
    Set(out.mutable_name(), Units(n.name));
    out.set_type(n.type);
    out.set_flag(n.flag);
    out.set_byte_value(n.byteValue);
    out.set_bool_value(n.boolValue);
    out.set_uint_value(n.uintValue);
    out.set_ulong_value(n.ulongValue);
    out.set_int_value(n.intValue);
    out.set_double_value(n.doubleValue);
    Set(out.mutable_string_value(), Units(n.stringValue));
    out.set_float_value(n.floatValue);
    out.set_int64_value(n.int64Value);
    out.set_guid_value_lo(GuidHalf(n.guidValue, 0));
    out.set_guid_value_hi(GuidHalf(n.guidValue, 8));
    if (!IsEmpty(n.extension)) ToProto(n.extension, *out.mutable_extension());
    out.mutable_children()->Reserve(static_cast<int>(n.children.size()));
    for (const auto& c : n.children) ToProto(c, *out.add_children());
}

void SetUnits(CString& s, const std::string& bytes) { bench::SetUnits(s, bytes.data(), bytes.size()); }

void FromProto(const pb::Extension& m, DataBinExtention& ext) {
    ext.guid = GuidFromHalves(m.guid_lo(), m.guid_hi());
    SetUnits(ext.displayName, m.display_name());
    SetUnits(ext.name, m.name());
    ext.extType = m.ext_type();
    ext.binBlocks.resize(static_cast<size_t>(m.bin_blocks_size()));
    for (int i = 0; i < m.bin_blocks_size(); ++i)
        ext.binBlocks[static_cast<size_t>(i)].assign(m.bin_blocks(i).begin(), m.bin_blocks(i).end());
    ext.subExtensions.resize(static_cast<size_t>(m.sub_extensions_size()));
    for (int i = 0; i < m.sub_extensions_size(); ++i)
        FromProto(m.sub_extensions(i), ext.subExtensions[static_cast<size_t>(i)]);
}

void FromProto(const pb::Node& m, DataAttribute& n) {
    n.guid = GuidFromHalves(m.guid_lo(), m.guid_hi());
    SetUnits(n.name, m.name());
    n.type = m.type();
    n.flag = m.flag();
    n.byteValue = static_cast<uint8_t>(m.byte_value());
    n.boolValue = m.bool_value();
    n.uintValue = m.uint_value();
    n.ulongValue = m.ulong_value();
    n.intValue = m.int_value();
    n.doubleValue = m.double_value();
    SetUnits(n.stringValue, m.string_value());
    n.floatValue = m.float_value();
    n.int64Value = m.int64_value();
    n.guidValue = GuidFromHalves(m.guid_value_lo(), m.guid_value_hi());
    if (m.has_extension()) FromProto(m.extension(), n.extension);
    n.children.resize(static_cast<size_t>(m.children_size()));
    for (int i = 0; i < m.children_size(); ++i) FromProto(m.children(i), n.children[static_cast<size_t>(i)]);
}

// A message and the arena it lives on, made fresh.
struct Message {
    Arena arena = MakeArena();
    pb::Node* node = Arena::CreateMessage<pb::Node>(&arena);
};

const std::string& Bytes(ShapeData& d) {
    return Kept<std::string>(d, "proto.bytes", [&] {
        Message m;
        ToProto(d.tree, *m.node);
        auto out = std::make_shared<std::string>();
        m.node->SerializeToString(out.get());
        return out;
    });
}

// Tree in: the message made from the tree, then its bytes.
void Save(benchmark::State& state, ShapeData& d) {
    std::string out;
    out.reserve(Bytes(d).size());
    for (auto _ : state) {
        Message m;
        ToProto(d.tree, *m.node);
        m.node->SerializeToString(&out);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, d, Bytes(d).size());
}

// The message's own step: bytes from a message made beforehand.
void Serialize(benchmark::State& state, ShapeData& d) {
    const Message& m = Kept<Message>(d, "proto.message", [&] {
        auto m = std::make_shared<Message>();
        ToProto(d.tree, *m->node);
        return m;
    });
    std::string out;
    m.node->SerializeToString(&out);
    for (auto _ : state) {
        m.node->SerializeToString(&out);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, d, Bytes(d).size());
}

// Tree out: the message parsed, then the tree made from it.
void Read(benchmark::State& state, ShapeData& d) {
    const std::string& bytes = Bytes(d);
    TimeMaking<DataAttribute>(state, d, bytes.size(), [&](DataAttribute& node, size_t) {
        Message m;
        benchmark::DoNotOptimize(m.node->ParseFromString(bytes));
        FromProto(*m.node, node);
    });
}

// The message's own step: bytes into a message, on an arena made beforehand.
void Parse(benchmark::State& state, ShapeData& d) {
    const std::string& bytes = Bytes(d);
    TimeMaking<Message>(state, d, bytes.size(),
                        [&](Message& m, size_t) { benchmark::DoNotOptimize(m.node->ParseFromString(bytes)); });
}

bool GivesTreeBack(ShapeData& d) {
    Message m;
    if (!m.node->ParseFromString(Bytes(d))) return false;
    DataAttribute back;
    FromProto(*m.node, back);
    return back == d.tree;
}

}  // namespace

Peer ProtoPeer() {
    return {"proto",
            GivesTreeBack,
            {{"proto_save", Save, true},
             {"proto_serialize", Serialize, true},
             {"proto_read", Read, true},
             {"proto_parse", Parse, true}}};
}

}  // namespace bench
