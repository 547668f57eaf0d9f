#include <Mira3DAppAttribute/CAttributeBuilder.h>

#include <utility>

namespace Mira3DAppAttribute {

namespace {

// T is deduced from both the member pointer and the value, so a value whose type differs from its
// field does not compile. The extension is appended, not assigned, so building twice into one node
// would leave two entries; callers pass a fresh node.
template <class T>
bool BuildItem(DataAttribute& node, CString name, int32_t kind, T DataAttribute::*field, T value, bool flag,
               const DataBinExtention& ext) {
    node.name = std::move(name);
    node.type = kind;
    node.*field = std::move(value);
    node.flag = flag;
    // The caller's extension may be nested deeper than a block allows.
    node.extension.subExtensions.push_back(CopyTree(ext));
    CreateNewGuid(node.guid);
    return true;
}

}  // namespace

// Works on a node already in use, as Begin calls it on the builder's own root: ReleaseTree takes
// down what an earlier build left below it, however deep.
bool CAttributeBuilder::BuildRootNode(DataAttribute& node) {
    CreateNewGuid(node.guid);
    node.extension.guid = GUID_NULL;
    node.type = Mira3D::DATA::kNodeRoot;
    node.extension.binBlocks.clear();
    ReleaseTree(node);
    return true;
}

bool CAttributeBuilder::BuildTableNode(DataAttribute& node, CString name, bool flag) {
    node.type = Mira3D::DATA::kNodeTable;
    node.name = std::move(name);
    CreateNewGuid(node.guid);
    node.flag = flag;
    return true;
}

bool CAttributeBuilder::BuildTableItemNode(DataAttribute& node, CString name, bool value, bool flag,
                                           const DataBinExtention& ext) {
    return BuildItem(node, std::move(name), Mira3D::DATA::kItemBool, &DataAttribute::boolValue, value, flag, ext);
}

bool CAttributeBuilder::BuildTableItemNode(DataAttribute& node, CString name, int32_t value, bool flag,
                                           const DataBinExtention& ext) {
    return BuildItem(node, std::move(name), Mira3D::DATA::kItemInt, &DataAttribute::intValue, value, flag, ext);
}

bool CAttributeBuilder::BuildTableItemNode(DataAttribute& node, CString name, double value, bool flag,
                                           const DataBinExtention& ext) {
    return BuildItem(node, std::move(name), Mira3D::DATA::kItemDouble, &DataAttribute::doubleValue, value, flag, ext);
}

bool CAttributeBuilder::BuildTableItemNode(DataAttribute& node, CString name, CString value, bool flag,
                                           const DataBinExtention& ext) {
    return BuildItem(node, std::move(name), Mira3D::DATA::kItemString, &DataAttribute::stringValue, std::move(value),
                     flag, ext);
}

bool CAttributeBuilder::BuildTableItemNode(DataAttribute& node, CString name, CString value,
                                           const std::vector<CString>& list, bool flag, const DataBinExtention& ext) {
    BuildTableItemNode(node, std::move(name), std::move(value), flag, ext);
    auto& own = node.extension;
    own.extType = kStringListExtType;
    own.displayName = kStringListExtDisplayName;
    own.name = kStringListExtName;
    own.binBlocks.resize(1);
    return SaveStringListToBuffer(own.binBlocks.front(), list);
}

}  // namespace Mira3DAppAttribute
