#include <Mira3DAppAttribute/CAttributeBuilder.h>
#include <Mira3DAppAttribute/CAttributeVisitor.h>
#include <Mira3DAppAttribute/DottedPath.h>

namespace Mira3DAppAttribute {

bool CAttributeBuilder::SimpleBuildingAttribute(DataAttribute& root, std::vector<std::pair<CString, CString>> pairs,
                                                bool flag) {
    if (pairs.empty()) return false;
    BuildRootNode(root);
    CAttributeVisitor visitor;
    visitor.Init(root);
    const DataBinExtention noExtension;
    std::vector<CString> segments;
    for (auto& [path, value] : pairs) {
        segments.clear();
        SplitPathSegments(path, segments);
        if (segments.size() < 2) continue;
        visitor.SeekToRootNode();
        for (size_t i = 0; i + 1 < segments.size(); ++i) {
            if (visitor.SeekToSubTable(segments[i])) continue;
            DataAttribute table;
            BuildTableNode(table, segments[i], flag);
            visitor.AddSubNodeToCurrent(table);
            visitor.SeekToSubTable(segments[i]);
        }
        DataAttribute item;
        BuildTableItemNode(item, segments.back(), std::move(value), flag, noExtension);
        visitor.AddSubNodeToCurrent(item);
    }
    return true;
}

}  // namespace Mira3DAppAttribute
