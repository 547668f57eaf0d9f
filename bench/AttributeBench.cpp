// Benchmarks of the attribute tree library and of its peers on the same trees.
//
// Names are "<operation>/<shape>". Every benchmark reports bytes_per_second
// (of its own encoding) and nodes_per_second. `--smoke` (or MIRA3D_BENCH_SMOKE=1)
// makes every shape small and runs every benchmark once, so CI can keep them
// from rotting in seconds.
//
// A benchmark that makes a result (a tree, a message, an unpacked object)
// times the making only: the empty results are made and the made ones
// destroyed with the timer stopped, and `destroy` and `proto_destroy` time the
// destruction alone. Where one result is quick to make, several are made per
// iteration (the `trees` counter), so the stopping of the timer (~1 us) stays
// below 1 % of what is timed.

#include "Peers.h"
#include "TreeShapes.h"
#include "peer_lean.pb.h"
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
#include <optional>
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
    bool atScale = false;  // the biggest: only the operations marked for it
};

// Everything a shape's benchmarks share, made on first use so that a filtered
// run builds only what it measures.
struct ShapeData {
    DataAttribute tree;
    size_t nodes = 0;
    std::vector<unsigned char> block;
    size_t trees = 1;  // results made per iteration
    std::string protoBytes;
    std::string leanBytes;
    // The peers' messages, one at a time (see Message and Lean).
    std::unique_ptr<bench::pb::Node> message;
    std::unique_ptr<bench::pblean::Node> lean;
    msgpack::sbuffer packed;
    std::vector<bench::BuildStep> script;
    std::vector<std::pair<CString, CString>> pairs;
    std::vector<bench::Lookup> lookups;
};

std::vector<Shape> Shapes() {
    using namespace bench;
    if (gSmoke) {
        // Small stand-ins for every shape, the biggest included, so that
        // every benchmark runs in a few seconds.
        return {
            {"object", [] { return MakeObjectTree(); }},       {"wide", [] { return MakeWideTree(1000); }},
            {"deep", [] { return MakeDeepTree(4, 4); }},       {"mixed_1k", [] { return MakeMixedTree(1000); }},
            {"mixed_10k", [] { return MakeMixedTree(1500); }}, {"mixed_100k", [] { return MakeMixedTree(2000); }},
            {"large", [] { return MakeMixedTree(5000); }},     {"mixed_4m", [] { return MakeMixedTree(6000); }, true}};
    }
    return {
        {"object", [] { return MakeObjectTree(); }},        {"wide", [] { return MakeWideTree(100000); }},
        {"deep", [] { return MakeDeepTree(8, 4); }},        {"mixed_1k", [] { return MakeMixedTree(1000); }},
        {"mixed_10k", [] { return MakeMixedTree(10000); }}, {"mixed_100k", [] { return MakeMixedTree(100000); }},
        {"large", [] { return MakeMixedTree(1000000); }},   {"mixed_4m", [] { return MakeMixedTree(4000000); }, true}};
}

std::map<std::string, std::unique_ptr<ShapeData>>& Cache() {
    static std::map<std::string, std::unique_ptr<ShapeData>> cache;
    return cache;
}

// Results made per iteration: at least this many nodes, so that ~1 us of
// stopping and starting the timer is below 1 % of the time measured.
constexpr size_t kNodesTimedAtOnce = 4096;

ShapeData& Data(const Shape& shape) {
    auto& slot = Cache()[shape.name];
    if (!slot) {
        slot = std::make_unique<ShapeData>();
        slot->tree = shape.make();
        slot->nodes = bench::CountNodes(slot->tree);
        slot->trees = (kNodesTimedAtOnce + slot->nodes - 1) / slot->nodes;
        CAttributeBuilder::SaveAttributeToBuffer(slot->block, slot->tree);
        {
            bench::pb::Node message;
            bench::ToProto(slot->tree, message);
            message.SerializeToString(&slot->protoBytes);
        }
        {
            bench::pblean::Node lean;
            bench::ToLeanProto(slot->tree, lean);
            lean.SerializeToString(&slot->leanBytes);
        }
        bench::PackTree(slot->packed, slot->tree);
    }
    return *slot;
}

