/*
 * Builds sample attribute trees and checks that they come through a save and a read unchanged.
 * SampleTree fills nested tables through CAttributeBuilder with the records from SampleExtension,
 * and PopulatedTarget gives a destination that is already occupied. ExpectWhole sends a tree
 * through a block and back. The Clear helpers walk a tree recursively and blank the fields a
 * comparison has to leave out.
 */
#pragma once

#include <Mira3DAppAttribute/Mira3DAppAttribute.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace robust {

using Bytes = std::vector<unsigned char>;
using Mira3D::DATA::DataAttribute;
using Mira3DAppAttribute::CAttributeBuilder;
using Mira3DAppAttribute::CAttributeVisitor;
using ZephModel3DView::DataBinExtention;

inline void ClearBinaryValues(DataAttribute& n) {
    n.binaryValue.clear();
    for (auto& c : n.children) ClearBinaryValues(c);
}

// New GUIDs differ from run to run; structure and values must not.
inline void ClearGuids(DataAttribute& n) {
    n.guid = GUID_NULL;
    for (auto& c : n.children) ClearGuids(c);
}

// Takes its argument by value, so the clearing happens on a copy and the caller's tree keeps its
// GUIDs.
inline DataAttribute WithoutGuids(DataAttribute n) {
    ClearGuids(n);
    return n;
}

// A tree is whole when it saves and reads back equal (binaryValue aside).
inline void ExpectWhole(const DataAttribute& tree) {
    Bytes block;
    // A failed ASSERT returns from this helper alone; the calling test carries on.
    ASSERT_TRUE(CAttributeBuilder::SaveAttributeToBuffer(block, tree));
    DataAttribute back;
    ASSERT_TRUE(CAttributeBuilder::ReadAttributeFromBuffer(block, back));
    DataAttribute expected = tree;
    ClearBinaryValues(expected);
    EXPECT_TRUE(back == expected);
}

inline DataBinExtention SampleExtension() {
    DataBinExtention e;
    e.guid.Data1 = 0x11223344;
    e.displayName = u"显示名称";
    e.name = u"attached extension";
    e.extType = 7;
    // Lengths of 20, 0 and 1 put an empty block between filled ones, so a reader that mishandles a
    // zero length goes out of step at the third.
    e.binBlocks = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, {}, {42}};
    DataBinExtention inner;
    inner.name = u"nested record with a long name";
    inner.binBlocks = {Bytes(40, 0xAB)};
    e.subExtensions = {inner, DataBinExtention()};
    return e;
}

// A tree with every kind of content the module makes, nested three deep,
// with names long enough to allocate.
inline DataAttribute SampleTree() {
    CAttributeBuilder b;
    const DataBinExtention ext = SampleExtension();
    b.Begin();
    b.BeginTable(u"管线 pipeline table");
    b.SetTableItem(u"nominal diameter", u"DN100 with a long value", true, ext);
    b.SetTableItem(u"pressure rating", 2.5, false, ext);
    b.SetTableItem(u"segment count", int32_t{42}, false, DataBinExtention());
    b.SetTableItem(u"insulated", true, true, ext);
    b.SetTableListItem(u"material", u"steel", {u"steel", u"copper pipe", u"PVC-U and others"}, false, ext);
    b.BeginTable(u"nested table");
    b.SetTableItem(u"inner value", u"inner string value", false, ext);
    b.BeginTable(u"deeper table");
    b.SetTableItem(u"deep", int32_t{-1}, true, DataBinExtention());
    b.EndTable();
    b.EndTable();
    b.EndTable();
    // Three EndTable calls have closed the first table, so this one is its sibling under the root.
    // It is still open when End runs.
    b.BeginTable(u"second table");
    b.SetTableItem(u"k", u"v", false, DataBinExtention());
    DataAttribute tree;
    b.End(tree);
    DataAttribute odd;
    odd.type = Mira3D::DATA::kItemBinary;
    odd.name = u"binary item not in blocks";
    // A block does not carry these 33 bytes, which is why ExpectWhole clears them before
    // comparing.
    odd.binaryValue = Bytes(33, 7);
    odd.int64Value = -5;
    tree.children.push_back(odd);
    return tree;
}

// A target that already holds a tree, for reading and assigning in place.
inline DataAttribute PopulatedTarget() {
    DataAttribute t;
    t.name = u"an old root name, long enough";
    t.binaryValue = Bytes(50, 1);
    t.extension = SampleExtension();
    t.children.resize(3);
    t.children[1].stringValue = u"an old child value, long enough";
    t.children[2].children.resize(2);
    return t;
}

}  // namespace robust
