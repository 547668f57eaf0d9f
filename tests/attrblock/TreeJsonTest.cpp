// The JSON form of trees: lossless both ways, strict on input.
#include "TreeJson.h"
#include "TreeSamples.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

namespace {

using attrblock_test::DataAttribute;
using attrblock_test::TreeGenerator;
using nlohmann::json;

TEST(TreeJson, RandomTreesSurviveTheRoundTrip) {
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        TreeGenerator gen(seed, /*jsonOnly=*/true);
        const DataAttribute tree = gen.Tree(3);
        // Through text too, so the number and string forms are those a file holds.
        const json parsed = attrtools::ParseJson(attrtools::TreeToJson(tree).dump());
        DataAttribute back;
        attrtools::TreeFromJson(parsed, back);
        ASSERT_TRUE(back == tree) << "seed " << seed;
        DataAttribute streamed;
        attrtools::TreeFromJsonText(attrtools::TreeToJson(tree).dump(), streamed);
        ASSERT_TRUE(streamed == tree) << "seed " << seed;

        DataAttribute ordered;
        attrtools::TreeFromJson(nlohmann::ordered_json::parse(attrtools::TreeToOrderedJson(tree).dump()), ordered);
        ASSERT_TRUE(ordered == tree) << "seed " << seed;
    }
}

TEST(TreeJson, FloatingPointForms) {
    struct Case {
        uint64_t doubleBits;
        json doubleForm;
        uint32_t floatBits;
        json floatForm;
    };
    const Case cases[] = {
        {std::bit_cast<uint64_t>(1.5), 1.5, std::bit_cast<uint32_t>(0.1f), 0.1},
        {0x8000000000000000ull, "-0.0", 0x80000000u, "-0.0"},
        {0x7ff0000000000000ull, "Infinity", 0x7f800000u, "Infinity"},
        {0xfff0000000000000ull, "-Infinity", 0xff800000u, "-Infinity"},
        {0x7ff8000000000000ull, "NaN", 0x7fc00000u, "NaN"},
        {0x7ff0000000000001ull, "0x7ff0000000000001", 0x7f800001u, "0x7f800001"},
        {0xfff8000000000000ull, "0xfff8000000000000", 0xffc00000u, "0xffc00000"},
    };
    for (const auto& c : cases) {
        DataAttribute node;
        node.doubleValue = std::bit_cast<double>(c.doubleBits);
        node.floatValue = std::bit_cast<float>(c.floatBits);
        const json j = attrtools::TreeToJson(node);
        EXPECT_EQ(j["doubleValue"], c.doubleForm) << c.doubleForm.dump();
        EXPECT_EQ(j["floatValue"], c.floatForm) << c.floatForm.dump();

        DataAttribute back;
        attrtools::TreeFromJson(j, back);
        EXPECT_EQ(std::bit_cast<uint64_t>(back.doubleValue), c.doubleBits);
        EXPECT_EQ(std::bit_cast<uint32_t>(back.floatValue), c.floatBits);
    }
}

TEST(TreeJson, WritesRegistryGuidsHexBlocksAndSurrogateEscapes) {
    DataAttribute node;
    node.guid = GUID{0x0123abcd, 0x4567, 0x89ef, {0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10}};
    node.name = CString(std::u16string{u'A', char16_t(0xD800), u'B'});
    node.stringValue = CString(u"管线 \U0001F600");
    node.extension.binBlocks = {{0x00, 0xAB, 0xff}, {}};
    node.int64Value = INT64_MIN;
    node.uintValue = UINT32_MAX;
    const json j = attrtools::TreeToJson(node);
    EXPECT_EQ(j["guid"], "{0123ABCD-4567-89EF-FEDC-BA9876543210}");
    EXPECT_EQ(j["name"], json({{"utf16", "0041d8000042"}}));
    EXPECT_EQ(j["stringValue"], "管线 \U0001F600");
    EXPECT_EQ(j["extension"]["binBlocks"], json({"00abff", ""}));
    EXPECT_EQ(j["int64Value"], INT64_MIN);
    EXPECT_EQ(j["uintValue"], UINT32_MAX);
}

// The two ways in: a parsed document, and the text read in one pass.
using ReadTree = void (*)(const std::string& text, DataAttribute& node, bool forBlock);
const std::pair<const char*, ReadTree> kReaders[] = {
    {"document", [](const std::string& text, DataAttribute& node,
                    bool forBlock) { attrtools::TreeFromJson(attrtools::ParseJson(text), node, forBlock); }},
    {"text", [](const std::string& text, DataAttribute& node,
                bool forBlock) { attrtools::TreeFromJsonText(text, node, forBlock); }},
};

