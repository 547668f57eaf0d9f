#pragma once

// Code: this header alone.

#include <Mira3DAppAttribute/Compiler.h>
#include <Mira3DAppAttribute/DataAttribute.h>
#include <Mira3DAppAttribute/DataBinExtention.h>

#include <cstddef>
#include <type_traits>

namespace Mira3DAppAttribute {

// What a field of an attribute block holds: its width and how it reads.
enum class BlockFieldKind {
    Guid,    // 16 bytes
    String,  // a whole string field: flag, length, payload
    Int32,
    UInt32,
    Bool,
    Byte,
    Double,
    Float,
    Int64,
    Count,   // unsigned 32-bit count of the records or blocks that follow
    Length,  // unsigned 32-bit byte count of the byte block that follows
    Bytes,   // a byte block's payload
};

}  // namespace Mira3DAppAttribute

// The node and extension records of an attribute block, field by field in the
// order they lie in a block: the one description that the writers, both
// readers and the tools that explain or print blocks take their field names,
// kinds and widths from.
//
// Node record: the node fields below, its extension record, then the count
// of child node records that follow it. Extension record: the extension
// fields below, the count of byte blocks (each a Length and its Bytes), then
// the count of sub-extension records that follow.
namespace Mira3DAppAttribute::layout {

using K = BlockFieldKind;

// Bytes of a field of fixed width; for a string field its flag and length
// (the payload follows), for a byte block's payload 0 (its length says).
constexpr size_t FieldBytes(BlockFieldKind kind) {
    switch (kind) {
        case K::Guid:
            return 16;
        case K::String:
            return 5;
        case K::Bool:
        case K::Byte:
            return 1;
        case K::Double:
        case K::Int64:
            return 8;
        case K::Bytes:
            return 0;
        case K::Int32:
        case K::UInt32:
        case K::Float:
        case K::Count:
        case K::Length:
            return 4;
    }
    return 0;
}

// A string field: flag byte (1 = UTF-16LE), unsigned 32-bit payload length L,
// then L bytes. The head is also the smallest string field a damaged block
// may present (L = 0).
inline constexpr size_t kStringHeadBytes = FieldBytes(K::String);
// The empty string as written: flag 1, L = 2, the NUL code unit. Most string
// fields of a tree are empty, so writers and readers treat it as one piece.
inline constexpr unsigned char kEmptyStringField[7] = {1, 2, 0, 0, 0, 0, 0};

struct Field {
    const char* name;  // as in field paths and in the JSON form
    BlockFieldKind kind;
};

enum NodeField : size_t {
    kGuid,
    kName,
    kType,
    kFlag,
    kByteValue,
    kBoolValue,
    kUintValue,
    kUlongValue,
    kIntValue,
    kDoubleValue,
    kStringValue,
    kFloatValue,
    kInt64Value,
    kGuidValue,
    kNodeFieldCount
};

inline constexpr Field kNodeFields[kNodeFieldCount] = {
    {"guid", K::Guid},        {"name", K::String},        {"type", K::Int32},         {"flag", K::Bool},
    {"byteValue", K::Byte},   {"boolValue", K::Bool},     {"uintValue", K::UInt32},   {"ulongValue", K::UInt32},
    {"intValue", K::Int32},   {"doubleValue", K::Double}, {"stringValue", K::String}, {"floatValue", K::Float},
    {"int64Value", K::Int64}, {"guidValue", K::Guid},
};
// Behind the node fields: the record's extension, then its children count.
inline constexpr const char* kNodeExtension = "extension";
inline constexpr Field kNodeChildren = {"children", K::Count};

enum ExtensionField : size_t { kExtGuid, kExtDisplayName, kExtName, kExtType, kExtensionFieldCount };

inline constexpr Field kExtensionFields[kExtensionFieldCount] = {
    {"guid", K::Guid},
    {"displayName", K::String},
    {"name", K::String},
    {"extType", K::UInt32},
};
// Behind the extension fields: the byte blocks, then the sub-extensions.
inline constexpr Field kExtensionBinBlocks = {"binBlocks", K::Count};
inline constexpr Field kExtensionSubExtensions = {"subExtensions", K::Count};

// Bytes of the fields [first, last) of a table, string fields at their head.
constexpr size_t RunBytes(const Field* table, size_t first, size_t last) {
    size_t n = 0;
    for (size_t i = first; i < last; ++i) n += FieldBytes(table[i].kind);
    return n;
}
// Offset of a field of the node's fixed-width run behind the name.
consteval size_t FixedRunOffset(NodeField f) { return RunBytes(kNodeFields, kType, f); }
consteval size_t TailRunOffset(NodeField f) { return RunBytes(kNodeFields, kFloatValue, f); }

// The fixed-width runs of a node record on either side of stringValue, each
// read and written in one piece.
inline constexpr size_t kFixedRunBytes = RunBytes(kNodeFields, kType, kStringValue);
inline constexpr size_t kTailRunBytes = RunBytes(kNodeFields, kFloatValue, kNodeFieldCount);
// An extension record's fixed-width fields: guid, extType, the two counts.
inline constexpr size_t kExtensionFixedBytes = FieldBytes(K::Guid) + FieldBytes(K::UInt32) + 2 * FieldBytes(K::Count);
// A node record's fixed-width fields: guid, both runs, the children count.
inline constexpr size_t kNodeFixedBytes = FieldBytes(K::Guid) + kFixedRunBytes + kTailRunBytes + FieldBytes(K::Count);

// Smallest encodings a damaged block may present (string fields with L = 0),
// the budget by which announced counts are bounded.
inline constexpr size_t kMinStringFieldBytes = kStringHeadBytes;
inline constexpr size_t kMinByteBlockBytes = FieldBytes(K::Length);
inline constexpr size_t kMinExtensionRecordBytes = RunBytes(kExtensionFields, 0, kExtensionFieldCount) +
                                                   FieldBytes(kExtensionBinBlocks.kind) +
                                                   FieldBytes(kExtensionSubExtensions.kind);
inline constexpr size_t kMinNodeRecordBytes =
    RunBytes(kNodeFields, 0, kNodeFieldCount) + kMinExtensionRecordBytes + FieldBytes(kNodeChildren.kind);

// The format is fixed: a change here changes every block.
static_assert(kFixedRunBytes == 27 && kTailRunBytes == 28);
static_assert(kMinExtensionRecordBytes == 38 && kMinNodeRecordBytes == 123);
static_assert(kNodeFixedBytes == 16 + 27 + 28 + 4 && kExtensionFixedBytes == 16 + 4 + 4 + 4);

// ---- the field walks ------------------------------------------------------
//
// The order of the fields in a record exists once, in VisitNodeFields and
// VisitExtensionFields: each calls sink(FieldAt<f>{}, member) for every field
// of its table in block order, the field known at compile time, and stops at
// the first call that returns false. Templates over the sink, forced inline:
// a coder on a walk compiles to the code it would have written by hand.
//
// On the walks: the record writer (RecordWriter.h, for saves and for the
// stream's one-reservation records), the stream's field-by-field writer
// (CDataBlockExt's Put*), the checked reader (CDataBlockExt's NodeFields and
// ExtensionFields) and the fast reader (CDataBlockExt.cpp's FastFields). The
// test RecordLayout.EveryCoderTakesTheFieldsInTheTablesOrder holds each of
// them to the tables.
// The structure around the fields (extension, byte blocks, nested records,
// counts) is each coder's own, as the comment above the tables describes.

constexpr Field Describe(NodeField f) { return kNodeFields[f]; }
constexpr Field Describe(ExtensionField f) { return kExtensionFields[f]; }

constexpr size_t FieldCount(NodeField) { return kNodeFieldCount; }
constexpr size_t FieldCount(ExtensionField) { return kExtensionFieldCount; }

// The fixed-width run a field lies in: the fields between two string fields
// of its table, which coders may move in one piece.
template <class E>
constexpr bool InRun(E f, size_t i) {
    return i < FieldCount(f) && Describe(static_cast<E>(i)).kind != K::String;
}
template <class E>
constexpr size_t RunOffsetOf(E f) {
    size_t begin = f;
    while (begin > 0 && InRun(f, begin - 1)) --begin;
    size_t n = 0;
    for (size_t i = begin; i < f; ++i) n += FieldBytes(Describe(static_cast<E>(i)).kind);
    return n;
}
template <class E>
constexpr size_t RunBytesOf(E f) {
    size_t n = RunOffsetOf(f);
    for (size_t i = f; InRun(f, i); ++i) n += FieldBytes(Describe(static_cast<E>(i)).kind);
    return n;
}

// A field of a record as a type: its name and kind, and for a fixed-width
// field its offset in its run and the run's bytes.
template <auto F>
struct FieldAt {
    static constexpr Field kField = Describe(F);
    static constexpr size_t kRunOffset = RunOffsetOf(F);
    static constexpr size_t kRunBytes = RunBytesOf(F);
};
static_assert(FieldAt<kType>::kRunBytes == kFixedRunBytes && FieldAt<kFloatValue>::kRunBytes == kTailRunBytes);
static_assert(FieldAt<kDoubleValue>::kRunOffset == FixedRunOffset(kDoubleValue));

// A record member has the width its field has in a block; a string field is
// a CString.
template <auto F, class Member>
inline constexpr bool kMemberFits = std::is_same_v<std::remove_const_t<Member>, CString>
                                        ? Describe(F).kind == K::String
                                        : Describe(F).kind != K::String &&
                                              sizeof(Member) == FieldBytes(Describe(F).kind);

template <auto F, class Member, class Sink>
MIRA3D_ALWAYS_INLINE bool Visit(Sink& sink, Member& member) {
    static_assert(kMemberFits<F, Member>, "a record member and its field differ in width");
    return sink(FieldAt<F>{}, member);
}

// Node is DataAttribute for a reader, const DataAttribute for a writer.
template <class Node, class Sink>
MIRA3D_ALWAYS_INLINE bool VisitNodeFields(Node& node, Sink&& sink) {
    static_assert(std::is_same_v<std::remove_const_t<Node>, Mira3D::DATA::DataAttribute>);
    return Visit<kGuid>(sink, node.guid) && Visit<kName>(sink, node.name) && Visit<kType>(sink, node.type) &&
           Visit<kFlag>(sink, node.flag) && Visit<kByteValue>(sink, node.byteValue) &&
           Visit<kBoolValue>(sink, node.boolValue) && Visit<kUintValue>(sink, node.uintValue) &&
           Visit<kUlongValue>(sink, node.ulongValue) && Visit<kIntValue>(sink, node.intValue) &&
           Visit<kDoubleValue>(sink, node.doubleValue) && Visit<kStringValue>(sink, node.stringValue) &&
           Visit<kFloatValue>(sink, node.floatValue) && Visit<kInt64Value>(sink, node.int64Value) &&
           Visit<kGuidValue>(sink, node.guidValue);
}
static_assert(kGuidValue + 1 == kNodeFieldCount, "a node field is missing from VisitNodeFields");

// Ext is DataBinExtention for a reader, const DataBinExtention for a writer.
template <class Ext, class Sink>
MIRA3D_ALWAYS_INLINE bool VisitExtensionFields(Ext& ext, Sink&& sink) {
    static_assert(std::is_same_v<std::remove_const_t<Ext>, ZephModel3DView::DataBinExtention>);
    return Visit<kExtGuid>(sink, ext.guid) && Visit<kExtDisplayName>(sink, ext.displayName) &&
           Visit<kExtName>(sink, ext.name) && Visit<kExtType>(sink, ext.extType);
}
static_assert(kExtType + 1 == kExtensionFieldCount, "an extension field is missing from VisitExtensionFields");

}  // namespace Mira3DAppAttribute::layout
