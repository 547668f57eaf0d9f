// diff: two trees compared node by node, by path and position.
#include "Commands.h"

#include "Encoding.h"
#include "TreeJson.h"
#include "TreeRows.h"

namespace attrblock {

using Mira3D::DATA::DataAttribute;

namespace {

void DropGuids(nlohmann::ordered_json& ext) {
    ext.erase("guid");
    if (auto it = ext.find("subExtensions"); it != ext.end())
        for (auto& sub : *it) DropGuids(sub);
}

class Differ {
public:
    Differ(const DiffOptions& options, std::string& out) : options_(options), out_(out) {}

    void Compare(DataAttribute& a, DataAttribute& b, const std::string& path) {
        const auto fa = Fields(a), fb = Fields(b);
        for (const auto& [key, value] : fa.items()) {
            const auto other = fb.find(key);
            if (other != fb.end() && *other == value) continue;
            Line("changed " + Shown(path) + ": " + key + ": " + Dump(value) + " -> " + Dump(*other));
        }
        const size_t common = std::min(a.children.size(), b.children.size());
        for (size_t i = 0; i < common; ++i) Compare(a.children[i], b.children[i], ChildPath(path, a, i));
        for (size_t i = common; i < a.children.size(); ++i) Whole("removed ", a.children[i], ChildPath(path, a, i));
        for (size_t i = common; i < b.children.size(); ++i) Whole("added ", b.children[i], ChildPath(path, b, i));
    }

    bool different = false;

private:
    // The node's own fields in the JSON form, less what the options ignore.
    nlohmann::ordered_json Fields(DataAttribute& node) const {
        std::vector<DataAttribute> children = std::move(node.children);
        node.children.clear();
        auto json = attrtools::TreeToOrderedJson(node);
        node.children = std::move(children);
        json.erase("children");
        if (options_.ignoreGuids) {
            json.erase("guid");
            DropGuids(json["extension"]);
        }
        if (options_.ignoreExtensions) json.erase("extension");
        return json;
    }

    static std::string Dump(const nlohmann::ordered_json& value) {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    // Names joined by '.'; the n-th of several siblings of one name gets "#n".
    static std::string ChildPath(const std::string& path, const DataAttribute& parent, size_t index) {
        const CString& name = parent.children[index].name;
        size_t before = 0;
        for (size_t i = 0; i < index; ++i) before += parent.children[i].name == name;
        std::string segment = attrtools::Utf16ToUtf8(std::u16string_view(name));
        if (before) segment += "#" + std::to_string(before + 1);
        return path.empty() ? segment : path + "." + segment;
    }

    static std::string Shown(const std::string& path) { return path.empty() ? "(root)" : path; }

    void Whole(const char* what, const DataAttribute& node, const std::string& path) {
        std::string text = std::string(what) + Shown(path) + ": " + Mira3D::DATA::KindText(node.type);
        bool utf16 = false;
        const std::string value = attrtools::ItemValueText(node, utf16);
        if (!value.empty()) text += " " + value;
        if (!node.children.empty()) text += " (" + std::to_string(node.children.size()) + " children)";
        Line(text);
    }

    void Line(const std::string& text) {
        different = true;
        out_ += OneLine(text);
        out_ += '\n';
    }

    const DiffOptions& options_;
    std::string& out_;
};

}  // namespace

int Diff(const DiffOptions& options, Streams& streams) {
    try {
        uint64_t consumed = 0;
        DataAttribute a = LoadTree(ReadInput(options.a, streams), options.a, consumed);
        DataAttribute b = LoadTree(ReadInput(options.b, streams), options.b, consumed);
        std::string out;
        Differ differ(options, out);
        differ.Compare(a, b, "");
        WriteOutput(options.output, out, streams);
        return differ.different ? 1 : 0;
    } catch (const ToolError& e) {
        // As for diff(1), trouble is 2 whatever its kind.
        throw ToolError(kExitUsage, e.what());
    }
}

}  // namespace attrblock
