// Benchmarks of the attribute tree library and of its peers on the same trees.
//
// Names are "<operation>/<shape>". Every benchmark reports bytes_per_second
// (of its own encoding) and nodes_per_second. `--smoke` (or MIRA3D_BENCH_SMOKE=1)
// makes every shape small and runs every benchmark once, so CI can keep them
// from rotting in seconds.

#include "Peers.h"
#include "TreeShapes.h"
#include "peer_tree.pb.h"

#include <Mira3DAppAttribute/CAttributeBuilder.h>
#include <Mira3DAppAttribute/CAttributeVisitor.h>
#include <Mira3DAppAttribute/CDataBlockExt.h>

#include <benchmark/benchmark.h>
#include <google/protobuf/arena.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::DataAttribute;
using bench::DataBinExtention;
using Mira3DAppAttribute::CAttributeBuilder;
using Mira3DAppAttribute::CAttributeVisitor;
using Mira3DAppAttribute::CDataBlockExt;

bool gSmoke = false;

struct Shape {
    std::string name;
    std::function<DataAttribute()> make;
};

// Everything a shape's benchmarks share, made on first use so that a filtered
// run builds only what it measures.
struct ShapeData {
    DataAttribute tree;
    size_t nodes = 0;
    std::vector<unsigned char> block;
    bench::pb::Node message;
    std::string protoBytes;
    msgpack::sbuffer packed;
    std::vector<bench::BuildStep> script;
    std::vector<std::pair<CString, CString>> pairs;
    std::vector<bench::Lookup> lookups;
};

std::vector<Shape> Shapes() {
    using namespace bench;
    if (gSmoke) {
        return {{"object", [] { return MakeObjectTree(); }},        {"wide", [] { return MakeWideTree(1000); }},
                {"deep", [] { return MakeDeepTree(4, 4); }},        {"mixed_1k", [] { return MakeMixedTree(1000); }},
                {"mixed_100k", [] { return MakeMixedTree(2000); }}, {"large", [] { return MakeMixedTree(5000); }}};
    }
    return {{"object", [] { return MakeObjectTree(); }},          {"wide", [] { return MakeWideTree(100000); }},
            {"deep", [] { return MakeDeepTree(8, 4); }},          {"mixed_1k", [] { return MakeMixedTree(1000); }},
            {"mixed_100k", [] { return MakeMixedTree(100000); }}, {"large", [] { return MakeMixedTree(1000000); }}};
}

std::map<std::string, std::unique_ptr<ShapeData>>& Cache() {
    static std::map<std::string, std::unique_ptr<ShapeData>> cache;
    return cache;
}

ShapeData& Data(const Shape& shape) {
    auto& slot = Cache()[shape.name];
    if (!slot) {
        slot = std::make_unique<ShapeData>();
        slot->tree = shape.make();
        slot->nodes = bench::CountNodes(slot->tree);
        CAttributeBuilder::SaveAttributeToBuffer(slot->block, slot->tree);
        bench::ToProto(slot->tree, slot->message);
        slot->message.SerializeToString(&slot->protoBytes);
        bench::PackTree(slot->packed, slot->tree);
    }
    return *slot;
}

// Only one shape's data at a time: the large one alone takes gigabytes.
void Release(const std::string& keep) {
    for (auto it = Cache().begin(); it != Cache().end();) it = it->first == keep ? std::next(it) : Cache().erase(it);
}

