#include <Mira3DAppAttribute/CAttributeBuilder.h>

#include <string_view>
#include <utility>

namespace Mira3DAppAttribute {

namespace {

// Sibling names mostly differ in length or in a trailing number, so testing
// the length and the last unit first turns most siblings down without walking
// a shared stem; the result is plain equality.
bool SameName(std::u16string_view a, std::u16string_view b) noexcept {
    return a.size() == b.size() && (a.empty() || (a.back() == b.back() && a == b));
}

}  // namespace

CAttributeBuilder::CAttributeBuilder() = default;

// The tree is copied in bounded stack, as a builder may hold one nested to any depth.
CAttributeBuilder::CAttributeBuilder(const CAttributeBuilder& other) : root(CopyTree(other.root)) {
    // The copy's open tables are the matching nodes of its own tree: each
    // entry above the root is found again by its position among its siblings.
    if (other.nodeStack.empty()) return;
    nodeStack.push_back(&root);
    for (size_t i = 1; i < other.nodeStack.size(); ++i) {
        const DataAttribute* parent = other.nodeStack[i - 1];
        const auto index = static_cast<size_t>(other.nodeStack[i] - parent->children.data());
        nodeStack.push_back(&nodeStack.back()->children[index]);
    }
}

CAttributeBuilder& CAttributeBuilder::operator=(const CAttributeBuilder& other) {
    if (this != &other) {
        CAttributeBuilder copy(other);
        // Swapping roots hands over the children's storage unchanged, so the
        // copy's entries stay valid; only the bottom one must name our root.
        root.swap(copy.root);
        nodeStack.swap(copy.nodeStack);
        if (!nodeStack.empty()) nodeStack.front() = &root;
    }
    return *this;
}

// A tree built in code can be far deeper than a block may nest.
CAttributeBuilder::~CAttributeBuilder() { ReleaseTree(root); }

CString CAttributeBuilder::GetBuilderName() { return CString(u"CAttributeBuilder"); }

uint32_t CAttributeBuilder::GetBuilderVersion() { return 100; }

bool CAttributeBuilder::Begin() {
    BuildRootNode(root);
    nodeStack.clear();
    nodeStack.push_back(&root);
    return true;
}

bool CAttributeBuilder::End(DataAttribute& node) {
    DataAttribute copy = CopyTree(root);
    node.swap(copy);
    ReleaseTree(copy);
    return true;
}

bool CAttributeBuilder::BeginTable(CString name) {
    if (nodeStack.empty()) return false;
    DataAttribute table;
    BuildTableNode(table, std::move(name), false);
    auto& siblings = nodeStack.back()->children;
    siblings.push_back(std::move(table));
    nodeStack.push_back(&siblings.back());
    return true;
}

bool CAttributeBuilder::EndTable() {
    if (root.children.empty() || nodeStack.size() < 2) return false;
    nodeStack.pop_back();
    return true;
}

bool CAttributeBuilder::SetTableItem(CString name, const DataAttribute& item) {
    if (!CanSetItem()) return false;
    // Being private, this is reached only from this class's item operations
    // (an override cannot call it), and each hands over a node of its own
    // that it drops on return: the node is taken, which ends the same as a
    // copy but allocates nothing.
    auto& taken = const_cast<DataAttribute&>(item);
    auto& siblings = nodeStack.back()->children;
    const std::u16string_view key = name;
    for (auto& child : siblings) {
        if (SameName(child.name, key)) {
            // The replaced node may be a table nested to any depth.
            ReleaseTree(child);
            child = std::move(taken);
            return true;
        }
    }
    // Tables mostly get several items: start at four rather than one, which
    // saves two reallocations and their moves of whole nodes.
    if (siblings.capacity() == 0) siblings.reserve(4);
    siblings.push_back(std::move(taken));
    return true;
}

// Each public item operation builds its node apart from the tree and hands it
// to the private SetTableItem through the virtual table.
bool CAttributeBuilder::SetTableItem(CString name, CString value, bool flag, const DataBinExtention& ext) {
    if (!CanSetItem()) return false;
    DataAttribute item;
    BuildTableItemNode(item, name, std::move(value), flag, ext);
    return SetTableItem(std::move(name), std::as_const(item));
}

bool CAttributeBuilder::SetTableItem(CString name, double value, bool flag, const DataBinExtention& ext) {
    if (!CanSetItem()) return false;
    DataAttribute item;
    BuildTableItemNode(item, name, value, flag, ext);
    return SetTableItem(std::move(name), std::as_const(item));
}

bool CAttributeBuilder::SetTableItem(CString name, int32_t value, bool flag, const DataBinExtention& ext) {
    if (!CanSetItem()) return false;
    DataAttribute item;
    BuildTableItemNode(item, name, value, flag, ext);
    return SetTableItem(std::move(name), std::as_const(item));
}

bool CAttributeBuilder::SetTableItem(CString name, bool value, bool flag, const DataBinExtention& ext) {
    if (!CanSetItem()) return false;
    DataAttribute item;
    BuildTableItemNode(item, name, value, flag, ext);
    return SetTableItem(std::move(name), std::as_const(item));
}

bool CAttributeBuilder::SetTableListItem(CString name, CString value, const std::vector<CString>& list, bool flag,
                                         const DataBinExtention& ext) {
    if (!CanSetItem()) return false;
    DataAttribute item;
    if (!BuildTableItemNode(item, name, std::move(value), list, flag, ext)) return false;
    return SetTableItem(std::move(name), std::as_const(item));
}

}  // namespace Mira3DAppAttribute
