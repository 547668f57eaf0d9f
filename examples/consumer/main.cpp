// Builds a small pipeline attribute tree three ways (by hand, with the builder
// and from path/value pairs), saves it as an attribute block, reads it back
// and prints what came out. Only trees and blocks: no plug-in frame.
#include <Mira3DAppAttribute/Trees.h>

#include <cstdio>
#include <vector>

using Mira3D::DATA::DataAttribute;
using Mira3DAppAttribute::CAttributeBuilder;
using Mira3DAppAttribute::CAttributeVisitor;
using ZephModel3DView::DataBinExtention;

static void HexDump(const std::vector<unsigned char>& block) {
    for (size_t i = 0; i < block.size(); i += 16) {
        std::printf("  %04zx ", i);
        for (size_t j = i; j < i + 16 && j < block.size(); ++j) std::printf(" %02x", block[j]);
        std::printf("\n");
    }
}

int main() {
    std::printf("Mira3DAppAttribute %s\n", MIRA3D_VERSION_STRING);
    // By hand: a root, the table "AB" and the integer item "N" = 5.
    DataAttribute root, table, item;
    table.type = Mira3D::DATA::kNodeTable;
    table.name = u"AB";
    item.type = Mira3D::DATA::kItemInt;
    item.name = u"N";
    item.intValue = 5;
    table.children.push_back(item);
    root.children.push_back(table);

    std::vector<unsigned char> block;
    if (!CAttributeBuilder::SaveAttributeToBuffer(block, root)) return 1;
    std::printf("tree by hand: %zu bytes\n", block.size());
    HexDump(block);

    DataAttribute back;
    if (!CAttributeBuilder::ReadAttributeFromBuffer(block, back) || !(back == root)) return 1;
    std::printf("read back: equal to the tree that was saved\n");

    // With the builder.
    CAttributeBuilder builder;
    builder.Begin();
    builder.BeginTable(u"Pipe");
    builder.SetTableItem(u"Name", u"DN100", false, DataBinExtention());
    builder.SetTableItem(u"Diameter", 100.0, false, DataBinExtention());
    builder.SetTableListItem(u"Material", u"PE", {CString(u"PE"), CString(u"PVC")}, false, DataBinExtention());
    builder.EndTable();
    DataAttribute built;
    builder.End(built);

    // From pairs.
    DataAttribute simple;
    CAttributeBuilder::SimpleBuildingAttribute(simple, {{u"Pipe.Name", u"DN100"}, {u"Pipe.Flow.Medium", u"给水"}},
                                               false);

    CAttributeVisitor visitor;
    visitor.Init(simple);
    CString medium;
    DataBinExtention ext;
    if (!visitor.SeekToTableFullPath(u"Pipe.Flow") || !visitor.GetTableItem(u"Medium", medium, ext)) return 1;
    std::vector<unsigned char> builtBlock;
    CAttributeBuilder::SaveAttributeToBuffer(builtBlock, built);
    std::printf("builder tree: %zu bytes; Pipe.Flow.Medium = %s\n", builtBlock.size(), medium.ToUtf8().c_str());
    return 0;
}
