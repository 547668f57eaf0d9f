/*
 * Holds a model tree and a map of named objects for a module to query, and journals root requests,
 * name reads and object lookups. GetRootNode hands out the tree built with SetRoot and AddChild,
 * and FindObject searches what AddObject stored. Pointers given out are not owned by the caller
 * and last only as long as the node or map entry behind them.
 */
#include "simhost/SimDataService.h"

#include "simhost/SimText.h"

#include <stdexcept>

namespace simhost {

// Gives the address of the node's own vector, not a copy. Null means no list at all, which differs
// from an empty one.
void SimModelNode::GetRecords(std::vector<HostModelRecord>*& out) { out = hasRecordList ? &records : nullptr; }

// Appends to out without clearing it, so entries already there stay.
void SimModelNode::GetChildren(std::vector<HostModelNode*>& out) {
    for (const auto& child : children) out.push_back(child.get());
}

CString SimModelNode::GetName() {
    journal_.push_back("ModelNode.GetName " + Quoted(Utf8(name)));
    return name;
}

SimModelNode& SimModelNode::AddChild(CString childName) {
    children.push_back(std::make_unique<SimModelNode>(journal_, std::move(childName)));
    return *children.back();
}

HostModelNode* SimDataService::GetRootNode() {
    journal_.push_back(std::string("DataService.GetRootNode") + (root ? "" : " -> null"));
    return root.get();
}

bool SimDataService::FindObject(CString& name, HostObject*& object, CString& second) {
    // Throws before the lookup is stored or journalled, so a simulated failure leaves no trace in
    // either.
    if (throwOnFind) throw std::runtime_error("simulated data service failure");
    const auto found = objects.find(name);
    lookups.push_back(Lookup{name, second, found != objects.end()});
    journal_.push_back("DataService.FindObject " + Quoted(Utf8(name)) + " second " + Quoted(Utf8(second)) +
                       (found != objects.end() ? " -> found" : " -> not found"));
    if (found == objects.end()) return false;
    object = &found->second;
    return true;
}

HostObject& SimDataService::AddObject(const CString& objectName, std::vector<unsigned char> block,
                                      const CString& extensionName) {
    // An existing object of this name is reused, and clearing its extensions leaves it with
    // exactly the one added below.
    HostObject& object = objects[objectName];
    object.extensions.clear();
    ZephModel3DView::DataBinExtention pipe;
    pipe.name = extensionName;
    pipe.binBlocks.push_back(std::move(block));
    object.extensions.push_back(std::move(pipe));
    return object;
}

SimModelNode& SimDataService::SetRoot(CString rootName) {
    // Replacing the root destroys the former tree, so references to its nodes end here.
    root = std::make_unique<SimModelNode>(journal_, std::move(rootName));
    return *root;
}

}  // namespace simhost