// The message that a peer serialises, made on first use. Only one of the two
// is kept: at the biggest shape each is gigabytes.
const bench::pb::Node& Message(ShapeData& d) {
    if (!d.message) {
        d.lean.reset();
        d.message = std::make_unique<bench::pb::Node>();
        bench::ToProto(d.tree, *d.message);
    }
    return *d.message;
}

const bench::pblean::Node& Lean(ShapeData& d) {
    if (!d.lean) {
        d.message.reset();
        d.lean = std::make_unique<bench::pblean::Node>();
        bench::ToLeanProto(d.tree, *d.lean);
    }
    return *d.lean;
}

// Only one shape's data at a time: the large one alone takes gigabytes.
void Release(const std::string& keep) {
    for (auto it = Cache().begin(); it != Cache().end();) it = it->first == keep ? std::next(it) : Cache().erase(it);
}

// `trees`: how many trees one iteration handles (time per tree is the
// iteration's divided by it).
void Report(benchmark::State& state, const ShapeData& d, size_t bytes, size_t trees = 1) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes * trees));
    state.counters["nodes_per_second"] =
        benchmark::Counter(static_cast<double>(d.nodes * trees), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["nodes"] = static_cast<double>(d.nodes);
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["trees"] = static_cast<double>(trees);
}

// Times make(result, i) on d.trees fresh results per iteration; making the
// empty results, prepare(i) and the destruction run with the timer stopped.
template <class T, class Make, class Prepare>
void TimeMaking(benchmark::State& state, const ShapeData& d, size_t bytes, Make make, Prepare prepare) {
    std::vector<std::optional<T>> results(d.trees);
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < d.trees; ++i) {
            results[i].reset();
            results[i].emplace();
            prepare(i);
        }
        state.ResumeTiming();
        for (size_t i = 0; i < d.trees; ++i) make(*results[i], i);
        benchmark::ClobberMemory();
    }
    results.clear();  // the timer stops with the loop
    Report(state, d, bytes, d.trees);
}

template <class T, class Make>
void TimeMaking(benchmark::State& state, const ShapeData& d, size_t bytes, Make make) {
    TimeMaking<T>(state, d, bytes, make, [](size_t) {});
}

// Times destroying d.trees results per iteration, made by make(result) with
// the timer stopped.
template <class T, class Make>
void TimeDestroying(benchmark::State& state, const ShapeData& d, size_t bytes, Make make) {
    std::vector<std::optional<T>> results(d.trees);
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& r : results) make(r.emplace());
        state.ResumeTiming();
        for (auto& r : results) r.reset();
        benchmark::ClobberMemory();
    }
    Report(state, d, bytes, d.trees);
}

// Moves the tree's binary values (which no encoding carries) out and back,
// so that the tree itself is what a decoded one must equal; a stripped copy
// would cost the memory of another tree at the biggest shape.
void SwapBinary(DataAttribute& n, std::vector<std::vector<unsigned char>>& stash, size_t& at) {
    if (at == stash.size()) stash.emplace_back();
    n.binaryValue.swap(stash[at++]);
    for (auto& c : n.children) SwapBinary(c, stash, at);
}

// Every encoding must give the tree back, or its timings mean nothing.
bool Verify(const std::string& name, ShapeData& d) {
    std::vector<std::vector<unsigned char>> binaries;
    size_t at = 0;
    SwapBinary(d.tree, binaries, at);
    bool ok = true;
    {
        DataAttribute ours;
        ok = CAttributeBuilder::ReadAttributeFromBuffer(d.block, ours) && ours == d.tree && ok;
    }
    {
        bench::pb::Node message;
        std::string again;
        ok = message.ParseFromString(d.protoBytes) && message.SerializeToString(&again) && again == d.protoBytes && ok;
    }
    {
        DataAttribute fromLean;
        {
            bench::pblean::Node message;
            std::string again;
            ok =
                message.ParseFromString(d.leanBytes) && message.SerializeToString(&again) && again == d.leanBytes && ok;
            bench::FromLeanProto(message, fromLean);
        }
        ok = fromLean == d.tree && ok;
    }
    {
        DataAttribute fromPack;
        {
            msgpack::object_handle handle = msgpack::unpack(d.packed.data(), d.packed.size());
            ok = bench::FromMsgpack(handle.get(), fromPack) && ok;
        }
        ok = fromPack == d.tree && ok;
    }
    at = 0;
    SwapBinary(d.tree, binaries, at);
    if (!ok) std::fprintf(stderr, "verify %s: encodings do not give the tree back\n", name.c_str());
    return ok;
}

