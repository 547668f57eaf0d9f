/*
 * Supplies the attrblock tests with trees: one fixed small tree whose block size is known, and
 * random ones. The generator builds a tree top down, filling a node's fields before it makes the
 * children. All randomness comes from one engine seeded in the constructor, so seed, mode and
 * order of calls together decide the result. The engine's sequence is fixed by the C++ standard
 * but the distributions are not, so a seed can give other trees with another standard library.
 */
#pragma once

// Trees for the attrblock tests: hand-made ones of known layout and random
// ones that reach the awkward corners of every field.
#include <Mira3DAppAttribute/CAttributeBuilder.h>
#include <Mira3DAppAttribute/DataAttribute.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace attrblock_test {

using Mira3D::DATA::DataAttribute;
using ZephModel3DView::DataBinExtention;

// The worked example of the block format: root, table 'AB', item 'N' = 5; all
// GUIDs null. Its block is 399 bytes.
inline DataAttribute WorkedExample() {
    // Built leaf first because push_back copies: a change to item after it joins table would not
    // reach the tree. The Windows tests expect "3 nodes, 1 tables, 1 items, depth 3, 399 bytes"
    // for its block, so a longer name or another child here changes those texts too.
    DataAttribute item;
    item.type = Mira3D::DATA::kItemInt;
    item.name = CString(u"N");
    item.intValue = 5;
    DataAttribute table;
    table.type = Mira3D::DATA::kNodeTable;
    table.name = CString(u"AB");
    table.children.push_back(item);
    DataAttribute root;
    root.children.push_back(table);
    return root;
}

// Random field contents weighted towards the edges: NaNs with payloads,
// signed zeros, infinities, range limits, lone surrogates.
class TreeGenerator {
public:
    // jsonOnly: also NUL code units and binaryValue, which blocks do not carry.
    explicit TreeGenerator(uint64_t seed, bool jsonOnly = false) : rng_(seed), jsonOnly_(jsonOnly) {}

    // depth is the number of levels allowed below this node, and depth 0 gives a leaf. With up to
    // 3 children each, Tree(2) has at most 1 + 3 + 9 = 13 nodes, and may be a single one.
    DataAttribute Tree(int depth) {
        DataAttribute node;
        Fill(node);
        if (depth > 0) {
            const int n = Pick(0, 3);
            for (int i = 0; i < n; ++i) node.children.push_back(Tree(depth - 1));
        }
        return node;
    }

    // Gives bits, not a double, so that NaN payloads are spelled out exactly. The six fixed
    // patterns take one pick in eight each; 6 and 7 fall to the random case.
    uint64_t Bits64() {
        switch (Pick(0, 7)) {
            case 0:
                return 0x7ff8000000000000ull;  // quiet NaN
            case 1:
                return 0x7ff0000000000001ull;  // signalling NaN with payload
            case 2:
                return 0xfff8000000000abcull;  // negative NaN with payload
            case 3:
                return 0x8000000000000000ull;  // -0.0
            case 4:
                return 0xfff0000000000000ull;  // -Infinity
            case 5:
                return 0x0000000000000001ull;  // smallest subnormal
            default:
                return rng_();
        }
    }
    // The single-precision counterparts of Bits64, in the same order, except that the infinity
    // here is positive.
    uint32_t Bits32() {
        switch (Pick(0, 7)) {
            case 0:
                return 0x7fc00000u;
            case 1:
                return 0x7f800001u;
            case 2:
                return 0xffc00123u;
            case 3:
                return 0x80000000u;
            case 4:
                return 0x7f800000u;
            case 5:
                return 0x00000001u;
            default:
                return static_cast<uint32_t>(rng_());
        }
    }

