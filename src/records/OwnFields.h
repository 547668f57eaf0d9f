#pragma once

// A record's own fields, without its nested lists (children, subExtensions)
// and, for a node, without its extension: what a walk over a tree handles at
// each record.

#include <Mira3DAppAttribute/DataAttribute.h>
#include <Mira3DAppAttribute/DataBinExtention.h>

#include <bit>
#include <cstdint>

namespace mira3d::detail {

using Mira3D::DATA::DataAttribute;
using ZephModel3DView::DataBinExtention;

// Doubles and floats by their bits: NaN equals itself, -0.0 differs from 0.0.
inline bool SameOwnFields(const DataAttribute& a, const DataAttribute& b) {
    return a.guid == b.guid && a.name == b.name && a.type == b.type && a.flag == b.flag && a.byteValue == b.byteValue &&
           a.boolValue == b.boolValue && a.uintValue == b.uintValue && a.ulongValue == b.ulongValue &&
           a.intValue == b.intValue &&
           std::bit_cast<uint64_t>(a.doubleValue) == std::bit_cast<uint64_t>(b.doubleValue) &&
           a.stringValue == b.stringValue &&
           std::bit_cast<uint32_t>(a.floatValue) == std::bit_cast<uint32_t>(b.floatValue) &&
           a.int64Value == b.int64Value && a.guidValue == b.guidValue && a.binaryValue == b.binaryValue;
}

inline bool SameOwnFields(const DataBinExtention& a, const DataBinExtention& b) {
    return a.guid == b.guid && a.displayName == b.displayName && a.name == b.name && a.extType == b.extType &&
           a.binBlocks == b.binBlocks;
}

inline void CopyOwnFields(const DataAttribute& from, DataAttribute& to) {
    to.guid = from.guid;
    to.name = from.name;
    to.type = from.type;
    to.flag = from.flag;
    to.byteValue = from.byteValue;
    to.boolValue = from.boolValue;
    to.uintValue = from.uintValue;
    to.ulongValue = from.ulongValue;
    to.intValue = from.intValue;
    to.doubleValue = from.doubleValue;
    to.stringValue = from.stringValue;
    to.floatValue = from.floatValue;
    to.int64Value = from.int64Value;
    to.guidValue = from.guidValue;
    to.binaryValue = from.binaryValue;
}

inline void CopyOwnFields(const DataBinExtention& from, DataBinExtention& to) {
    to.guid = from.guid;
    to.displayName = from.displayName;
    to.name = from.name;
    to.extType = from.extType;
    to.binBlocks = from.binBlocks;
}

}  // namespace mira3d::detail
