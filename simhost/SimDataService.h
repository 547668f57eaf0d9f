#pragma once

#include <Mira3DAppAttribute/HostData.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace simhost {

using Journal = std::vector<std::string>;

// A model tree node. Every GetName call is journalled, so that the nodes the
// module examined can be told from those it never reached.
class SimModelNode final : public HostModelNode {
public:
    SimModelNode(Journal& journal, CString name_) : name(std::move(name_)), journal_(journal) {}
    ~SimModelNode() = default;

    void GetRecords(std::vector<HostModelRecord>*& out) override;
    void GetChildren(std::vector<HostModelNode*>& out) override;
    CString GetName() override;

    SimModelNode& AddChild(CString childName);

    CString name;
    std::vector<HostModelRecord> records;
    bool hasRecordList = true;  // false: GetRecords gives null
    std::vector<std::unique_ptr<SimModelNode>> children;

private:
    Journal& journal_;
};

class SimDataService final : public DataService {
public:
    explicit SimDataService(Journal& journal) : journal_(journal) {}
    ~SimDataService() = default;

    HostModelNode* GetRootNode() override;
    bool FindObject(CString& name, HostObject*& object, CString& second) override;

    // Adds an object whose first extension carries block as its first byte
    // block; the extension is named extensionName.
    HostObject& AddObject(const CString& objectName, std::vector<unsigned char> block,
                          const CString& extensionName = u"PipeAttribute");
    SimModelNode& SetRoot(CString rootName);

    bool throwOnFind = false;  // FindObject throws std::runtime_error
    std::map<CString, HostObject> objects;
    std::unique_ptr<SimModelNode> root;
    struct Lookup {
        CString name;
        CString second;
        bool found = false;
    };
    std::vector<Lookup> lookups;

private:
    Journal& journal_;
};

}  // namespace simhost