TEST(TreeJson, MissingFieldsTakeDefaultsAndKindWordsRead) {
    for (const auto& [how, read] : kReaders) {
        DataAttribute node;
        node.children.resize(3);  // replaced, not merged
        node.extension.binBlocks.resize(2);
        // A repeated key counts once, with its last value.
        read(R"({"children": [{}], "extension": {"binBlocks": ["00"]}, "extension": {},
        "children": [{"type": "table", "name": "Pipe",
        "children": [{"type": "double", "name": "DN", "doubleValue": 100},
                     {"type": 1006, "stringValue": {"utf16": "d800"}}]}]})",
             node, false);
        DataAttribute expected;
        DataAttribute table;
        table.type = 1;
        table.name = CString(u"Pipe");
        DataAttribute dn;
        dn.type = 1005;
        dn.name = CString(u"DN");
        dn.doubleValue = 100;
        DataAttribute lone;
        lone.type = 1006;
        lone.stringValue = CString(std::u16string(1, char16_t(0xD800)));
        table.children = {dn, lone};
        expected.children = {table};
        EXPECT_TRUE(node == expected) << how;
    }
}

TEST(TreeJson, WrongInputNamesItsLocation) {
    struct Case {
        const char* text;
        const char* location;
        const char* message;  // a part of it
    };
    const Case cases[] = {
        {R"([])", "", "expected a node object"},
        {R"({"intValue": "5"})", "/intValue", "expected an integer"},
        {R"({"intValue": 2147483648})", "/intValue", "out of range"},
        {R"({"intValue": -2147483649})", "/intValue", "out of range"},
        {R"({"intValue": 1.5})", "/intValue", "not one"},
        {R"({"byteValue": 256})", "/byteValue", "out of range"},
        {R"({"byteValue": -1})", "/byteValue", "out of range"},
        {R"({"uintValue": 4294967296})", "/uintValue", "out of range"},
        {R"({"int64Value": 9223372036854775808})", "/int64Value", "out of range"},
        {R"({"type": "widget"})", "/type", "unknown kind word"},
        {R"({"flag": 1})", "/flag", "expected true or false"},
        {R"({"floatValue": 1e39})", "/floatValue", "out of range for a float"},
        {R"({"doubleValue": "nan"})", "/doubleValue", "expected a number"},
        {R"({"doubleValue": "0x7ff8"})", "/doubleValue", "expected a number"},
        {R"({"guid": "{0123ABCD-4567-89EF-FEDC-BA987654321}"})", "/guid", "malformed GUID"},
        {R"({"guid": "0123ABCD-4567-89EF-FEDC-BA9876543210"})", "/guid", "malformed GUID"},
        {R"({"guidValue": "{0123ABCD-4567-89EF-FEDC-BA987654321G}"})", "/guidValue", "malformed GUID"},
        {R"({"binaryValue": "abc"})", "/binaryValue", "malformed hex"},
        {R"({"extension": {"binBlocks": ["00", "zz"]}})", "/extension/binBlocks/1", "malformed hex"},
        {R"({"extension": {"subExtensions": [{}, {"extType": -1}]}})", "/extension/subExtensions/1/extType",
         "out of range"},
        {R"({"children": [{}, {"children": [{"nmae": "x"}]}]})", "/children/1/children/0/nmae", "unknown field"},
        {R"({"children": {}})", "/children", "expected an array"},
        {R"({"name": {"utf16": "d80"}})", "/name/utf16", "malformed UTF-16"},
        {R"({"name": {"utf16": "0041", "x": 1}})", "/name/x", "unknown field"},
        {R"({"name": 5})", "/name", "expected a string"},
        {R"({"a/b~": 1})", "/a~1b~0", "unknown field"},
        {R"({"name": {"utf16": [[1], {"a": 2}]}})", "/name/utf16", "expected a hex string, found an array"},
        {R"({"name": [{"utf16": "0041"}]})", "/name", "expected a string, found an array"},
        {R"({"intValue": {"utf16": "0041"}})", "/intValue", "found an object"},
        {R"({"extension": []})", "/extension", "expected an extension object, found an array"},
        {R"({"extension": {"binBlocks": [{}]}})", "/extension/binBlocks/0", "expected a hex string"},
        {R"({"extension": {"subExtensions": [{}, 5]}})", "/extension/subExtensions/1", "found a number"},
        {R"({"children": [{}, [], {}]})", "/children/1", "expected a node object, found an array"},
        {R"({"children": [{"children": null}]})", "/children/0/children", "expected an array, found null"},
        {R"("x")", "", "expected a node object, found a string"},
    };
    for (const auto& [how, read] : kReaders) {
        for (const auto& c : cases) {
            DataAttribute node;
            node.name = CString(u"kept");
            try {
                read(c.text, node, false);
                ADD_FAILURE() << how << " accepted " << c.text;
            } catch (const attrtools::JsonError& e) {
                EXPECT_EQ(e.location, c.location) << how << ": " << c.text;
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                    << how << ": " << c.text << ": " << e.what();
            }
            EXPECT_TRUE(node.name == CString(u"kept")) << how << " changed by " << c.text;
        }
    }
}

