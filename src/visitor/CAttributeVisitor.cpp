/*
 * Moves a cursor through an attribute tree that the caller owns, and reads or edits the node it
 * stands on. The cursor is nodeStack, the pointers from the root down to the current table; Init
 * must set it up first, since root is null until then. The seek methods push, pop or reset that
 * stack, and the getters, counters and edits work on the node that Current() gives.
 */
#include <Mira3DAppAttribute/CAttributeVisitor.h>
#include <Mira3DAppAttribute/DottedPath.h>

#include <utility>
#include <vector>

namespace Mira3DAppAttribute {

using Mira3D::DATA::kNodeTable;

CAttributeVisitor::CAttributeVisitor() : root(nullptr) {}
// A copy has a stack of its own but points into the same tree, so an edit through one is seen by
// the other.
CAttributeVisitor::CAttributeVisitor(const CAttributeVisitor& other) = default;
CAttributeVisitor& CAttributeVisitor::operator=(const CAttributeVisitor& other) = default;
CAttributeVisitor::~CAttributeVisitor() = default;

CString CAttributeVisitor::GetVisitorName() { return CString(u"CAttributeVisitor"); }

uint32_t CAttributeVisitor::GetVisitorVersion() { return 100; }

bool CAttributeVisitor::Init(DataAttribute& node) {
    root = &node;
    nodeStack.clear();
    nodeStack.push_back(root);
    return true;
}

bool CAttributeVisitor::SeekToSubTable(CString name) {
    DataAttribute* current = Current();
    if (!current) return false;
    for (auto& child : current->children) {
        // An item that shares the table's name is passed over, and of two tables with one name the
        // first wins. The stack is unchanged when nothing matches.
        if (child.type == kNodeTable && child.name == name) {
            nodeStack.push_back(&child);
            return true;
        }
    }
    return false;
}

bool CAttributeVisitor::SeekToParent() {
    if (!root || nodeStack.size() < 2) return false;
    nodeStack.pop_back();
    return true;
}

bool CAttributeVisitor::SeekToRootNode() {
    if (!root) return false;
    nodeStack.clear();
    nodeStack.push_back(root);
    return true;
}

bool CAttributeVisitor::SeekToTableFullPath(CString path) {
    // A path that breaks off leaves the cursor on the last table it reached: "A.B.C" without a C
    // ends on B. An empty path gives no segments and ends on the root.
    if (!SeekToRootNode()) return false;
    std::vector<CString> segments;
    SplitPathSegments(path, segments);
    for (auto& segment : segments)
        if (!SeekToSubTable(std::move(segment))) return false;
    return true;
}

bool CAttributeVisitor::AddSubNodeToCurrent(const DataAttribute& node) {
    DataAttribute* current = Current();
    if (!current) return false;
    // The stack holds this node and its ancestors but not its children, so its own pointers
    // outlive a reallocation here.
    current->children.push_back(node);
    return true;
}

bool CAttributeVisitor::DelSubNodeFromCurrent(CString name) {
    DataAttribute* current = Current();
    if (!current) return false;
    auto& children = current->children;
    for (auto it = children.begin(); it != children.end(); ++it) {
        if (it->name == name) {
            // The erase invalidates the iterator, so the loop must stop; one match goes, of
            // whatever type, and a name that is not found still gives true.
            children.erase(it);
            break;
        }
    }
    return true;
}

template <class T>
bool CAttributeVisitor::FindItem(const CString& name, int32_t kind, T DataAttribute::*field, T& value,
                                 DataBinExtention& ext) const {
    const DataAttribute* current = Current();
    if (!current || current->type != kNodeTable) return false;
    for (const auto& child : current->children) {
        if (child.type != kind || !(child.name == name)) continue;
        // Copy the extension first: if that copy fails, value is untouched too.
        if (!child.extension.subExtensions.empty()) ext = child.extension.subExtensions.front();
        value = child.*field;
        return true;
    }
    return false;
}

bool CAttributeVisitor::GetTableItem(CString name, CString& value, DataBinExtention& ext) const {
    return FindItem(name, Mira3D::DATA::kItemString, &DataAttribute::stringValue, value, ext);
}

bool CAttributeVisitor::GetTableItem(CString name, double& value, DataBinExtention& ext) const {
    return FindItem(name, Mira3D::DATA::kItemDouble, &DataAttribute::doubleValue, value, ext);
}

bool CAttributeVisitor::GetTableItem(CString name, int32_t& value, DataBinExtention& ext) const {
    return FindItem(name, Mira3D::DATA::kItemInt, &DataAttribute::intValue, value, ext);
}

bool CAttributeVisitor::GetTableItem(CString name, bool& value, DataBinExtention& ext) const {
    return FindItem(name, Mira3D::DATA::kItemBool, &DataAttribute::boolValue, value, ext);
}

// as_const picks the const overload; without it this would call itself without end.
uint32_t CAttributeVisitor::GetSubItemsCount() { return std::as_const(*this).GetSubItemsCount(); }

uint32_t CAttributeVisitor::GetSubTablesCount() { return std::as_const(*this).GetSubTablesCount(); }

uint32_t CAttributeVisitor::GetSubItemsCount() const {
    const DataAttribute* current = Current();
    if (!current) return 0;
    uint32_t count = 0;
    for (const auto& child : current->children) count += child.type != kNodeTable;
    return count;
}

uint32_t CAttributeVisitor::GetSubTablesCount() const {
    const DataAttribute* current = Current();
    if (!current) return 0;
    uint32_t count = 0;
    for (const auto& child : current->children) count += child.type == kNodeTable;
    return count;
}

}  // namespace Mira3DAppAttribute
