// Narrow string fields through JSON: to-json writes each as the bytes the
// host wrote, from-json puts those bytes back in place of the UTF-16 field
// that the library's writer makes, so that the round trip keeps the block.
#include "NarrowFields.h"

#include "Encoding.h"

#include <Mira3DAppAttribute/CAttributeBuilder.h>

#include <algorithm>
#include <cstring>

namespace attrblock {

namespace {

// "root.children[0].extension.name" -> "/children/0/extension/name"
std::string FieldPointer(std::string_view path) {
    if (path.rfind("root", 0) == 0) path.remove_prefix(4);
    std::string pointer;
    for (char c : path) {
        if (c == '.' || c == '[')
            pointer += '/';
        else if (c != ']')
            pointer += c;
    }
    return pointer;
}

// The inverse, for the pointers that FieldPointer makes.
std::string FieldPath(const std::string& pointer) {
    std::string path = "root";
    size_t at = 0;
    while (at < pointer.size()) {
        const size_t next = std::min(pointer.find('/', at + 1), pointer.size());
        const std::string token = pointer.substr(at + 1, next - at - 1);
        const bool index = !token.empty() && token.find_first_not_of("0123456789") == std::string::npos;
        path += index ? "[" + token + "]" : "." + token;
        at = next;
    }
    return path;
}

struct Kept {
    std::string path;
    Bytes field;  // flag, length and payload as written
};

void Collect(const nlohmann::json& value, std::string& pointer, std::vector<Kept>& kept, const std::string& source) {
    if (value.is_object()) {
        if (const auto narrow = value.find("narrow"); narrow != value.end()) {
            // The reader has checked the form; build the field as written.
            const auto payload = attrtools::TryHexDecode(narrow->get_ref<const std::string&>());
            unsigned flag = 0;
            if (const auto f = value.find("flag"); f != value.end())
                flag = f->is_string() ? static_cast<unsigned>(std::stoul(f->get<std::string>())) : f->get<unsigned>();
            if (!payload || payload->size() > UINT32_MAX)
                throw ToolError(kExitBadData, source + ": JSON " + pointer + ": narrow text too long");
            Bytes field{static_cast<unsigned char>(flag)};
            const auto size = static_cast<uint32_t>(payload->size());
            for (int i = 0; i < 4; ++i) field.push_back(static_cast<unsigned char>(size >> (8 * i)));
            field.insert(field.end(), payload->begin(), payload->end());
            kept.push_back({FieldPath(pointer), std::move(field)});
            return;
        }
    }
    if (!value.is_structured()) return;
    const size_t size = pointer.size();
    if (value.is_object()) {
        for (const auto& [key, child] : value.items()) {
            pointer += "/" + key;
            Collect(child, pointer, kept, source);
            pointer.resize(size);
        }
    } else {
        for (size_t i = 0; i < value.size(); ++i) {
            pointer += "/" + std::to_string(i);
            Collect(value[i], pointer, kept, source);
            pointer.resize(size);
        }
    }
}

// Hears where the string fields to replace lie in the new block.
class StringFields : public Mira3DAppAttribute::BlockReadObserver {
public:
    explicit StringFields(const std::vector<Kept>& kept) : kept_(kept) {}
    void OnField(const Mira3DAppAttribute::BlockFieldEvent& field) override {
        if (field.kind != Mira3DAppAttribute::BlockFieldKind::String) return;
        for (const auto& k : kept_)
            if (k.path == field.path) places.push_back({field.begin, field.end, &k.field});
    }
    struct Place {
        uint64_t begin, end;
        const Bytes* field;
    };
    std::vector<Place> places;  // in block order

private:
    const std::vector<Kept>& kept_;
};

}  // namespace

Mira3D::DATA::DataAttribute LoadTreeFindingNarrow(const Bytes& block, const std::string& file, uint64_t& consumed,
                                                  std::vector<NarrowFieldCheck::Field>& narrow) {
    narrow.clear();
    // The writer makes every string field UTF-16, so when the tree writes
    // back to the very bytes of its record, the block holds no narrow field.
    // That check costs a small part of what the diagnostic reader's path of
    // every field does, and nearly every block passes it.
    Mira3D::DATA::DataAttribute tree;
    if (Mira3DAppAttribute::InspectAttributeBlock(block, tree, nullptr, nullptr, &consumed)) {
        Bytes written;
        if (Mira3DAppAttribute::CAttributeBuilder::SaveAttributeToBuffer(written, tree) && written.size() == consumed &&
            std::equal(written.begin(), written.end(), block.begin()))
            return tree;
    }
    NarrowFieldCheck check(block);
    tree = LoadTree(block, file, consumed, &check);
    narrow = check.Fields();
    return tree;
}

void KeepNarrowFields(nlohmann::ordered_json& json, const Bytes& block,
                      const std::vector<NarrowFieldCheck::Field>& fields) {
    for (const auto& field : fields) {
        const nlohmann::ordered_json::json_pointer pointer(FieldPointer(field.path));
        nlohmann::ordered_json narrow;
        narrow["narrow"] = attrtools::HexEncode(block.data() + field.begin + 5, field.end - field.begin - 5);
        narrow["flag"] = block[field.begin];
        if (json.contains(pointer) && json.at(pointer).is_string()) narrow["text"] = json.at(pointer);
        json[pointer] = std::move(narrow);
    }
}

Bytes RestoreNarrowFields(const nlohmann::json& json, Bytes block, const std::string& source) {
    std::vector<Kept> kept;
    std::string pointer;
    Collect(json, pointer, kept, source);
    if (kept.empty()) return block;
    StringFields fields(kept);
    Mira3D::DATA::DataAttribute tree;
    Mira3DAppAttribute::InspectAttributeBlock(block, tree, &fields, nullptr, nullptr);
    Bytes out;
    out.reserve(block.size());
    uint64_t at = 0;
    for (const auto& place : fields.places) {
        out.insert(out.end(), block.begin() + static_cast<std::ptrdiff_t>(at),
                   block.begin() + static_cast<std::ptrdiff_t>(place.begin));
        out.insert(out.end(), place.field->begin(), place.field->end());
        at = place.end;
    }
    out.insert(out.end(), block.begin() + static_cast<std::ptrdiff_t>(at), block.end());
    return out;
}

}  // namespace attrblock