// A block ends a string at its first NUL and does not carry binaryValue: a
// tree meant for one refuses them, any other tree keeps them.
TEST(TreeJson, WhatABlockCannotCarryIsKeptOrRefused) {
    const std::string text = R"({"type": "bytes", "name": "a\u0000b", "binaryValue": "00ff",
        "children": [{"extension": {"displayName": {"utf16": "0000"}}}]})";
    DataAttribute expected;
    expected.type = 1010;
    expected.name = CString(std::u16string(u"a\0b", 3));
    expected.binaryValue = {0x00, 0xff};
    expected.children.resize(1);
    expected.children[0].extension.displayName = CString(std::u16string(1, u'\0'));
    for (const auto& [how, read] : kReaders) {
        DataAttribute kept;
        read(text, kept, false);
        EXPECT_TRUE(kept == expected) << how;

        struct Case {
            const char* text;
            const char* location;
        };
        const Case refused[] = {
            {R"({"name": "a\u0000"})", "/name"},
            {R"({"stringValue": {"utf16": "00000041"}})", "/stringValue"},
            {R"({"extension": {"subExtensions": [{"name": "\u0000"}]}})", "/extension/subExtensions/0/name"},
            {R"({"children": [{"binaryValue": "00"}]})", "/children/0/binaryValue"},
        };
        for (const auto& c : refused) {
            DataAttribute node;
            try {
                read(c.text, node, true);
                ADD_FAILURE() << how << " accepted " << c.text;
            } catch (const attrtools::JsonError& e) {
                EXPECT_EQ(e.location, c.location) << how << ": " << c.text;
            }
        }
        DataAttribute empty;
        read(R"({"type": "bytes", "binaryValue": ""})", empty, true);
        EXPECT_EQ(empty.type, 1010) << how;
    }
    // The lexer would end the text at a NUL byte and take what went before.
    for (const std::string_view nul : {std::string_view("{}\0]", 4), std::string_view("{\"name\": \"a\0\"}", 13)}) {
        DataAttribute node;
        EXPECT_THROW(attrtools::TreeFromJsonText(nul, node), attrtools::JsonError);
        EXPECT_THROW(attrtools::ParseJson(nul), attrtools::JsonError);
    }
}

TEST(TreeJson, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    const int deep = 1'000'000;
    EXPECT_THROW(attrtools::ParseJson(std::string(deep, '[') + std::string(deep, ']')), attrtools::JsonError);

    // Within the JSON bound but beyond what a block may nest.
    std::string chain;
    for (unsigned i = 0; i <= attrtools::kMaxTreeDepth; ++i) chain += R"({"children":[)";
    chain += "{}";
    for (unsigned i = 0; i <= attrtools::kMaxTreeDepth; ++i) chain += "]}";
    for (const auto& [how, read] : kReaders) {
        DataAttribute node;
        try {
            read(chain, node, false);
            ADD_FAILURE() << how << " accepted a tree deeper than a block may be";
        } catch (const attrtools::JsonError& e) {
            EXPECT_NE(std::string(e.what()).find("nested deeper"), std::string::npos) << how << ": " << e.what();
        }
    }
    // Inside a value the text reader skips, the bound holds too.
    DataAttribute node;
    EXPECT_THROW(attrtools::TreeFromJsonText(R"({"name": {"utf16": )" + std::string(deep, '['), node),
                 attrtools::JsonError);
}

TEST(TreeJson, SyntaxErrorsGiveTheByteOffset) {
    try {
        attrtools::ParseJson("{\"name\": tru}");
        ADD_FAILURE();
    } catch (const attrtools::JsonError& e) {
        EXPECT_EQ(e.location, "");
        EXPECT_EQ(std::string(e.what()).rfind("byte ", 0), 0u) << e.what();
    }
}

}  // namespace
