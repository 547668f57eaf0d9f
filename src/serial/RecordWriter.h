#pragma once

#include <Mira3DAppAttribute/CDataBlockExt.h>
#include <Mira3DAppAttribute/Compiler.h>
#include <Mira3DAppAttribute/DataAttribute.h>
#include <Mira3DAppAttribute/DataBinExtention.h>
#include <Mira3DAppAttribute/RecordLayout.h>

#include "serial/UnitOrder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

// Sizing and unchecked writing of whole records, shared by the stream's
// record writer and by SaveAttributeToBuffer: a record is sized first, room
// for it is made once, and its fields are then stored without a check each.
namespace mira3d::detail {

using Mira3D::DATA::DataAttribute;
using ZephModel3DView::DataBinExtention;

// Marks a record that the field-by-field writer would refuse somewhere inside.
inline constexpr size_t kRefused = SIZE_MAX;

// Saturates at kRefused: a sum with kRefused in it, or past it, is kRefused.
// One add and a carry test, since sizing runs it several times per node.
inline size_t AddBytes(size_t a, size_t b) {
    size_t sum;
    return MIRA3D_ADD_OVERFLOW(a, b, &sum) ? kRefused : sum;
}

// Bytes of a string field; kRefused when its length does not fit 32 bits.
inline size_t StringFieldBytes(const CString& s) {
    const size_t payload = std::u16string_view(s).size() * 2 + 2;
    return payload > UINT32_MAX ? kRefused : Mira3DAppAttribute::layout::kStringHeadBytes + payload;
}

// Whether a byte vector is one of the tree's byte blocks, told by the sizing
// of a save into it. By address: the vector lies in some record's array.
struct BlockWatch {
    const std::vector<unsigned char>* vector;
    bool met = false;
    void Look(const std::vector<std::vector<unsigned char>>& blocks) {
        const uintptr_t offset = reinterpret_cast<uintptr_t>(vector) - reinterpret_cast<uintptr_t>(blocks.data());
        met |= offset < blocks.size() * sizeof *vector;
    }
};

// An extension record with its nested records.
inline size_t ExtensionBytes(const DataBinExtention& ext, unsigned depth, BlockWatch* watch = nullptr) {
    if (watch) watch->Look(ext.binBlocks);
    if (depth > CDataBlockExt::kMaxNestingDepth || ext.binBlocks.size() > UINT32_MAX ||
        ext.subExtensions.size() > UINT32_MAX)
        return kRefused;
    size_t n = AddBytes(AddBytes(Mira3DAppAttribute::layout::kExtensionFixedBytes, StringFieldBytes(ext.displayName)),
                        StringFieldBytes(ext.name));
    for (const auto& block : ext.binBlocks)
        n = block.size() > UINT32_MAX ? kRefused
                                      : AddBytes(n, Mira3DAppAttribute::layout::kMinByteBlockBytes + block.size());
    for (const auto& sub : ext.subExtensions) n = AddBytes(n, ExtensionBytes(sub, depth + 1, watch));
    return n;
}

// A node record up to and including its child count, without the children.
inline size_t OwnRecordBytes(const DataAttribute& node, unsigned depth, BlockWatch* watch = nullptr) {
    if (depth > CDataBlockExt::kMaxNestingDepth || node.children.size() > UINT32_MAX) return kRefused;
    constexpr size_t fixed = Mira3DAppAttribute::layout::kNodeFixedBytes;
    return AddBytes(AddBytes(AddBytes(fixed, StringFieldBytes(node.name)), StringFieldBytes(node.stringValue)),
                    ExtensionBytes(node.extension, depth + 1, watch));
}

// A large tree is written at the speed of its cache misses: asking early for
// the heap parts of a sibling ahead lets them arrive while this one is written.
inline void Prefetch(const DataAttribute& node) {
    MIRA3D_PREFETCH(node.name.GetString());
    MIRA3D_PREFETCH(node.stringValue.GetString());
    MIRA3D_PREFETCH(node.extension.subExtensions.data());
    MIRA3D_PREFETCH(node.children.data());
}
inline constexpr size_t kPrefetchAhead = 4;

// The first children are asked for before any is written, so that tables of
// kPrefetchAhead children or fewer (every table of a deep tree) are not
// written at the speed of their misses; the loop then keeps as far ahead.
inline void PrefetchFirst(const DataAttribute* children, size_t count) {
    const size_t n = count < kPrefetchAhead ? count : kPrefetchAhead;
    for (size_t i = 0; i < n; ++i) Prefetch(children[i]);
}
// Before child i of count is written.
inline void PrefetchAt(const DataAttribute* children, size_t count, size_t i) {
    if (i + kPrefetchAhead < count) Prefetch(children[i + kPrefetchAhead]);
}
inline constexpr size_t kSizingAhead = 8;

// The whole block of a tree, in one walk; kRefused for a tree the stream's
// writer would refuse somewhere inside.
inline size_t BlockBytes(const DataAttribute& node, unsigned depth, BlockWatch* watch = nullptr) {
    size_t n = OwnRecordBytes(node, depth, watch);
    const auto& children = node.children;
    for (size_t i = 0; i < children.size() && n != kRefused; ++i) {
        // Sizing reads little of each node but its attached records.
        if (i + kSizingAhead < children.size())
            MIRA3D_PREFETCH(children[i + kSizingAhead].extension.subExtensions.data());
        n = AddBytes(n, BlockBytes(children[i], depth + 1, watch));
    }
    return n;
}

// Stores into room made for exactly the sized bytes; at ends behind them.
// The position is kept in a local and handed along, since every store through
// a byte pointer could alias a member and would force it back to memory.
struct RecordWriter {
    unsigned char* at;

