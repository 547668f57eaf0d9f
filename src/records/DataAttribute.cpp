/*
 * Gives a tree node copying, moving, swapping and comparison. Both assignments build a full
 * temporary and swap it in, and the old content is destroyed with that temporary.
 */
#include <Mira3DAppAttribute/DataAttribute.h>

#include "OwnFields.h"

#include <utility>

namespace Mira3D::DATA {

DataAttribute::DataAttribute() = default;
DataAttribute::DataAttribute(const DataAttribute& other) = default;
DataAttribute::DataAttribute(DataAttribute&& other) noexcept = default;
DataAttribute::~DataAttribute() = default;

DataAttribute& DataAttribute::operator=(const DataAttribute& other) {
    if (this != &other) {
        // Copy first: the source may lie inside this node's own subtree, and a
        // copy that fails must leave the target whole.
        DataAttribute copy(other);
        swap(copy);
    }
    return *this;
}

DataAttribute& DataAttribute::operator=(DataAttribute&& other) noexcept {
    if (this != &other) {
        // Emptying the source first allows n = std::move(n.children[0]): the child's content is
        // already in taken when the old children are destroyed.
        DataAttribute taken(std::move(other));
        swap(taken);
    }
    return *this;
}

// Both assignments rely on this list of fields; a field missing here would keep its old value in
// the target.
void DataAttribute::swap(DataAttribute& other) noexcept {
    using std::swap;
    swap(guid, other.guid);
    name.swap(other.name);
    swap(type, other.type);
    swap(flag, other.flag);
    swap(byteValue, other.byteValue);
    swap(boolValue, other.boolValue);
    swap(uintValue, other.uintValue);
    swap(ulongValue, other.ulongValue);
    swap(intValue, other.intValue);
    swap(doubleValue, other.doubleValue);
    stringValue.swap(other.stringValue);
    swap(floatValue, other.floatValue);
    swap(int64Value, other.int64Value);
    swap(guidValue, other.guidValue);
    binaryValue.swap(other.binaryValue);
    extension.swap(other.extension);
    children.swap(other.children);
}

// The vector comparison comes back to this operator for each child, so the order of children
// counts.
bool operator==(const DataAttribute& a, const DataAttribute& b) {
    return mira3d::detail::SameOwnFields(a, b) && a.extension == b.extension && a.children == b.children;
}

}  // namespace Mira3D::DATA
