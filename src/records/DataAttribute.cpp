#include <Mira3DAppAttribute/DataAttribute.h>

#include <bit>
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
        DataAttribute taken(std::move(other));
        swap(taken);
    }
    return *this;
}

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

bool operator==(const DataAttribute& a, const DataAttribute& b) {
    return a.guid == b.guid && a.name == b.name && a.type == b.type && a.flag == b.flag && a.byteValue == b.byteValue &&
           a.boolValue == b.boolValue && a.uintValue == b.uintValue && a.ulongValue == b.ulongValue &&
           a.intValue == b.intValue &&
           std::bit_cast<uint64_t>(a.doubleValue) == std::bit_cast<uint64_t>(b.doubleValue) &&
           a.stringValue == b.stringValue &&
           std::bit_cast<uint32_t>(a.floatValue) == std::bit_cast<uint32_t>(b.floatValue) &&
           a.int64Value == b.int64Value && a.guidValue == b.guidValue && a.binaryValue == b.binaryValue &&
           a.extension == b.extension && a.children == b.children;
}

}  // namespace Mira3D::DATA
