// Benchmarks of the attribute tree library and of its peers on the same trees.
//
// Names are "<operation>/<shape>". Every benchmark reports bytes_per_second
// (of its own encoding) and nodes_per_second. `--smoke` (or MIRA3D_BENCH_SMOKE=1)
// makes every shape small and runs every benchmark once, so CI can keep them
// from rotting in seconds.
//
// A benchmark that makes a result (a tree, a message, an unpacked object)
// times the making only: the empty results are made and the made ones
// destroyed with the timer stopped, and `destroy` times the destruction
// alone. Where one result is quick to make, several are made per iteration
// (the `trees` counter), so the stopping of the timer (~1 us) stays below 1 %
// of what is timed. A save (ours and every peer's) takes the tree in and
// writes into output storage kept across iterations; a read gives a tree out.

#include "BenchFrame.h"
#include "TreeShapes.h"

#include <Mira3DAppAttribute/BlockDiagnostics.h>
#include <Mira3DAppAttribute/CAttributeBuilder.h>
#include <Mira3DAppAttribute/CAttributeVisitor.h>
#include <Mira3DAppAttribute/CDataBlockExt.h>

#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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
using bench::Report;
using bench::ShapeData;
using bench::TimeMaking;
using Mira3DAppAttribute::CAttributeBuilder;
using Mira3DAppAttribute::CAttributeVisitor;
using Mira3DAppAttribute::CDataBlockExt;

bool gSmoke = false;

struct Shape {
    std::string name;
    std::function<DataAttribute()> make;
    bool atScale = false;  // the biggest: only the operations marked for it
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
    }
    return *slot;
}

