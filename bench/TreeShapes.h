#pragma once

#include <Mira3DAppAttribute/CAttributeBuilder.h>
#include <Mira3DAppAttribute/CString.h>
#include <Mira3DAppAttribute/DataAttribute.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Trees for the benchmarks, made from a fixed seed so that every run and every
// peer sees the same nodes, names and values.
namespace bench {

using Mira3D::DATA::DataAttribute;
using ZephModel3DView::DataBinExtention;

// Small, fast, and the same on every platform (the standard distributions are
// not).
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi].
    uint32_t Range(uint32_t lo, uint32_t hi) { return lo + static_cast<uint32_t>(Next() % (hi - lo + 1ull)); }
    bool Chance(uint32_t percent) { return Range(0, 99) < percent; }

private:
    uint64_t state_;
};

inline constexpr uint64_t kSeed = 20240607;

// object: 6 tables of 20 mixed items, two of them string-list items.
DataAttribute MakeObjectTree(uint64_t seed = kSeed);
// wide: one table of `items` items.
DataAttribute MakeWideTree(size_t items, uint64_t seed = kSeed);
// deep: tables down to `depth` levels below the root with `fanOut` children
// each, the last level items.
DataAttribute MakeDeepTree(unsigned depth, unsigned fanOut, uint64_t seed = kSeed);
// mixed: `nodes` nodes (root included): tables of 4 to 20 children down to
// 8 levels, items of every kind, some with captions, blocks and lists.
DataAttribute MakeMixedTree(size_t nodes, uint64_t seed = kSeed);

size_t CountNodes(const DataAttribute& node);

// One step of the builder's calling sequence that reproduces a tree's shape;
// items of kinds the builder cannot make take the nearest kind it can.
struct BuildStep {
    enum Op { BeginTable, EndTable, SetBool, SetInt, SetDouble, SetString, SetList } op;
    CString name;
    CString text;
    double number = 0.0;
    int32_t integer = 0;
    bool truth = false;
    bool flag = false;
    std::vector<CString> list;
    DataBinExtention ext;
};
std::vector<BuildStep> BuilderScript(const DataAttribute& root);

// (dotted item path, value) for every item, values as text.
std::vector<std::pair<CString, CString>> PathValuePairs(const DataAttribute& root);

// A visitor lookup: table path, item name and the kind of GetTableItem to use.
struct Lookup {
    CString tablePath;
    CString item;
    int32_t kind;
};
// Up to `count` lookups of items that the visitor can read, spread over the tree.
std::vector<Lookup> SampleLookups(const DataAttribute& root, size_t count, uint64_t seed = kSeed);

}  // namespace bench
