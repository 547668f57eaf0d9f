/*
 * Builds and prints byte sequences and makes random attribute trees for tests that save and read
 * blocks. RandomTree recurses through children and fills extensions with RandomExtension, which
 * recurses through sub-extensions; a depth limit ends both. All random values come from the
 * caller's generator, so the same seed and order of calls repeat the same tree. Save turns a tree
 * into the bytes that tests can then cut or damage.
 */
#pragma once

#include <Mira3DAppAttribute/Mira3DAppAttribute.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace testutil {

using Bytes = std::vector<unsigned char>;
// The record and its node kinds (kNodeTable, kItemInt, ...).
using namespace Mira3D::DATA;
using ZephModel3DView::DataBinExtention;

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes Zeros(size_t n) { return Bytes(n, 0); }

// Shifts put the lowest byte first whatever the host's byte order: 0x01020304 gives 4, 3, 2, 1.
inline Bytes U32(uint32_t v) {
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 24)};
}

// Each byte becomes two digits and a space, the last one too, so {0x0A, 0xFF} gives "0a ff ".
inline std::string Hex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
        out += ' ';
    }
    return out;
}

// A failed save marks the test as failed but does not stop it; the caller still gets whatever is
// in out.
inline Bytes Save(const DataAttribute& root) {
    Bytes out;
    EXPECT_TRUE(Mira3DAppAttribute::CAttributeBuilder::SaveAttributeToBuffer(out, root));
    return out;
}

// Two 8-byte draws fill the 16 bytes, with no version or variant bits set.
inline GUID RandomGuid(std::mt19937_64& rng) {
    GUID g;
    const uint64_t a = rng(), b = rng();
    std::memcpy(&g, &a, 8);
    std::memcpy(reinterpret_cast<unsigned char*>(&g) + 8, &b, 8);
    return g;
}

inline CString RandomText(std::mt19937_64& rng) {
    // The pool mixes empty text, non-ASCII text, surrogate pairs and keys that differ only in
    // case. Up to three entries are joined, and none gives an empty string.
    static const std::u16string pool[] = {u"",    u"A",   u"DN100", u"管线", u"三维块标注_1", u"\U0001F600x",
                                          u"a.b", u"Key", u"key",   u"名称", u"\U00020000"};
    std::u16string s;
    const int parts = static_cast<int>(rng() % 4);
    for (int i = 0; i < parts; ++i) s += pool[rng() % std::size(pool)];
    return CString(std::move(s));
}

inline DataBinExtention RandomExtension(std::mt19937_64& rng, int depth) {
    DataBinExtention e;
    e.guid = RandomGuid(rng);
    e.displayName = RandomText(rng);
    e.name = RandomText(rng);
    e.extType = static_cast<uint32_t>(rng());
    // The count is drawn once, in the loop's initializer: up to two blocks of 0 to 4 bytes, so
    // empty blocks occur too.
    for (uint64_t i = rng() % 3; i > 0; --i) {
        Bytes block(rng() % 5);
        for (auto& b : block) b = static_cast<unsigned char>(rng());
        e.binBlocks.push_back(block);
    }
    // Depths 0 and 1 may hold up to two sub-extensions each and depth 2 holds none, which bounds
    // the recursion at three levels.
    if (depth < 2)
        for (uint64_t i = rng() % 3; i > 0; --i) e.subExtensions.push_back(RandomExtension(rng, depth + 1));
    return e;
}

// A tree with every kind and field pattern; binaryValue stays empty since the
// format does not carry it.
inline DataAttribute RandomTree(std::mt19937_64& rng, int depth = 0) {
    static const int32_t kinds[] = {kNodeRoot,  kNodeTable, kItemByte,   kItemBool,   kItemUInt,
                                    kItemULong, kItemInt,   kItemDouble, kItemString, kItemFloat,
                                    kItemInt64, kItemGuid,  kItemBinary, 7,           -3};  // and two without a name
    // Negative zero, NaN, infinity and a subnormal are values that a careless round trip could
    // alter.
    static const double doubles[] = {
        0.0,    -0.0,  1.5, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -1e308, 5e-324};
    DataAttribute n;
    n.guid = RandomGuid(rng);
    n.name = RandomText(rng);
    n.type = kinds[rng() % std::size(kinds)];
    n.flag = rng() & 1;
    n.byteValue = static_cast<uint8_t>(rng());
    n.boolValue = rng() & 1;
    n.uintValue = static_cast<uint32_t>(rng());
    n.ulongValue = static_cast<uint32_t>(rng());
    n.intValue = static_cast<int32_t>(rng());
    n.doubleValue = doubles[rng() % std::size(doubles)];
    n.stringValue = RandomText(rng);
    n.floatValue = static_cast<float>(doubles[rng() % std::size(doubles)]);
    n.int64Value = static_cast<int64_t>(rng());
    n.guidValue = RandomGuid(rng);
    // About half of the nodes keep a default extension.
    if (rng() % 2) n.extension = RandomExtension(rng, 0);
    // Nodes at depths 0 to 3 get up to three children. A caller that passes 3 therefore gets a
    // small tree, with at most one level below the root.
    if (depth < 4)
        for (uint64_t i = rng() % 4; i > 0; --i) n.children.push_back(RandomTree(rng, depth + 1));
    return n;
}

}  // namespace testutil
