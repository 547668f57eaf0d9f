#pragma once

// What every contender's benchmarks share: a shape's tree and block, the
// reporting, the timing of results made in the loop, and how a peer adds its
// benchmarks.

#include "TreeShapes.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct ShapeData {
    DataAttribute tree;
    size_t nodes = 0;
    std::vector<unsigned char> block;
    size_t trees = 1;  // results made per iteration
    // One peer's encodings and scratch at a time (made on first use, dropped
    // when another peer's benchmark starts): at the biggest shape each takes
    // gigabytes.
    std::string peer;
    std::map<std::string, std::shared_ptr<void>> kept;
};

// d.kept[key], made by make() (a shared_ptr<T>) on first use.
template <class T, class Make>
T& Kept(ShapeData& d, const std::string& key, Make make) {
    auto& slot = d.kept[key];
    if (!slot) slot = std::shared_ptr<T>(make());
    return *static_cast<T*>(slot.get());
}

// `trees`: how many trees one iteration handles (time per tree is the
// iteration's divided by it); `bytes`: the size of the contender's own
// encoding.
inline void Report(benchmark::State& state, const ShapeData& d, size_t bytes, size_t trees = 1) {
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

// Times d.trees calls of walk() per iteration (a walk of an encoding, which
// makes nothing).
template <class Walk>
void TimeWalking(benchmark::State& state, const ShapeData& d, size_t bytes, Walk walk) {
    for (auto _ : state)
        for (size_t i = 0; i < d.trees; ++i) benchmark::DoNotOptimize(walk());
    Report(state, d, bytes, d.trees);
}

using Body = void (*)(benchmark::State&, ShapeData&);

struct Operation {
    const char* name;
    Body body;
    bool atScale;  // also on the biggest shape
};

// A peer: its benchmarks, and the check that its encoding of a shape gives
// the tree back (without binary values, which no encoding carries), run
// before its first benchmark on that shape.
struct Peer {
    const char* name;
    bool (*givesTreeBack)(ShapeData&);
    std::vector<Operation> operations;
};

// Wide strings travel as their UTF-16 code units (little-endian on every
// platform the bench runs on), so no contender converts text.
inline std::string_view Units(const CString& s) {
    const std::u16string_view u = s;
    return {reinterpret_cast<const char*>(u.data()), u.size() * 2};
}

inline void SetUnits(CString& s, const void* bytes, size_t size) {
    const size_t n = size / 2;
    char16_t* u = s.GetBufferSetLength(n);
    if (n) std::memcpy(u, bytes, n * 2);
}

inline uint64_t GuidHalf(const GUID& g, size_t at) {
    uint64_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&g) + at, 8);
    return v;
}

inline GUID GuidFromHalves(uint64_t lo, uint64_t hi) {
    GUID g;
    std::memcpy(&g, &lo, 8);
    std::memcpy(reinterpret_cast<unsigned char*>(&g) + 8, &hi, 8);
    return g;
}

// A number's bits, for the walks that read every field and sum what they read.
inline uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }
inline uint64_t Bits(float v) { return std::bit_cast<uint32_t>(v); }

inline bool IsNull(const GUID& g) { return (GuidHalf(g, 0) | GuidHalf(g, 8)) == 0; }

// An attached record that carries nothing (what most items have).
inline bool IsEmpty(const DataBinExtention& e) {
    return IsNull(e.guid) && e.displayName.GetLength() == 0 && e.name.GetLength() == 0 && e.extType == 0 &&
           e.binBlocks.empty() && e.subExtensions.empty();
}

// The peers, each built only when its package was found.
Peer ProtoPeer();
Peer MsgpackPeer();
Peer FlatBuffersPeer();
Peer CapnpPeer();

}  // namespace bench