    void Extension(const DataBinExtention& ext) { at = PutExtension(at, ext); }
    void OwnRecord(const DataAttribute& node) { at = PutOwnRecord(at, node); }
    void Tree(const DataAttribute& node) { at = PutTree(at, node); }

    template <class T>
    static unsigned char* PutValue(unsigned char* p, T value) {
        std::memcpy(p, &value, sizeof value);
        return p + sizeof value;
    }
    static unsigned char* PutRaw(unsigned char* p, const void* data, size_t count) {
        if (count) std::memcpy(p, data, count);
        return p + count;
    }
    static unsigned char* PutString(unsigned char* p, const CString& s) {
        const std::u16string_view units = s;
        const size_t n = units.size();
        if (n == 0) {
            constexpr auto& kEmpty = Mira3DAppAttribute::layout::kEmptyStringField;
            std::memcpy(p, kEmpty, sizeof kEmpty);
            return p + sizeof kEmpty;
        }
        *p = 1;
        p = PutValue(p + 1, static_cast<uint32_t>(n * 2 + 2));
        CopyReversedUnits(p, units.data(), n);
        p += 2 * n;
        p[0] = p[1] = 0;
        return p + 2;
    }
    // A fixed-width field as it lies in a block (a bool as one byte 0 or 1).
    template <class T>
    static unsigned char* PutFixed(unsigned char* p, T value) {
        if constexpr (std::is_same_v<T, bool>) {
            return PutValue(p, static_cast<uint8_t>(value ? 1 : 0));
        } else {
            return PutValue(p, value);
        }
    }
    // The walks' sink: each field stored where the last one ended.
    struct Room {
        unsigned char* p;
        template <auto F, class T>
        MIRA3D_ALWAYS_INLINE bool operator()(Mira3DAppAttribute::layout::FieldAt<F>, const T& value) {
            if constexpr (Mira3DAppAttribute::layout::FieldAt<F>::kField.kind ==
                          Mira3DAppAttribute::BlockFieldKind::String) {
                p = PutString(p, value);
            } else {
                p = PutFixed(p, value);
            }
            return true;
        }
    };
    static unsigned char* PutExtension(unsigned char* p, const DataBinExtention& ext) {
        Room room{p};
        Mira3DAppAttribute::layout::VisitExtensionFields(ext, room);
        p = PutValue(room.p, static_cast<uint32_t>(ext.binBlocks.size()));
        for (const auto& block : ext.binBlocks) {
            p = PutValue(p, static_cast<uint32_t>(block.size()));
            p = PutRaw(p, block.data(), block.size());
        }
        p = PutValue(p, static_cast<uint32_t>(ext.subExtensions.size()));
        for (const auto& sub : ext.subExtensions) p = PutExtension(p, sub);
        return p;
    }
    static unsigned char* PutOwnRecord(unsigned char* p, const DataAttribute& node) {
        Room room{p};
        Mira3DAppAttribute::layout::VisitNodeFields(node, room);
        p = PutExtension(room.p, node.extension);
        return PutValue(p, static_cast<uint32_t>(node.children.size()));
    }
    static unsigned char* PutTree(unsigned char* p, const DataAttribute& node) {
        p = PutOwnRecord(p, node);
        // In locals: every store through p could alias the vector.
        const DataAttribute* const children = node.children.data();
        const size_t count = node.children.size();
        PrefetchFirst(children, count);
        for (size_t i = 0; i < count; ++i) {
            PrefetchAt(children, count, i);
            p = PutTree(p, children[i]);
        }
        return p;
    }
};

// SaveAttributeToBuffer with the length limit as a parameter, so that tests
// can meet the limit without a tree of 4 GiB. A tree whose block would pass
// the limit is refused from its size alone, the vector as it was and nothing
// allocated. The vector may be one of the tree's own byte blocks.
bool SaveTree(std::vector<unsigned char>& buffer, const DataAttribute& root, size_t limit);

// SaveAttributeInto with the length limit as a parameter, as SaveTree.
bool SaveTreeInto(const DataAttribute& root, size_t limit, unsigned char* (*memory)(void*, size_t), void* context);

}  // namespace mira3d::detail