void Report(benchmark::State& state, const ShapeData& d, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["nodes_per_second"] =
        benchmark::Counter(static_cast<double>(d.nodes), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["nodes"] = static_cast<double>(d.nodes);
    state.counters["bytes"] = static_cast<double>(bytes);
}

void StripBinary(DataAttribute& n) {
    n.binaryValue.clear();
    for (auto& c : n.children) StripBinary(c);
}

// Every encoding must give the tree back, or its timings mean nothing.
bool Verify(const std::string& name, ShapeData& d) {
    DataAttribute expected = d.tree;
    StripBinary(expected);
    DataAttribute ours;
    const bool read = CAttributeBuilder::ReadAttributeFromBuffer(d.block, ours);
    bench::pb::Node message;
    const bool parsed = message.ParseFromString(d.protoBytes);
    std::string again;
    message.SerializeToString(&again);
    msgpack::object_handle handle = msgpack::unpack(d.packed.data(), d.packed.size());
    DataAttribute fromPack;
    const bool unpacked = bench::FromMsgpack(handle.get(), fromPack);
    StripBinary(fromPack);
    const bool ok = read && ours == expected && parsed && again == d.protoBytes && unpacked && fromPack == expected;
    if (!ok) std::fprintf(stderr, "verify %s: encodings do not give the tree back\n", name.c_str());
    return ok;
}

// ---- ours ------------------------------------------------------------------

void Save(benchmark::State& state, ShapeData& d) {
    std::vector<unsigned char> out;
    for (auto _ : state) {
        CAttributeBuilder::SaveAttributeToBuffer(out, d.tree);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, d, d.block.size());
}

// The record writer of the block stream, which SaveAttributeToBuffer skips.
void StreamWrite(benchmark::State& state, ShapeData& d) {
    for (auto _ : state) {
        CDataBlockExt stream;
        benchmark::DoNotOptimize(stream.WriteAttribute(d.tree));
        benchmark::ClobberMemory();
    }
    Report(state, d, d.block.size());
}

// Reads every byte that a writer of the tree must read (strings, attached
// records, blocks) and writes nothing: what walking the tree costs any encoder.
uint64_t Touch(const DataBinExtention& e) {
    uint64_t h = e.guid.Data1 + e.displayName.str().size() + e.name.str().size() + e.extType;
    for (char16_t c : e.displayName.str()) h += c;
    for (char16_t c : e.name.str()) h += c;
    for (const auto& b : e.binBlocks)
        for (unsigned char x : b) h += x;
    for (const auto& sub : e.subExtensions) h += Touch(sub);
    return h;
}

uint64_t Touch(const DataAttribute& n) {
    uint64_t h = n.guid.Data1 + static_cast<uint64_t>(n.type) + n.intValue + n.guidValue.Data1 +
                 static_cast<uint64_t>(n.int64Value);
    for (char16_t c : n.name.str()) h += c;
    for (char16_t c : n.stringValue.str()) h += c;
    h += Touch(n.extension);
    for (const auto& c : n.children) h += Touch(c);
    return h;
}

void Traverse(benchmark::State& state, ShapeData& d) {
    for (auto _ : state) benchmark::DoNotOptimize(Touch(d.tree));
    Report(state, d, d.block.size());
}

void Read(benchmark::State& state, ShapeData& d) {
    for (auto _ : state) {
        DataAttribute node;
        benchmark::DoNotOptimize(CAttributeBuilder::ReadAttributeFromBuffer(d.block, node));
        benchmark::ClobberMemory();
    }
    Report(state, d, d.block.size());
}

void Copy(benchmark::State& state, ShapeData& d) {
    for (auto _ : state) {
        DataAttribute copy(d.tree);
        benchmark::DoNotOptimize(copy.children.data());
    }
    Report(state, d, d.block.size());
}

void Build(benchmark::State& state, ShapeData& d) {
    if (d.script.empty()) d.script = bench::BuilderScript(d.tree);
    for (auto _ : state) {
        CAttributeBuilder b;
        b.Begin();
        for (const auto& s : d.script) {
            switch (s.op) {
                case bench::BuildStep::BeginTable:
                    b.BeginTable(s.name);
                    break;
                case bench::BuildStep::EndTable:
                    b.EndTable();
                    break;
                case bench::BuildStep::SetBool:
                    b.SetTableItem(s.name, s.truth, s.flag, s.ext);
                    break;
                case bench::BuildStep::SetInt:
                    b.SetTableItem(s.name, s.integer, s.flag, s.ext);
                    break;
                case bench::BuildStep::SetDouble:
                    b.SetTableItem(s.name, s.number, s.flag, s.ext);
                    break;
                case bench::BuildStep::SetString:
                    b.SetTableItem(s.name, s.text, s.flag, s.ext);
                    break;
                case bench::BuildStep::SetList:
                    b.SetTableListItem(s.name, s.text, s.list, s.flag, s.ext);
                    break;
            }
        }
        DataAttribute out;
        b.End(out);
        benchmark::DoNotOptimize(out.children.data());
    }
    Report(state, d, d.block.size());
}

void Simple(benchmark::State& state, ShapeData& d) {
    if (d.pairs.empty()) d.pairs = bench::PathValuePairs(d.tree);
    for (auto _ : state) {
        // The function takes its pairs by value; the caller's copy is not its cost.
        state.PauseTiming();
        auto pairs = d.pairs;
        state.ResumeTiming();
        DataAttribute root;
        CAttributeBuilder::SimpleBuildingAttribute(root, std::move(pairs), false);
        benchmark::DoNotOptimize(root.children.data());
    }
    Report(state, d, d.block.size());
}

void Lookups(benchmark::State& state, ShapeData& d) {
    if (d.lookups.empty()) d.lookups = bench::SampleLookups(d.tree, 1000);
    CAttributeVisitor visitor;
    visitor.Init(d.tree);
    size_t found = 0;
    for (auto _ : state) {
        for (const auto& l : d.lookups) {
            DataBinExtention ext;
            if (!visitor.SeekToTableFullPath(l.tablePath)) continue;
            switch (l.kind) {
                case Mira3D::DATA::kItemBool: {
                    bool v;
                    found += visitor.GetTableItem(l.item, v, ext);
                    break;
                }
                case Mira3D::DATA::kItemInt: {
                    int32_t v;
                    found += visitor.GetTableItem(l.item, v, ext);
                    break;
                }
                case Mira3D::DATA::kItemDouble: {
                    double v;
                    found += visitor.GetTableItem(l.item, v, ext);
                    break;
                }
                default: {
                    CString v;
                    found += visitor.GetTableItem(l.item, v, ext);
                    break;
                }
            }
        }
    }
    benchmark::DoNotOptimize(found);
    if (found != state.iterations() * d.lookups.size()) state.SkipWithError("a lookup failed");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * d.lookups.size()));
    state.counters["lookups"] = static_cast<double>(d.lookups.size());
    state.counters["nodes"] = static_cast<double>(d.nodes);
}

