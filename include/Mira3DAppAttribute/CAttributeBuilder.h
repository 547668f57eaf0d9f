#pragma once

// Code: src/builder/CAttributeBuilder.cpp, NodeConstruction.cpp, SimpleBuildingAttribute.cpp, BlockBuffer.cpp.

#include <Mira3DAppAttribute/CString.h>
#include <Mira3DAppAttribute/DataAttribute.h>
#include <Mira3DAppAttribute/DataBinExtention.h>
#include <Mira3DAppAttribute/Export.h>

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace Mira3DAppAttribute {

using Mira3D::DATA::DataAttribute;
using ZephModel3DView::DataBinExtention;

// Builds an attribute tree table by table. The builder owns the tree; End
// copies it out. Every operation tests its preconditions first, so a false
// result leaves the tree and the open tables as they were.
//
// A copied builder has its own tree and its open tables point at the matching
// nodes of that tree (same depth, same positions): building goes on in the
// copy independently of the original.
//
// String literals: u"..." would convert to bool before CString, so the item
// operations have const char16_t* overloads that store a string. Any other
// pointer ("DN100", s.c_str(), L"...") is refused at compile time rather than
// stored as true: narrow text has no code set the module could assume.
class MIRA3D_API CAttributeBuilder {
public:
    CAttributeBuilder();
    CAttributeBuilder(const CAttributeBuilder& other);
    CAttributeBuilder& operator=(const CAttributeBuilder& other);
    virtual ~CAttributeBuilder();

    virtual CString GetBuilderName();
    virtual uint32_t GetBuilderVersion();
    // Starts a new tree: the root gets a new guid and loses its children.
    virtual bool Begin();
    // Copies the tree, open tables included, into node; building may go on.
    virtual bool End(DataAttribute& node);
    // Appends a table to the current node and makes it current.
    virtual bool BeginTable(CString name);
    // Closes the current table; the root is never closed.
    virtual bool EndTable();

private:
    // Replaces the first child named name (any kind, keeping its position), or
    // appends the item.
    virtual bool SetTableItem(CString name, const DataAttribute& item);

public:
    virtual bool SetTableItem(CString name, CString value, bool flag, const DataBinExtention& ext);
    virtual bool SetTableItem(CString name, double value, bool flag, const DataBinExtention& ext);
    virtual bool SetTableItem(CString name, int32_t value, bool flag, const DataBinExtention& ext);
    virtual bool SetTableItem(CString name, bool value, bool flag, const DataBinExtention& ext);
    // A string item with its string value list.
    virtual bool SetTableListItem(CString name, CString value, const std::vector<CString>& list, bool flag,
                                  const DataBinExtention& ext);

    bool SetTableItem(CString name, const char16_t* value, bool flag, const DataBinExtention& ext) {
        return SetTableItem(std::move(name), CString(value), flag, ext);
    }
    template <class T>
    bool SetTableItem(CString name, const T* value, bool flag, const DataBinExtention& ext) = delete;

    // Node constructors: each sets only the fields of its kind of node and
    // gives the node a new guid.
    static bool BuildRootNode(DataAttribute& node);
    static bool BuildTableNode(DataAttribute& node, CString name, bool flag);
    static bool BuildTableItemNode(DataAttribute& node, CString name, bool value, bool flag,
                                   const DataBinExtention& ext);
    static bool BuildTableItemNode(DataAttribute& node, CString name, int32_t value, bool flag,
                                   const DataBinExtention& ext);
    static bool BuildTableItemNode(DataAttribute& node, CString name, double value, bool flag,
                                   const DataBinExtention& ext);
    static bool BuildTableItemNode(DataAttribute& node, CString name, CString value, bool flag,
                                   const DataBinExtention& ext);
    // False when the list could not be stored; the node then keeps the string
    // item's fields and the list marking, and its first block its content.
    static bool BuildTableItemNode(DataAttribute& node, CString name, CString value, const std::vector<CString>& list,
                                   bool flag, const DataBinExtention& ext);
    static bool BuildTableItemNode(DataAttribute& node, CString name, const char16_t* value, bool flag,
                                   const DataBinExtention& ext) {
        return BuildTableItemNode(node, std::move(name), CString(value), flag, ext);
    }
    template <class T>
    static bool BuildTableItemNode(DataAttribute& node, CString name, const T* value, bool flag,
                                   const DataBinExtention& ext) = delete;

    // The attribute block of the tree: true when written, and the vector then
    // holds exactly the block. False, with the vector unchanged, when the tree
    // is nested deeper than a block may be or its block would pass 4 GiB.
    static bool SaveAttributeToBuffer(std::vector<unsigned char>& buffer, const DataAttribute& root);
    // True when a whole node record with its subtree was read. Fills node in
    // place and rolls nothing back on failure; fewer than 4 bytes leave it
    // untouched. Bytes behind the root record are ignored.
    static bool ReadAttributeFromBuffer(const std::vector<unsigned char>& buffer, DataAttribute& node);

    // A tree of tables and string items from (dotted path, value) pairs; paths
    // of fewer than two segments are skipped. False, with the root untouched,
    // when pairs is empty.
    static bool SimpleBuildingAttribute(DataAttribute& root, std::vector<std::pair<CString, CString>> pairs, bool flag);

private:
    bool CanSetItem() const noexcept { return !root.children.empty() && !nodeStack.empty(); }

    DataAttribute root;
    std::deque<DataAttribute*> nodeStack;
};

// The string value list blob: the count, then every string as a string field.
MIRA3D_API bool SaveStringListToBuffer(std::vector<unsigned char>& buffer, const std::vector<CString>& list);

// The extension record that carries an item's string value list: this type
// and name, and the list blob as its only byte block.
inline constexpr int kStringListExtType = 2;
inline constexpr char16_t kStringListExtName[] = u"StringListValues";
inline constexpr char16_t kStringListExtDisplayName[] = u"字符串取值列表";

MIRA3D_API bool IsStringListRecord(const DataBinExtention& ext);

// The list that a string value list record's blob holds; false, and list
// unspecified, when the blob does not read whole.
MIRA3D_API bool ReadStringListFromBuffer(const std::vector<unsigned char>& blob, std::vector<CString>& list);

}  // namespace Mira3DAppAttribute

using Mira3DAppAttribute::IsStringListRecord;
using Mira3DAppAttribute::ReadStringListFromBuffer;
using Mira3DAppAttribute::SaveStringListToBuffer;
