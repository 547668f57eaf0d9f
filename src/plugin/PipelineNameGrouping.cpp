/*
 * Finds the model's pipeline list and sorts its record names into the host's map by last segment.
 * HandleGroupPipelineNames starts a depth-first search at the root node; the two Find methods
 * descend through nodes and records, pass one depth count along, and stop at the first match,
 * handing back a pointer to the list rather than a copy.
 */
#include <Mira3DAppAttribute/DottedPath.h>

#include "plugin/CListener.h"

namespace mira3d::plugin {

using Mira3DAppAttribute::GetLastSegmentName;

namespace {

bool NamesPipeline(const CString& name) { return GetLastSegmentName(name) == CString(kPipelineWord); }

}  // namespace

bool CListener::HandleGroupPipelineNames(NameGroupMap* map) {
    DataService* const data = KeptServiceTable().dataService;
    if (!map || !data) return false;
    HostModelNode* const root = data->GetRootNode();
    if (!root) return false;
    std::vector<HostModelRecord>* found = nullptr;
    if (!FindPipelineListInNode(root, found, 1) || !found) return false;
    for (const HostModelRecord& record : *found) {
        const CString key = GetLastSegmentName(record.name);
        auto entry = map->find(key);
        // A group already in the map keeps its name and flag and only gains members, so a second
        // request with the same map adds the same names again.
        if (entry == map->end()) {
            NameGroup group;
            group.name = key;
            group.flag = true;
            entry = map->emplace(key, std::move(group)).first;
        }
        entry->second.members.push_back(record.name);
    }
    return true;
}

bool CListener::FindPipelineListInNode(HostModelNode* node, std::vector<HostModelRecord>*& found, int32_t depth) {
    // With the limit at 4 and the root at 1, levels 1 to 3 are examined; a record of a level 3
    // node arrives with depth 4 and is refused.
    if (!node || depth >= kMaxPipelineSearchDepth) return false;
    if (NamesPipeline(node->GetName())) {
        // A match ends the search even if the node yields no list; HandleGroupPipelineNames then
        // sees found still null and answers false.
        node->GetRecords(found);
        return true;
    }
    std::vector<HostModelRecord>* records = nullptr;
    node->GetRecords(records);
    if (records) {
        for (HostModelRecord& record : *records)
            if (FindPipelineListInRecord(&record, found, depth + 1)) return true;
    }
    std::vector<HostModelNode*> children;
    node->GetChildren(children);
    for (HostModelNode* child : children)
        if (FindPipelineListInNode(child, found, depth + 1)) return true;
    return false;
}

bool CListener::FindPipelineListInRecord(HostModelRecord* record, std::vector<HostModelRecord>*& found, int32_t depth) {
    if (!record || depth >= kMaxPipelineSearchDepth) return false;
    if (NamesPipeline(record->name)) {
        found = &record->subRecords;
        return true;
    }
    for (HostModelRecord& sub : record->subRecords)
        if (FindPipelineListInRecord(&sub, found, depth + 1)) return true;
    return false;
}

}  // namespace mira3d::plugin
