#include <Mira3DAppAttribute/CAttributeBuilder.h>
#include <Mira3DAppAttribute/DottedPath.h>

#include <memory>
#include <string>
#include <unordered_map>

namespace Mira3DAppAttribute {

namespace {

// The tables made below one node, by name: the index of the first table of
// that name among the node's children, and the tables below it. The builder
// alone adds children, so a name once found is the first match for good.
struct TableIndex {
    struct Entry {
        size_t child;
        std::unique_ptr<TableIndex> below;
    };
    std::unordered_map<std::u16string, Entry> tables;
};

}  // namespace

bool CAttributeBuilder::SimpleBuildingAttribute(DataAttribute& root, std::vector<std::pair<CString, CString>> pairs,
                                                bool flag) {
    if (pairs.empty()) return false;
    BuildRootNode(root);
    TableIndex rootIndex;
    const DataBinExtention noExtension;
    std::vector<CString> segments;
    for (auto& [path, value] : pairs) {
        segments.clear();
        SplitPathSegments(path, segments);
        if (segments.size() < 2) continue;
        DataAttribute* node = &root;
        TableIndex* index = &rootIndex;
        for (size_t i = 0; i + 1 < segments.size(); ++i) {
            auto [at, added] = index->tables.try_emplace(std::u16string(std::u16string_view(segments[i])));
            if (added) {
                DataAttribute table;
                BuildTableNode(table, segments[i], flag);
                node->children.push_back(std::move(table));
                at->second = {node->children.size() - 1, std::make_unique<TableIndex>()};
            }
            node = &node->children[at->second.child];
            index = at->second.below.get();
        }
        DataAttribute item;
        BuildTableItemNode(item, segments.back(), std::move(value), flag, noExtension);
        node->children.push_back(std::move(item));
    }
    return true;
}

}  // namespace Mira3DAppAttribute