// ---- peers and the bound ---------------------------------------------------

void ProtoSerialize(benchmark::State& state, ShapeData& d) {
    std::string out;
    for (auto _ : state) {
        d.message.SerializeToString(&out);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, d, d.protoBytes.size());
}

void ProtoParse(benchmark::State& state, ShapeData& d) {
    for (auto _ : state) {
        bench::pb::Node message;
        benchmark::DoNotOptimize(message.ParseFromString(d.protoBytes));
        benchmark::ClobberMemory();
    }
    Report(state, d, d.protoBytes.size());
}

void ProtoParseArena(benchmark::State& state, ShapeData& d) {
    for (auto _ : state) {
        google::protobuf::Arena arena;
        auto* message = google::protobuf::Arena::CreateMessage<bench::pb::Node>(&arena);
        benchmark::DoNotOptimize(message->ParseFromString(d.protoBytes));
        benchmark::ClobberMemory();
    }
    Report(state, d, d.protoBytes.size());
}

// Tree to message: what protobuf costs a caller whose data lives in the tree.
void ProtoFromTree(benchmark::State& state, ShapeData& d) {
    for (auto _ : state) {
        bench::pb::Node message;
        bench::ToProto(d.tree, message);
        benchmark::DoNotOptimize(&message);
    }
    Report(state, d, d.protoBytes.size());
}

void MsgpackPack(benchmark::State& state, ShapeData& d) {
    msgpack::sbuffer out;
    for (auto _ : state) {
        out.clear();
        bench::PackTree(out, d.tree);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, d, d.packed.size());
}

void MsgpackUnpack(benchmark::State& state, ShapeData& d) {
    for (auto _ : state) {
        msgpack::object_handle handle = msgpack::unpack(d.packed.data(), d.packed.size());
        benchmark::DoNotOptimize(handle.get().via.array.ptr);
    }
    Report(state, d, d.packed.size());
}

void MsgpackRead(benchmark::State& state, ShapeData& d) {
    for (auto _ : state) {
        msgpack::object_handle handle = msgpack::unpack(d.packed.data(), d.packed.size());
        DataAttribute node;
        benchmark::DoNotOptimize(bench::FromMsgpack(handle.get(), node));
        benchmark::ClobberMemory();
    }
    Report(state, d, d.packed.size());
}

void Memcpy(benchmark::State& state, ShapeData& d) {
    std::vector<unsigned char> out(d.block.size(), 1);
    for (auto _ : state) {
        std::memcpy(out.data(), d.block.data(), d.block.size());
        benchmark::ClobberMemory();
    }
    Report(state, d, d.block.size());
}

using Body = void (*)(benchmark::State&, ShapeData&);

struct Operation {
    const char* name;
    Body body;
};

const Operation kOperations[] = {
    {"save", Save},
    {"stream_write", StreamWrite},
    {"traverse", Traverse},
    {"read", Read},
    {"copy", Copy},
    {"builder", Build},
    {"simple_build", Simple},
    {"lookup", Lookups},
    {"proto_serialize", ProtoSerialize},
    {"proto_parse", ProtoParse},
    {"proto_parse_arena", ProtoParseArena},
    {"proto_from_tree", ProtoFromTree},
    {"msgpack_pack", MsgpackPack},
    {"msgpack_unpack", MsgpackUnpack},
    {"msgpack_read", MsgpackRead},
    {"memcpy", Memcpy},
};

bool gVerified = true;

void RegisterAll() {
    for (const Shape& shape : Shapes()) {
        for (const Operation& op : kOperations) {
            // The builder scans a table's items for every item it sets, so a
            // table of 100 000 costs 5e9 name comparisons by design.
            if (!gSmoke && shape.name == "wide" && std::strcmp(op.name, "builder") == 0) continue;
            auto* b = benchmark::RegisterBenchmark((std::string(op.name) + "/" + shape.name).c_str(),
                                                   [shape, body = op.body](benchmark::State& state) {
                                                       Release(shape.name);
                                                       ShapeData& d = Data(shape);
                                                       static std::map<std::string, bool> checked;
                                                       if (!checked[shape.name]) {
                                                           checked[shape.name] = true;
                                                           gVerified = Verify(shape.name, d) && gVerified;
                                                       }
                                                       body(state, d);
                                                   });
            b->Unit(benchmark::kMicrosecond);
            if (gSmoke) b->Iterations(1);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* env = std::getenv("MIRA3D_BENCH_SMOKE");
    gSmoke = env && *env && std::strcmp(env, "0") != 0;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            gSmoke = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Cache().clear();
    return gVerified ? 0 : 1;
}
