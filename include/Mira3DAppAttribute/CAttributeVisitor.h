#pragma once

#include <Mira3DAppAttribute/CString.h>
#include <Mira3DAppAttribute/DataAttribute.h>
#include <Mira3DAppAttribute/DataBinExtention.h>
#include <Mira3DAppAttribute/Export.h>

#include <cstdint>
#include <deque>

namespace Mira3DAppAttribute {

using Mira3D::DATA::DataAttribute;
using ZephModel3DView::DataBinExtention;

// A cursor over a caller's tree, which must outlive it. It owns nothing and
// edits the tree in place. Its own edits touch only the current node's
// children and never invalidate its path; any other change to the children of
// a node on the path leaves the cursor usable only through Init or
// SeekToRootNode. Copies are independent cursors over the same tree.
class MIRA3D_API CAttributeVisitor {
public:
    CAttributeVisitor();
    CAttributeVisitor(const CAttributeVisitor& other);
    CAttributeVisitor& operator=(const CAttributeVisitor& other);
    ~CAttributeVisitor();

    virtual CString GetVisitorName();
    virtual uint32_t GetVisitorVersion();
    // Binds to a tree (any node may serve as root) with the cursor on it.
    virtual bool Init(DataAttribute& root);
    // Enters the first child table (kind 1) of that name; items never match.
    virtual bool SeekToSubTable(CString name);
    virtual bool SeekToParent();
    virtual bool SeekToRootNode();
    // From the root, one table per dotted segment, empty segments included.
    // On false the cursor stays on the deepest table reached.
    virtual bool SeekToTableFullPath(CString path);
    // Appends a deep copy of node to the current node's children.
    virtual bool AddSubNodeToCurrent(const DataAttribute& node);
    // Removes the first child of that name, of any kind; true even when none
    // bears it (false only without a current node).
    virtual bool DelSubNodeFromCurrent(CString name);
    // The first item of the overload's kind with that name in the current
    // table, and its first attached extension (ext unchanged when it has none).
    // On false both out parameters are unchanged.
    virtual bool GetTableItem(CString name, CString& value, DataBinExtention& ext) const;
    virtual bool GetTableItem(CString name, double& value, DataBinExtention& ext) const;
    virtual bool GetTableItem(CString name, int32_t& value, DataBinExtention& ext) const;
    virtual bool GetTableItem(CString name, bool& value, DataBinExtention& ext) const;
    virtual uint32_t GetSubItemsCount();
    virtual uint32_t GetSubTablesCount();
    // The same counts for a read-only visitor. Not virtual, as the order of
    // the virtual operations above is part of the exported interface, and an
    // override of the counts above is not called through these.
    uint32_t GetSubItemsCount() const;
    uint32_t GetSubTablesCount() const;

private:
    DataAttribute* Current() const noexcept { return root && !nodeStack.empty() ? nodeStack.back() : nullptr; }
    template <class T>
    bool FindItem(const CString& name, int32_t kind, T DataAttribute::*field, T& value, DataBinExtention& ext) const;

    DataAttribute* root;
    std::deque<DataAttribute*> nodeStack;
};

}  // namespace Mira3DAppAttribute