// ---- ours ------------------------------------------------------------------

void Save(benchmark::State& state, ShapeData& d) {
    std::vector<unsigned char> out;
    // Every writer's output is warmed before its loop, as memcpy's is made
    // there: the loop times writing, not first-touch faults. Here two calls,
    // since the vector and the thread's storage trade places on each save.
    CAttributeBuilder::SaveAttributeToBuffer(out, d.tree);
    CAttributeBuilder::SaveAttributeToBuffer(out, d.tree);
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
    uint64_t h = e.guid.Data1 + static_cast<uint64_t>(e.displayName.GetLength()) +
                 static_cast<uint64_t>(e.name.GetLength()) + e.extType;
    for (char16_t c : std::u16string_view(e.displayName)) h += c;
    for (char16_t c : std::u16string_view(e.name)) h += c;
    for (const auto& b : e.binBlocks)
        for (unsigned char x : b) h += x;
    for (const auto& sub : e.subExtensions) h += Touch(sub);
    return h;
}

uint64_t Touch(const DataAttribute& n) {
    uint64_t h = n.guid.Data1 + static_cast<uint64_t>(n.type) + n.intValue + n.guidValue.Data1 +
                 static_cast<uint64_t>(n.int64Value);
    for (char16_t c : std::u16string_view(n.name)) h += c;
    for (char16_t c : std::u16string_view(n.stringValue)) h += c;
    h += Touch(n.extension);
    for (const auto& c : n.children) h += Touch(c);
    return h;
}

void Traverse(benchmark::State& state, ShapeData& d) {
    for (auto _ : state) benchmark::DoNotOptimize(Touch(d.tree));
    Report(state, d, d.block.size());
}

void Read(benchmark::State& state, ShapeData& d) {
    TimeMaking<DataAttribute>(state, d, d.block.size(), [&](DataAttribute& node, size_t) {
        benchmark::DoNotOptimize(CAttributeBuilder::ReadAttributeFromBuffer(d.block, node));
    });
}

// What the trees that `read` makes cost to destroy.
void Destroy(benchmark::State& state, ShapeData& d) {
    TimeDestroying<DataAttribute>(state, d, d.block.size(), [&](DataAttribute& node) {
        CAttributeBuilder::ReadAttributeFromBuffer(d.block, node);
    });
}

void Copy(benchmark::State& state, ShapeData& d) {
    TimeMaking<DataAttribute>(state, d, d.block.size(), [&](DataAttribute& copy, size_t) {
        copy = d.tree;
        benchmark::DoNotOptimize(copy.children.data());
    });
}

void Build(benchmark::State& state, ShapeData& d) {
    if (d.script.empty()) d.script = bench::BuilderScript(d.tree);
    TimeMaking<DataAttribute>(state, d, d.block.size(), [&](DataAttribute& out, size_t) {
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
        b.End(out);
        benchmark::DoNotOptimize(out.children.data());
    });
}

void Simple(benchmark::State& state, ShapeData& d) {
    if (d.pairs.empty()) d.pairs = bench::PathValuePairs(d.tree);
    // The function takes its pairs by value; the caller's copy is not its cost.
    std::vector<std::vector<std::pair<CString, CString>>> pairs(d.trees);
    TimeMaking<DataAttribute>(
        state, d, d.block.size(),
        [&](DataAttribute& root, size_t i) {
            CAttributeBuilder::SimpleBuildingAttribute(root, std::move(pairs[i]), false);
            benchmark::DoNotOptimize(root.children.data());
        },
        [&](size_t i) { pairs[i] = d.pairs; });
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
    const bench::pb::Node& message = Message(d);
    std::string out;
    message.SerializeToString(&out);
    for (auto _ : state) {
        message.SerializeToString(&out);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, d, d.protoBytes.size());
}

void ProtoParse(benchmark::State& state, ShapeData& d) {
    TimeMaking<bench::pb::Node>(state, d, d.protoBytes.size(), [&](bench::pb::Node& message, size_t) {
        benchmark::DoNotOptimize(message.ParseFromString(d.protoBytes));
    });
}

