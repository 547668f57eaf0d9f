/*
 * Gives an extension record, with its nested records, the same copy, move, swap and comparison
 * scheme as a node.
 */
#include <Mira3DAppAttribute/DataBinExtention.h>

#include "OwnFields.h"

#include <utility>

namespace ZephModel3DView {

DataBinExtention::DataBinExtention() = default;
DataBinExtention::DataBinExtention(const DataBinExtention& other) = default;
DataBinExtention::DataBinExtention(DataBinExtention&& other) noexcept = default;
DataBinExtention::~DataBinExtention() = default;

DataBinExtention& DataBinExtention::operator=(const DataBinExtention& other) {
    if (this != &other) {
        // The copy is complete before the target changes, so assigning from one of its own
        // subExtensions works and a failed allocation leaves the target intact.
        DataBinExtention copy(other);
        swap(copy);
    }
    return *this;
}

DataBinExtention& DataBinExtention::operator=(DataBinExtention&& other) noexcept {
    if (this != &other) {
        DataBinExtention taken(std::move(other));
        swap(taken);
    }
    return *this;
}

// A new field must be added here too, or assignment would drop it.
void DataBinExtention::swap(DataBinExtention& other) noexcept {
    using std::swap;
    swap(guid, other.guid);
    displayName.swap(other.displayName);
    name.swap(other.name);
    swap(extType, other.extType);
    binBlocks.swap(other.binBlocks);
    subExtensions.swap(other.subExtensions);
}

// Nested records are compared in order, through this same operator.
bool operator==(const DataBinExtention& a, const DataBinExtention& b) {
    return mira3d::detail::SameOwnFields(a, b) && a.subExtensions == b.subExtensions;
}

}  // namespace ZephModel3DView
