// Writes the seed corpora of the fuzz targets with the module's own code:
//   fuzz_make_seeds <fuzz/corpus folder>
// GUIDs are cleared so that the seeds come out the same on every run.

#include <Mira3DAppAttribute/CAttributeBuilder.h>
#include <Mira3DAppAttribute/CDataBlockExt.h>

#if MIRA3D_SEEDS_JSON
#include "TreeJson.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Mira3D::DATA::DataAttribute;
using Mira3DAppAttribute::CAttributeBuilder;
using ZephModel3DView::DataBinExtention;

// Set once in main before any seed function runs; Write builds its paths from it.
std::filesystem::path g_root;

// Creates the folder when needed and replaces a file of the same name, so a rerun refreshes the
// corpus. Binary mode keeps newline bytes from being translated on Windows.
void Write(const std::string& folder, const std::string& name, const Bytes& bytes) {
    const auto dir = g_root / folder;
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Clears the identity of the node and all its descendants, but not guidValue, which is item data.
void ClearGuids(DataAttribute& n) {
    n.guid = GUID_NULL;
    for (auto& c : n.children) ClearGuids(c);
}

// Stops the program when a tree does not save, so no seed is made from a partial block.
Bytes Save(const DataAttribute& tree) {
    Bytes b;
    if (!CAttributeBuilder::SaveAttributeToBuffer(b, tree)) std::abort();
    return b;
}

// The example tree of the format: root, table 'AB', item 'N' = 5.
DataAttribute ExampleTree() {
    DataAttribute item;
    item.type = 1004;
    item.name = u"N";
    item.intValue = 5;
    DataAttribute table;
    table.type = 1;
    table.name = u"AB";
    // push_back copies, so the item must be complete before it goes into the table, and the table
    // before it goes into the root.
    table.children.push_back(item);
    DataAttribute root;
    root.children.push_back(table);
    return root;
}

DataAttribute BuiltTree() {
    DataBinExtention ext;
    ext.displayName = u"附加";
    ext.name = u"ext";
    ext.extType = 3;
    // One filled and one empty byte block, plus a default sub-extension below, put three shapes of
    // extension data into one seed. Only the DN item carries it.
    ext.binBlocks = {{1, 2, 3}, {}};
    ext.subExtensions.resize(1);
    CAttributeBuilder b;
    b.Begin();
    b.BeginTable(u"管线");
    b.SetTableItem(u"DN", u"DN100", false, ext);
    b.SetTableItem(u"p", 1.5, true, DataBinExtention());
    b.SetTableItem(u"n", int32_t{-3}, false, DataBinExtention());
    b.SetTableItem(u"ok", true, false, DataBinExtention());
    b.SetTableListItem(u"material", u"steel", {u"steel", u"copper"}, false, DataBinExtention());
    // Opened while the outer table is still open, so the seed has a table begun inside another;
    // End is called without closing either one first.
    b.BeginTable(u"inner");
    b.SetTableItem(u"s", u"\U0001F600", false, DataBinExtention());
    DataAttribute tree;
    b.End(tree);
    ClearGuids(tree);
    return tree;
}

DataAttribute PairsTree() {
    DataAttribute tree;
    // The last two paths have an empty part, in the middle and at the front, and the last value is
    // empty too.
    CAttributeBuilder::SimpleBuildingAttribute(tree, {{u"A.x", u"1"}, {u"B.y", u"2"}, {u"A..z", u"3"}, {u".q", u""}},
                                               true);
    ClearGuids(tree);
    return tree;
}

// Every item kind, including those the module does not make itself.
DataAttribute AllKindsTree() {
    DataAttribute root;
    const int32_t kinds[] = {0, 1, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, -1};
    // Every node gets the same field values and differs in type alone, so differences between the
    // saved nodes come from how the kind is handled.
    for (int32_t k : kinds) {
        DataAttribute n;
        n.type = k;
        n.name = u"k";
        n.byteValue = 0xFF;
        n.boolValue = true;
        n.uintValue = 0xFFFFFFFF;
        n.intValue = -1;
        // Negative zero compares equal to 0.0 but has its sign bit set, so a lost sign shows only
        // in the bytes.
        n.doubleValue = -0.0;
        n.floatValue = 1.0f;
        n.int64Value = INT64_MIN;
        n.guidValue.Data1 = 0xDEADBEEF;
        root.children.push_back(n);
    }
    return root;
}

// Lays out a field by hand: flag byte, payload length as four bytes with the lowest first,
// payload. Flag 0 with 'n', 'a', 'm', 'e', 0 gives 00 05 00 00 00 6E 61 6D 65 00. The length
// counts a closing NUL only if the caller put one in the payload.
Bytes StringField(uint8_t flag, const Bytes& payload) {
    Bytes b = {flag};
    const auto n = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(n >> (8 * i)));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes WrittenString(const CString& s) {
    CDataBlockExt out;
    out.WriteString(s);
    // The length is read before Detach hands over the buffer. From then on this function owns the
    // memory and frees it after copying.
    const auto n = static_cast<size_t>(out.GetLength());
    unsigned char* raw = out.Detach();
    Bytes b(raw, raw + n);
    std::free(raw);
    return b;
}

void BlockSeeds() {
    Write("block_read", "default-node", Save(DataAttribute()));
    Bytes example = Save(ExampleTree());
    Write("block_read", "example", example);
    // Changes the buffer in place, so the full example has to be written first.
    example.resize(200);
    Write("block_read", "example-truncated", example);
    Write("block_read", "built", Save(BuiltTree()));
    Write("block_read", "pairs", Save(PairsTree()));
    Write("block_read", "all-kinds", Save(AllKindsTree()));
    // A root whose name is a narrow string field.
    Bytes narrow = Save(ExampleTree());
    const Bytes field = StringField(0, {'n', 'a', 'm', 'e', 0});
    // Replaces the 7 bytes of the root's name field, at offsets 16 to 22, with 1 + 4 + 5 = 10
    // bytes; the rest moves back by 3. The offsets hold only while ExampleTree leaves the root's
    // name at its default.
    narrow.erase(narrow.begin() + 16, narrow.begin() + 23);
    narrow.insert(narrow.begin() + 16, field.begin(), field.end());
    Write("block_read", "narrow-name", narrow);
}

void StringSeeds() {
    Write("string_fields", "ab", WrittenString(u"AB"));
    Write("string_fields", "empty", WrittenString(u""));
    Write("string_fields", "surrogates", WrittenString(u"\U0001F600管"));
    Write("string_fields", "narrow", StringField(0, {'B', 'A', 0}));
    // The first three bytes are the UTF-8 form of 管, followed by 'x' and a NUL, so the length is
    // 5.
    Write("string_fields", "narrow-flag2-utf8", StringField(2, {0xE7, 0xAE, 0xA1, 'x', 0}));
    Write("string_fields", "no-nul", StringField(1, {'A', 0, 'B'}));
    // Only the five header bytes: there is no payload, not even a terminator.
    Write("string_fields", "zero-length", StringField(1, {}));
    Bytes list;
    Mira3DAppAttribute::SaveStringListToBuffer(list, {u"a", u"bc"});
    Write("string_fields", "list", list);
    Bytes empty;
    Mira3DAppAttribute::SaveStringListToBuffer(empty, {});
    Write("string_fields", "list-empty", empty);
}

// The C++ standard fixes the output of mt19937 for a given seed, so the bytes match on every
// platform. Both loops draw from the same generator: adding or resizing one seed changes all that
// follow it.
void OperationSeeds() {
    // Operations are decoded from bytes; a fixed generator gives a few
    // sequences that start a tree (Begin, BeginTable 'A') and go on at random.
    std::mt19937 rng(6);
    for (size_t size : {16u, 64u, 128u, 256u}) {
        Bytes b = {1, 0, 1, 1, 1};
        while (b.size() < size) b.push_back(static_cast<unsigned char>(rng()));
        Write("builder_visitor", "ops-" + std::to_string(size), b);
    }
    // Host scenarios are decoded the same way: a few objects, a model tree and
    // messages, drawn from the bytes.
    for (size_t size : {8u, 64u, 128u, 256u}) {
        // Read by the host message target, these bytes give view window 0, 2 % 5 = 2, which leaves
        // the create mode alone, and 1 % 4 = 1 object; random bytes decide the rest.
        Bytes b = {0, 2, 1};
        while (b.size() < size) b.push_back(static_cast<unsigned char>(rng()));
        Write("host_messages", "scenario-" + std::to_string(size), b);
    }
}

#if MIRA3D_SEEDS_JSON
// Mostly the same trees as the block seeds, in the JSON form that TreeToJson writes.
void JsonSeeds() {
    auto text = [](const DataAttribute& t) {
        const std::string s = attrtools::TreeToJson(t).dump();
        return Bytes(s.begin(), s.end());
    };
    Write("json_reader", "default-node", text(DataAttribute()));
    Write("json_reader", "example", text(ExampleTree()));
    Write("json_reader", "built", text(BuiltTree()));
    Write("json_reader", "all-kinds", text(AllKindsTree()));
    // Written by hand because it names types by word and leaves out most fields.
    const std::string shorthand =
        R"({"children":[{"type":"table","name":"A","children":[{"type":"string","name":"x","stringValue":"v"}]}]})";
    Write("json_reader", "shorthand", Bytes(shorthand.begin(), shorthand.end()));
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // Without exactly one argument the program ends with code 2 before anything is written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <fuzz/corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    BlockSeeds();
    StringSeeds();
    OperationSeeds();
#if MIRA3D_SEEDS_JSON
    JsonSeeds();
#endif
    return 0;
}