void ProtoDestroy(benchmark::State& state, ShapeData& d) {
    TimeDestroying<bench::pb::Node>(state, d, d.protoBytes.size(),
                                    [&](bench::pb::Node& message) { message.ParseFromString(d.protoBytes); });
}

void ProtoParseArena(benchmark::State& state, ShapeData& d) {
    TimeMaking<google::protobuf::Arena>(state, d, d.protoBytes.size(), [&](google::protobuf::Arena& arena, size_t) {
        auto* message = google::protobuf::Arena::CreateMessage<bench::pb::Node>(&arena);
        benchmark::DoNotOptimize(message->ParseFromString(d.protoBytes));
    });
}

// Tree to message: what protobuf costs a caller whose data lives in the tree.
void ProtoFromTree(benchmark::State& state, ShapeData& d) {
    TimeMaking<bench::pb::Node>(state, d, d.protoBytes.size(), [&](bench::pb::Node& message, size_t) {
        bench::ToProto(d.tree, message);
        benchmark::DoNotOptimize(&message);
    });
}

void LeanSerialize(benchmark::State& state, ShapeData& d) {
    const bench::pblean::Node& lean = Lean(d);
    std::string out;
    lean.SerializeToString(&out);
    for (auto _ : state) {
        lean.SerializeToString(&out);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, d, d.leanBytes.size());
}

void LeanParse(benchmark::State& state, ShapeData& d) {
    TimeMaking<bench::pblean::Node>(state, d, d.leanBytes.size(), [&](bench::pblean::Node& message, size_t) {
        benchmark::DoNotOptimize(message.ParseFromString(d.leanBytes));
    });
}

void MsgpackPack(benchmark::State& state, ShapeData& d) {
    msgpack::sbuffer out;
    bench::PackTree(out, d.tree);
    for (auto _ : state) {
        out.clear();
        bench::PackTree(out, d.tree);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, d, d.packed.size());
}

void MsgpackUnpack(benchmark::State& state, ShapeData& d) {
    TimeMaking<msgpack::object_handle>(state, d, d.packed.size(), [&](msgpack::object_handle& handle, size_t) {
        handle = msgpack::unpack(d.packed.data(), d.packed.size());
        benchmark::DoNotOptimize(handle.get().via.array.ptr);
    });
}

// Unpacking is a step of reading here: the unpacked object is freed in the
// timed part, the tree is not.
void MsgpackRead(benchmark::State& state, ShapeData& d) {
    TimeMaking<DataAttribute>(state, d, d.packed.size(), [&](DataAttribute& node, size_t) {
        msgpack::object_handle handle = msgpack::unpack(d.packed.data(), d.packed.size());
        benchmark::DoNotOptimize(bench::FromMsgpack(handle.get(), node));
    });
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
    bool atScale;  // also on the biggest shape
};

const Operation kOperations[] = {
    {"save", Save, true},
    {"stream_write", StreamWrite, false},
    {"traverse", Traverse, true},
    {"read", Read, true},
    {"destroy", Destroy, true},
    {"copy", Copy, true},
    {"builder", Build, false},
    {"simple_build", Simple, false},
    {"lookup", Lookups, false},
    {"proto_serialize", ProtoSerialize, true},
    {"proto_parse", ProtoParse, true},
    {"proto_destroy", ProtoDestroy, true},
    {"proto_parse_arena", ProtoParseArena, false},
    {"proto_from_tree", ProtoFromTree, false},
    {"proto_lean_serialize", LeanSerialize, true},
    {"proto_lean_parse", LeanParse, true},
    {"msgpack_pack", MsgpackPack, true},
    {"msgpack_unpack", MsgpackUnpack, false},
    {"msgpack_read", MsgpackRead, true},
    {"memcpy", Memcpy, true},
};

// New identities, as every node the builder makes takes one.
void NewGuid(benchmark::State& state) {
    GUID g;
    for (auto _ : state) {
        CreateNewGuid(g);
        benchmark::DoNotOptimize(g);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

bool gVerified = true;

void RegisterAll() {
    auto* guid = benchmark::RegisterBenchmark("new_guid", NewGuid);
    if (gSmoke) guid->Iterations(1);
    for (const Shape& shape : Shapes()) {
        for (const Operation& op : kOperations) {
            if (shape.atScale && !op.atScale) continue;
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