    // Up to 6 picks of one or two code units, so at most 12 units, or none. A lone high followed
    // by a lone low forms a valid pair by chance.
    CString Text() {
        std::u16string s;
        const int n = Pick(0, 6);
        for (int i = 0; i < n; ++i) {
            switch (Pick(0, 5)) {
                case 0:
                    s += static_cast<char16_t>(Pick(0xD800, 0xDBFF));
                    break;  // lone high
                case 1:
                    s += static_cast<char16_t>(Pick(0xDC00, 0xDFFF));
                    break;  // lone low
                case 2:
                    s += u"\U0001F600";
                    break;  // a pair
                case 3:
                    s += u"管线";
                    break;
                default:
                    // Picks 4 and 5 both land here, a third of them. The range takes in control
                    // characters and quotes, which JSON must escape.
                    s += static_cast<char16_t>(Pick(jsonOnly_ ? 0 : 1, 0x7F));
                    break;
            }
        }
        return CString(std::move(s));
    }

private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // For integer types. With an unsigned T, min() and T{} are both 0, so at least half the
    // results are zero. The random case keeps the low bits: 0x1FF becomes 0xFF as a uint8_t.
    template <class T>
    T Edge() {
        switch (Pick(0, 3)) {
            case 0:
                return std::numeric_limits<T>::min();
            case 1:
                return std::numeric_limits<T>::max();
            case 2:
                return T{};
            default:
                return static_cast<T>(rng_());
        }
    }

    std::vector<unsigned char> Bytes() {
        std::vector<unsigned char> b(static_cast<size_t>(Pick(0, 40)));
        for (auto& x : b) x = static_cast<unsigned char>(rng_());
        return b;
    }

    GUID Guid() {
        GUID g;
        if (Pick(0, 3) == 0) return g;
        g.Data1 = static_cast<uint32_t>(rng_());
        g.Data2 = static_cast<uint16_t>(rng_());
        g.Data3 = static_cast<uint16_t>(rng_());
        for (auto& b : g.Data4) b = static_cast<uint8_t>(rng_());
        return g;
    }

    // Recursion ends at depth 0; Extension(2) holds at most 1 + 2 + 4 = 7 extensions. Having no
    // blocks, or a block of no bytes, are both possible.
    DataBinExtention Extension(int depth) {
        DataBinExtention ext;
        ext.guid = Guid();
        ext.displayName = Text();
        ext.name = Text();
        ext.extType = Edge<uint32_t>();
        const int blocks = Pick(0, 3);
        for (int i = 0; i < blocks; ++i) ext.binBlocks.push_back(Bytes());
        if (depth > 0) {
            const int subs = Pick(0, 2);
            for (int i = 0; i < subs; ++i) ext.subExtensions.push_back(Extension(depth - 1));
        }
        return ext;
    }

    // Sets the value fields whatever the type says, so a node also carries values that its type
    // does not call for.
    void Fill(DataAttribute& node) {
        using namespace Mira3D::DATA;
        static constexpr int32_t kTypes[] = {kNodeRoot,  kNodeTable, kItemByte,   kItemBool,   kItemUInt,
                                             kItemULong, kItemInt,   kItemDouble, kItemString, kItemFloat,
                                             kItemInt64, kItemGuid,  kItemBinary};
        node.guid = Guid();
        node.name = Text();
        // One node in five takes its type from the int32_t edges, which may match no known type.
        // The 12 is the last index of kTypes and must grow with it.
        node.type = Pick(0, 4) == 0 ? Edge<int32_t>() : kTypes[Pick(0, 12)];
        node.flag = Pick(0, 1) == 1;
        node.byteValue = Edge<uint8_t>();
        node.boolValue = Pick(0, 1) == 1;
        node.uintValue = Edge<uint32_t>();
        node.ulongValue = Edge<uint32_t>();
        node.intValue = Edge<int32_t>();
        // bit_cast keeps the exact pattern; a numeric conversion would turn the integer into a
        // different value.
        node.doubleValue = std::bit_cast<double>(Bits64());
        node.stringValue = Text();
        node.floatValue = std::bit_cast<float>(Bits32());
        node.int64Value = Edge<int64_t>();
        node.guidValue = Guid();
        node.extension = Extension(2);
        if (jsonOnly_) node.binaryValue = Bytes();
    }

    std::mt19937_64 rng_;
    bool jsonOnly_;
};

}  // namespace attrblock_test