// Only one shape's data at a time: the large one alone takes gigabytes.
void Release(const std::string& keep) {
    for (auto it = Cache().begin(); it != Cache().end();) it = it->first == keep ? std::next(it) : Cache().erase(it);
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
bool GivesTreeBack(const std::string& what, ShapeData& d, bool (*check)(ShapeData&)) {
    std::vector<std::vector<unsigned char>> binaries;
    size_t at = 0;
    SwapBinary(d.tree, binaries, at);
    const bool ok = check(d);
    at = 0;
    SwapBinary(d.tree, binaries, at);
    if (!ok) std::fprintf(stderr, "%s does not give the tree back\n", what.c_str());
    return ok;
}

bool OursGivesTreeBack(ShapeData& d) {
    DataAttribute ours;
    return CAttributeBuilder::ReadAttributeFromBuffer(d.block, ours) && ours == d.tree;
}

// ---- ours ------------------------------------------------------------------

void Save(benchmark::State& state, ShapeData& d) {
    std::vector<unsigned char> out;
    // Every writer's output is warmed before its loop, as memcpy's is made
    // there: the loop times writing, not first-touch faults. Two calls, so
    // that any storage a save trades the vector's with is warm as well.
    CAttributeBuilder::SaveAttributeToBuffer(out, d.tree);
    CAttributeBuilder::SaveAttributeToBuffer(out, d.tree);
    for (auto _ : state) {
        // Cleared as the msgpack buffer is: a vector still holding bytes
        // keeps them until the tree is sized and known to fit.
        out.clear();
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

// The floor of any save: every field of the tree in memory read once (every
// code unit, every byte of the attached blocks), nothing written.
uint64_t Walk(const DataBinExtention& e) {
    uint64_t h = bench::GuidHalf(e.guid, 0) + bench::GuidHalf(e.guid, 8) + e.extType;
    for (char16_t c : std::u16string_view(e.displayName)) h += c;
    for (char16_t c : std::u16string_view(e.name)) h += c;
    for (const auto& b : e.binBlocks)
        for (unsigned char x : b) h += x;
    for (const auto& sub : e.subExtensions) h += Walk(sub);
    return h;
}

uint64_t Walk(const DataAttribute& n) {
    uint64_t h = bench::GuidHalf(n.guid, 0) + bench::GuidHalf(n.guid, 8) + static_cast<uint64_t>(n.type) + n.flag +
                 n.byteValue + n.boolValue + n.uintValue + n.ulongValue + static_cast<uint64_t>(n.intValue) +
                 bench::Bits(n.doubleValue) + bench::Bits(n.floatValue) + static_cast<uint64_t>(n.int64Value) +
                 bench::GuidHalf(n.guidValue, 0) + bench::GuidHalf(n.guidValue, 8);
    for (char16_t c : std::u16string_view(n.name)) h += c;
    for (char16_t c : std::u16string_view(n.stringValue)) h += c;
    h += Walk(n.extension);
    for (const auto& c : n.children) h += Walk(c);
    return h;
}

void TreeWalk(benchmark::State& state, ShapeData& d) {
    bench::TimeWalking(state, d, d.block.size(), [&] { return Walk(d.tree); });
}

void Read(benchmark::State& state, ShapeData& d) {
    TimeMaking<DataAttribute>(state, d, d.block.size(), [&](DataAttribute& node, size_t) {
        benchmark::DoNotOptimize(CAttributeBuilder::ReadAttributeFromBuffer(d.block, node));
    });
}

// The checked reader as `attrblock check` runs it: a failure record to fill,
// no observer, so every record is read field by field with its checks.
void Inspect(benchmark::State& state, ShapeData& d) {
    TimeMaking<DataAttribute>(state, d, d.block.size(), [&](DataAttribute& node, size_t) {
        Mira3DAppAttribute::BlockReadFailure failure;
        benchmark::DoNotOptimize(Mira3DAppAttribute::InspectAttributeBlock(d.block, node, nullptr, &failure, nullptr));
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
    const auto& script = bench::Kept<std::vector<bench::BuildStep>>(d, "builder.script", [&] {
        return std::make_shared<std::vector<bench::BuildStep>>(bench::BuilderScript(d.tree));
    });
    TimeMaking<DataAttribute>(state, d, d.block.size(), [&](DataAttribute& out, size_t) {
        CAttributeBuilder b;
        b.Begin();
        for (const auto& s : script) {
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
    using Pairs = std::vector<std::pair<CString, CString>>;
    const auto& made = bench::Kept<Pairs>(d, "simple_build.pairs",
                                          [&] { return std::make_shared<Pairs>(bench::PathValuePairs(d.tree)); });
    // The function takes its pairs by value; the caller's copy is not its cost.
    std::vector<Pairs> pairs(d.trees);
    TimeMaking<DataAttribute>(
        state, d, d.block.size(),
        [&](DataAttribute& root, size_t i) {
            CAttributeBuilder::SimpleBuildingAttribute(root, std::move(pairs[i]), false);
            benchmark::DoNotOptimize(root.children.data());
        },
        [&](size_t i) { pairs[i] = made; });
}

void Lookups(benchmark::State& state, ShapeData& d) {
    const auto& lookups = bench::Kept<std::vector<bench::Lookup>>(d, "lookup.sample", [&] {
        return std::make_shared<std::vector<bench::Lookup>>(bench::SampleLookups(d.tree, 1000));
    });
    CAttributeVisitor visitor;
    visitor.Init(d.tree);
    size_t found = 0;
    for (auto _ : state) {
        for (const auto& l : lookups) {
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
    if (found != state.iterations() * lookups.size()) state.SkipWithError("a lookup failed");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lookups.size()));
    state.counters["lookups"] = static_cast<double>(lookups.size());
    state.counters["nodes"] = static_cast<double>(d.nodes);
}

// The bound: the block's bytes copied into storage made before the loop.
void Memcpy(benchmark::State& state, ShapeData& d) {
    std::vector<unsigned char> out(d.block.size(), 1);
    for (auto _ : state) {
        std::memcpy(out.data(), d.block.data(), d.block.size());
        benchmark::ClobberMemory();
    }
    Report(state, d, d.block.size());
}

using bench::Operation;

const Operation kOperations[] = {
    {"save", Save, true},
    {"read", Read, true},
    {"walk", TreeWalk, true},
    {"memcpy", Memcpy, true},
    {"destroy", Destroy, true},
    {"copy", Copy, true},
    {"stream_write", StreamWrite, false},
    {"inspect", Inspect, false},
    {"builder", Build, false},
    {"simple_build", Simple, false},
    {"lookup", Lookups, false},
};

std::vector<bench::Peer> AllPeers() {
    std::vector<bench::Peer> peers{{"ours", OursGivesTreeBack, {std::begin(kOperations), std::end(kOperations)}}};
#ifdef MIRA3D_BENCH_PROTOBUF
    peers.push_back(bench::ProtoPeer());
#endif
#ifdef MIRA3D_BENCH_MSGPACK
    peers.push_back(bench::MsgpackPeer());
#endif
#ifdef MIRA3D_BENCH_FLATBUFFERS
    peers.push_back(bench::FlatBuffersPeer());
#endif
#ifdef MIRA3D_BENCH_CAPNP
    peers.push_back(bench::CapnpPeer());
#endif
    return peers;
}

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
        for (const bench::Peer& peer : AllPeers()) {
            for (const Operation& op : peer.operations) {
                if (shape.atScale && !op.atScale) continue;
                // The builder scans a table's items for every item it sets, so a
                // table of 100 000 costs 5e9 name comparisons by design.
                if (!gSmoke && shape.name == "wide" && std::strcmp(op.name, "builder") == 0) continue;
                auto run = [shape, body = op.body, name = std::string(peer.name),
                            check = peer.givesTreeBack](benchmark::State& state) {
                    Release(shape.name);
                    ShapeData& d = Data(shape);
                    if (d.peer != name) {
                        d.kept.clear();
                        d.peer = name;
                        gVerified = GivesTreeBack(name + " on " + shape.name, d, check) && gVerified;
                    }
                    body(state, d);
                };
                auto* b = benchmark::RegisterBenchmark((std::string(op.name) + "/" + shape.name).c_str(), run);
                b->Unit(benchmark::kMicrosecond);
                if (gSmoke) b->Iterations(1);
            }
        }
    }
}

// As a benchmark of a long-running consumer sets glibc's heap: freed memory
// stays in the process (no trimming), and blocks up to 32 MiB, the most
// glibc allows, come from the heap at a fixed threshold. By default the
// threshold moves up as large blocks are freed, so whether an arena block or
// a vector comes fresh from the kernel, faulted in page by page, depended on
// what ran before; that moved the peers' figures severalfold between runs.
void TuneAllocator() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 64 << 20);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    TuneAllocator();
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
