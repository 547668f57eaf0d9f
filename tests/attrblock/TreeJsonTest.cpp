// The JSON form of trees: lossless both ways, strict on input.
#include "Encoding.h"
#include "FailsAndKeeps.h"
#include "JsonTexts.h"
#include "TreeJson.h"
#include "TreeJsonText.h"
#include "TreeSamples.h"

#include <Mira3DAppAttribute/CDataBlockExt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using attrblock_test::DataAttribute;
using attrblock_test::TextPieces;
using attrblock_test::TreeGenerator;
using nlohmann::json;

// Takes trees through three routes that must agree: text parsed into a document, text read without
// one, and a document that keeps its key order. Seeds are fixed and printed, so a failing tree can
// be built again, and ASSERT ends the test at the first seed that differs.
TEST(TreeJson, RandomTreesSurviveTheRoundTrip) {
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        TreeGenerator gen(seed, /*jsonOnly=*/true);
        const DataAttribute tree = gen.Tree(3);
        // Through text too, so the number and string forms are those a file holds.
        const json parsed = attrtools::ParseJson(attrtools::TreeToJson(tree).dump());
        // A fresh node for each route, so that equality cannot come from what an earlier read left
        // behind.
        DataAttribute back;
        attrtools::TreeFromJson(parsed, back);
        ASSERT_TRUE(back == tree) << "seed " << seed;
        DataAttribute streamed;
        attrtools::TreeFromJsonText(attrtools::TreeToJson(tree).dump(), streamed);
        ASSERT_TRUE(streamed == tree) << "seed " << seed;

        // The ordered document goes through the library's own parse rather than ParseJson, so
        // TreeFromJson must accept that document type as well as the plain one.
        DataAttribute ordered;
        attrtools::TreeFromJson(nlohmann::ordered_json::parse(attrtools::TreeToOrderedJson(tree).dump()), ordered);
        ASSERT_TRUE(ordered == tree) << "seed " << seed;
    }
}

// Pins the written form of special values and their exact bits on the way back. Comparing values
// would not do: NaN is unequal to itself, and -0.0 equals 0.0, so a lost sign would pass unseen.
TEST(TreeJson, FloatingPointForms) {
    struct Case {
        uint64_t doubleBits;
        json doubleForm;
        uint32_t floatBits;
        json floatForm;
    };
    // The float 0.1f is expected as 0.1, not as its widened double 0.10000000149011612, so the
    // writer must pick the short decimal that reads back to the same float. One NaN pattern per
    // width has the word "NaN"; other patterns, such as 0xffc00000 with the sign set, are written
    // as hex of the bits, 16 digits for a double and 8 for a float.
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
        // The bits are cast, not converted, because 0x7ff0000000000001 and 0x7f800001 are
        // signalling NaNs, and an arithmetic conversion may set their quiet bit and so change the
        // expected hex.
        node.doubleValue = std::bit_cast<double>(c.doubleBits);
        node.floatValue = std::bit_cast<float>(c.floatBits);
        const json j = attrtools::TreeToJson(node);
        // j is const, and the library leaves [] on a missing key undefined for a const object. The
        // lookup relies on the default form writing both fields whatever their value.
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
    // The first three GUID members are printed as numbers and the last eight bytes in array order,
    // with a hyphen after the second: fe dc, then ba to 10. The digits are upper case here,
    // whereas block hex is lower case.
    node.guid = GUID{0x0123abcd, 0x4567, 0x89ef, {0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10}};
    // A lone surrogate has no UTF-8 form, so the whole name moves into a utf16 object with four
    // hex digits for each unit: 0041, d800, 0042. The paired surrogates of the emoji in
    // stringValue stay plain text.
    node.name = CString(std::u16string{u'A', char16_t(0xD800), u'B'});
    node.stringValue = CString(u"管线 \U0001F600");
    // The empty second block must come out as an empty string and not be dropped, or the number of
    // blocks would change on the way back.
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
// Lambdas without captures convert to the plain function pointer, so one table of cases can run
// through both readers. The first member names the reader in failure messages, and forBlock asks
// for the stricter rules of a tree that is to become a block.
const std::pair<const char*, ReadTree> kReaders[] = {
    {"document", [](const std::string& text, DataAttribute& node,
                    bool forBlock) { attrtools::TreeFromJson(attrtools::ParseJson(text), node, forBlock); }},
    {"text", [](const std::string& text, DataAttribute& node,
                bool forBlock) { attrtools::TreeFromJsonText(text, node, forBlock); }},
};

TEST(TreeJson, MissingFieldsTakeDefaultsAndKindWordsRead) {
    for (const auto& [how, read] : kReaders) {
        DataAttribute node;
        // These leftovers, three children and two blocks, must be gone after the read: the text
        // gives one child, and its last "extension" is empty, so a reader that merged would leave
        // more than expected.
        node.children.resize(3);  // replaced, not merged
        node.extension.binBlocks.resize(2);
        // A repeated key counts once, with its last value.
        read(R"({"children": [{}], "extension": {"binBlocks": ["00"]}, "extension": {},
        "children": [{"type": "table", "name": "Pipe",
        "children": [{"type": "double", "name": "DN", "doubleValue": 100},
                     {"type": 1006, "stringValue": {"utf16": "d800"}}]}]})",
             node, false);
        // The expected tree follows the last of each repeated key: the first "children" with its
        // one empty node and the first "extension" with block "00" leave no trace. A type may be a
        // word or a number, and the whole number 100 is good for a double field.
        DataAttribute expected;
        DataAttribute table;
        table.type = Mira3D::DATA::kNodeTable;
        table.name = CString(u"Pipe");
        DataAttribute dn;
        dn.type = Mira3D::DATA::kItemDouble;
        dn.name = CString(u"DN");
        dn.doubleValue = 100;
        DataAttribute lone;
        lone.type = Mira3D::DATA::kItemString;
        lone.stringValue = CString(std::u16string(1, char16_t(0xD800)));
        table.children = {dn, lone};
        expected.children = {table};
        EXPECT_TRUE(node == expected) << how;
    }
}

// Both readers must refuse the same texts with the same location and with the same fragment in the
// message, so a caller sees no difference in which one ran. Locations are JSON pointers, and the
// empty one means the root.
TEST(TreeJson, WrongInputNamesItsLocation) {
    struct Case {
        const char* text;
        const char* location;
        const char* message;  // a part of it
    };
    // Range cases sit one step past the limit, such as 2147483648 for a 32-bit integer and 256 for
    // a byte. Array indexes in a location count from 0, so the misspelt key in the second child's
    // first child is at /children/1/children/0/nmae. In a key, "~" becomes "~0" and "/" becomes
    // "~1", which turns "a/b~" into "a~1b~0". A container of the wrong kind is reported at itself,
    // not at something inside it.
    const Case cases[] = {
        {R"([])", "", "expected a node object"},
        {R"({"intValue": "five"})", "/intValue", "expected an integer"},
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
        {R"({"extension": {"binBlocks": [], "stringList": []}})", "/extension/stringList", "not both"},
        {R"({"extension": {"stringList": {}}})", "/extension/stringList", "expected an array, found an object"},
        {R"({"extension": {"stringList": ["a", 5]}})", "/extension/stringList/1", "expected a string"},
        {R"({"extension": {"stringList": [{"utf16": "d80"}]}})", "/extension/stringList/0/utf16", "malformed UTF-16"},
        {R"({"extension": {"stringList": ["a", [1]]}})", "/extension/stringList/1", "found an array"},
    };
    for (const auto& [how, read] : kReaders) {
        for (const auto& c : cases) {
            DataAttribute node;
            // The name makes the node differ from a default one, so that a refused read that reset
            // it would show.
            node.name = CString(u"kept");
            // Returns true when the text was accepted and false on a JsonError, whose location and
            // message are checked on the way. Another exception type is not caught here and fails
            // the test.
            const auto refused = [&] {
                try {
                    read(c.text, node, false);
                    return true;
                } catch (const attrtools::JsonError& e) {
                    EXPECT_EQ(e.location, c.location) << how << ": " << c.text;
                    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                        << how << ": " << c.text << ": " << e.what();
                    return false;
                }
            };
            EXPECT_TRUE(testutil::FailsAndKeeps(refused, node)) << how << ": " << c.text;
        }
    }
}

// A block ends a string at its first NUL and does not carry binaryValue: a
// tree meant for one refuses them, any other tree keeps them.
TEST(TreeJson, WhatABlockCannotCarryIsKeptOrRefused) {
    const std::string text = R"({"type": "bytes", "name": "a\u0000b", "binaryValue": "00ff",
        "children": [{"extension": {"displayName": {"utf16": "0000"}}}]})";
    DataAttribute expected;
    expected.type = Mira3D::DATA::kItemBinary;
    // The length 3 is needed: built from the pointer alone, the string would end at the NUL and
    // hold just "a".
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
        // With forBlock set, a NUL is refused whether it came as an escape or as utf16 hex, at the
        // start or the end of a string, and also deep inside extensions and children. The location
        // must lead to the field itself.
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
                // Reached when read returns without throwing, which is the failure here; a
                // JsonError jumps past it to the location check.
                ADD_FAILURE() << how << " accepted " << c.text;
            } catch (const attrtools::JsonError& e) {
                EXPECT_EQ(e.location, c.location) << how << ": " << c.text;
            }
        }
        // An empty binaryValue loses nothing in a block, so it is accepted even with the block
        // rules on. The refusal depends on bytes being present, not on the field or the kind.
        DataAttribute empty;
        read(R"({"type": "bytes", "binaryValue": ""})", empty, true);
        EXPECT_EQ(empty.type, Mira3D::DATA::kItemBinary) << how;
    }
    // The lexer would end the text at a NUL byte and take what went before.
    for (const std::string_view nul : {std::string_view("{}\0]", 4), std::string_view("{\"name\": \"a\0\"}", 13)}) {
        // The views carry explicit lengths, since one made from the pointer alone would stop at
        // the NUL. In the first text, what stands before the NUL is "{}", a complete tree by
        // itself, so stopping there would hide the rest.
        DataAttribute node;
        EXPECT_THROW(attrtools::TreeFromJsonText(nul, node), attrtools::JsonError);
        EXPECT_THROW(attrtools::ParseJson(nul), attrtools::JsonError);
    }
}

// Depth must be bounded by counting, because a parser that goes one call deeper for each bracket
// would run out of stack long before a million. The brackets balance, so depth is the sole reason
// to refuse the first text.
TEST(TreeJson, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    const int deep = 1'000'000;
    EXPECT_THROW(attrtools::ParseJson(std::string(deep, '[') + std::string(deep, ']')), attrtools::JsonError);

    // Within the JSON bound but beyond what a block may nest.
    std::string chain;
    // The loop runs to kMaxTreeDepth inclusive, so with the innermost "{}" the chain holds
    // kMaxTreeDepth + 2 nodes. Each wrapper costs two JSON levels, an object and an array, so the
    // JSON bound has to leave room for twice the tree's depth.
    for (unsigned i = 0; i <= attrtools::kMaxTreeDepth; ++i) chain += R"({"children":[)";
    chain += "{}";
    for (unsigned i = 0; i <= attrtools::kMaxTreeDepth; ++i) chain += "]}";
    for (const auto& [how, read] : kReaders) {
        DataAttribute node;
        try {
            read(chain, node, false);
            ADD_FAILURE() << how << " accepted a tree deeper than a block may be";
        } catch (const attrtools::JsonError& e) {
            // The message is checked because a syntax error is a JsonError too, and the refusal
            // has to be the one about the tree's depth.
            EXPECT_NE(std::string(e.what()).find("nested deeper"), std::string::npos) << how << ": " << e.what();
        }
    }
    // Inside a value the text reader skips, the bound holds too.
    DataAttribute node;
    EXPECT_THROW(attrtools::TreeFromJsonText(R"({"name": {"utf16": )" + std::string(deep, '['), node),
                 attrtools::JsonError);
}

// A syntax error has no place in the tree, so its location stays empty and the message opens with
// the byte offset instead. Calling rfind with position 0 tries a match at the very start alone,
// which makes it a test for a prefix.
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

// A string value list record as the builder makes it, over the given blob.
ZephModel3DView::DataBinExtention ListRecord(std::vector<unsigned char> blob) {
    // WrittenVariantsHaveTheirForms relies on this shape: with stringLists on, such a record is
    // written as a readable stringList. Changing the type, the name or the single block here may
    // turn that test's record into an ordinary extension.
    ZephModel3DView::DataBinExtention ext;
    ext.extType = 2;
    ext.name = CString(u"StringListValues");
    ext.binBlocks = {std::move(blob)};
    return ext;
}

std::vector<unsigned char> EncodedList(const std::vector<CString>& list) {
    CDataBlockExt stream;
    EXPECT_TRUE(stream.WriteStringList(list));
    // The length is taken while the stream still holds its buffer. After Detach the memory belongs
    // to this function, which copies it into the vector and then releases it with std::free.
    const auto size = static_cast<size_t>(stream.GetLength());
    unsigned char* data = stream.Detach();
    std::vector<unsigned char> blob(data, data + size);
    std::free(data);
    return blob;
}

std::string Indented(std::string_view compact) {
    // IndentJsonText hands its output over piece by piece, so the pieces are joined here before
    // the result is compared with the document's own dump(2).
    std::string text;
    attrtools::IndentJsonText(compact, 2, [&](std::string_view piece) { text += piece; });
    return text;
}

// Every combination of the written variants reads back to the same tree, on
// random trees with clean, damaged and not-text string value lists.
TEST(TreeJson, EveryWrittenVariantReadsBack) {
    // The blob cut short by a byte and the list with a lone low surrogate cannot both pass as
    // ordinary lists of text, yet each record must return byte for byte, since tree equality
    // covers its blocks.
    const auto clean = EncodedList({CString(u"PE"), CString(u"给水"), CString(u"")});
    auto cut = clean;
    cut.pop_back();
    const auto lone = EncodedList({CString(std::u16string(1, char16_t{0xDC00}))});
    for (unsigned mask = 0; mask < 32; ++mask) {
        const attrtools::JsonOptions form = attrblock_test::JsonFormOf(mask);
        const int indent = form.indent;
        for (uint64_t seed = 1; seed <= 6; ++seed) {
            // Gives each pair of seed and mask its own generator seed: seed 1 with mask 31 is 63,
            // and seed 2 with mask 0 is 64, so no two pairs share one.
            TreeGenerator gen(seed * 32 + mask, /*jsonOnly=*/true);
            DataAttribute tree = gen.Tree(3);
            DataAttribute items;
            for (const auto& blob : {clean, cut, lone}) {
                DataAttribute item;
                item.type = Mira3D::DATA::kItemString;
                item.extension = ListRecord(blob);
                items.children.push_back(item);
            }
            tree.children.push_back(items);
            // A wholly default child may have nothing to write when defaults are left out, but it
            // must still come back as a child, or the count would be one short.
            tree.children.push_back(DataAttribute());
            const std::string text = attrtools::TreeToOrderedJson(tree, form).dump(indent);
            DataAttribute back;
            attrtools::TreeFromJson(attrtools::ParseJson(text), back);
            ASSERT_TRUE(back == tree) << "options " << mask << ", seed " << seed << "\n" << text;

            // The writer without a document writes the same text; the reader
            // without one, where it takes the text, reads the same tree.
            std::string direct;
            // The function appends, so direct has to start empty. Its result is compared with the
            // compact dump whatever form.indent says, because layout is a separate step done by
            // IndentJsonText.
            attrtools::AppendTreeJsonText(tree, form, direct);
            ASSERT_EQ(direct, attrtools::TreeToOrderedJson(tree, form).dump()) << "options " << mask;
            // Laid out from that text, as the document lays itself out.
            ASSERT_EQ(Indented(direct), attrtools::TreeToOrderedJson(tree, form).dump(2)) << "options " << mask;
            DataAttribute fast;
            // The fast reader may decline a text by returning false, which is no failure here.
            // What matters is that a tree it does accept is the right one.
            if (attrtools::FastTreeFromJsonText(text, fast)) {
                ASSERT_TRUE(fast == tree) << "options " << mask;
            }
        }
    }
}

// The direct writer encodes and escapes strings itself: each kind of unit,
// alone and between others, as the document writer gives it.
TEST(TreeJson, DirectWriterWritesEveryKindOfUnitAsTheDocumentDoes) {
    // The units stand at the borders of the encoding: 07ff and 0800 are the last two-byte and the
    // first three-byte UTF-8 characters, d7ff and e000 enclose the surrogates, and 10FFFF is the
    // last code point. The NUL is built by count, since a literal holding it would give an empty
    // string.
    const std::u16string units[] = {u"a",
                                    u" ",
                                    u"~",
                                    u"\x7f",
                                    u"\"",
                                    u"\\",
                                    u"/",
                                    std::u16string(1, u'\0'),
                                    u"\x01",
                                    u"\b",
                                    u"\t",
                                    u"\n",
                                    u"\v",
                                    u"\f",
                                    u"\r",
                                    u"\x1f",
                                    u"\u00e9",
                                    u"\u07ff",
                                    u"\u0800",
                                    u"\u7ba1",
                                    u"\ud7ff",
                                    u"\ue000",
                                    u"\uffff",
                                    u"\U0001F600",
                                    u"\U0010FFFF",
                                    std::u16string(1, char16_t{0xD800}),
                                    std::u16string(1, char16_t{0xDBFF}),
                                    std::u16string(1, char16_t{0xDC00}),
                                    std::u16string(1, char16_t{0xDFFF}),
                                    std::u16string{char16_t{0xDC00}, char16_t{0xD800}}};
    for (const auto& unit : units) {
        // Neighbours can change what a unit means. Doubling the reversed pair gives DC00 D800 DC00
        // D800, whose middle two units form a valid character between two lone surrogates; the
        // document and the direct writer must still agree on it.
        for (const std::u16string& text : {unit, u"x" + unit + u"y", unit + unit, u"\u7ba1" + unit}) {
            DataAttribute tree;
            tree.name = CString(text);
            tree.extension.displayName = CString(text);
            std::string direct;
            attrtools::AppendTreeJsonText(tree, {}, direct);
            ASSERT_EQ(direct, attrtools::TreeToOrderedJson(tree, {}).dump())
                << "unit " << std::hex << static_cast<unsigned>(unit[0]);
            ASSERT_EQ(Indented(direct), attrtools::TreeToOrderedJson(tree, {}).dump(2))
                << "unit " << std::hex << static_cast<unsigned>(unit[0]);
        }
    }
}

TEST(TreeJson, WrittenVariantsHaveTheirForms) {
    DataAttribute tree;
    DataAttribute item;
    item.type = Mira3D::DATA::kItemInt64;
    // This is -(2^53 + 1), which a double cannot hold: it would round to -9007199254740992. The
    // case therefore shows that neither the number form nor the string form passes through
    // floating point.
    item.int64Value = -9007199254740993;
    item.extension = ListRecord(EncodedList({CString(u"A"), CString(u"B")}));
    tree.children.push_back(item);
    struct Case {
        attrtools::JsonOptions form;
        const char* pointer;
        nlohmann::ordered_json value;  // null: the field is left out
    };
    // The tree has a default root and one child with a list record, so omitDefaults removes the
    // root's whole extension but keeps extType 2 in the child's. Without options, kinds are
    // numbers, 64-bit integers are plain numbers and the list stays a hex block.
    const Case cases[] = {
        {{}, "/children/0/type", Mira3D::DATA::kItemInt64},
        {{.kindWords = true}, "/children/0/type", "int64"},
        {{.kindWords = true}, "/type", "root"},
        {{}, "/children/0/int64Value", -9007199254740993},
        {{.int64AsString = true}, "/children/0/int64Value", "-9007199254740993"},
        {{}, "/children/0/extension/binBlocks/0", "02000000010400000041000000010400000042000000"},
        {{.stringLists = true}, "/children/0/extension/stringList", nlohmann::ordered_json::array({"A", "B"})},
        {{.omitDefaults = true}, "/flag", nullptr},
        {{.omitDefaults = true}, "/extension", nullptr},
        {{.omitDefaults = true}, "/children/0/children", nullptr},
        {{.omitDefaults = true}, "/children/0/extension/extType", 2},
    };
    for (const auto& c : cases) {
        const auto json = attrtools::TreeToOrderedJson(tree, c.form);
        const nlohmann::ordered_json::json_pointer pointer(c.pointer);
        if (c.value.is_null()) {
            EXPECT_FALSE(json.contains(pointer)) << c.pointer;
        } else {
            // ASSERT rather than EXPECT, because at() throws when the pointer leads nowhere.
            ASSERT_TRUE(json.contains(pointer)) << c.pointer;
            EXPECT_EQ(json.at(pointer), c.value) << c.pointer;
        }
    }

    // Integer fields read the string form, strictly.
    DataAttribute node;
    // Both directions of int64AsString need this: a quoted integer is read like a bare one, here
    // at the unsigned 32-bit maximum, which still fits.
    attrtools::TreeFromJson(json::parse(R"({"intValue": "-12", "uintValue": "4294967295"})"), node);
    EXPECT_EQ(node.intValue, -12);
    EXPECT_EQ(node.uintValue, 4294967295u);
    // A narrow string reads as its text in the thread's code page, reversed as the block reader does.
    attrtools::TreeFromJson(json::parse(R"({"name": {"narrow": "424100", "flag": 0, "text": "ignored"}})"), node);
    // The bytes 42 41 are "BA", ended by the 00, and reversed they give "AB". The "text" member
    // beside them has no say in the result.
    EXPECT_EQ(std::u16string_view(node.name), u"AB");
    // The string form keeps the limits of the number form and allows no blank, fraction or empty
    // text. A narrow string needs whole hex pairs, cannot stand beside utf16, and is refused here
    // with flag 1.
    for (const char* bad :
         {R"({"intValue": "2147483648"})", R"({"intValue": " 1"})", R"({"uintValue": "-1"})", R"({"intValue": ""})",
          R"({"intValue": "1.0"})", R"({"extension": {"binBlocks": [], "stringList": []}})",
          R"({"name": {"narrow": "4g"}})", R"({"name": {"narrow": "41", "flag": 1}})",
          R"({"name": {"narrow": "41", "utf16": "0041"}})"})
        EXPECT_THROW(attrtools::TreeFromJson(json::parse(bad), node), attrtools::JsonError) << bad;
}

// The reader without a document takes the usual text (that of blocks without
// special values) and leaves everything unusual to the full reader.
TEST(TreeJson, DirectReaderTakesTheCommonTextOnly) {
    DataAttribute tree;
    tree.guid.Data1 = 7;
    DataAttribute table;
    table.type = Mira3D::DATA::kNodeTable;
    table.name = CString(u"管线 A");
    for (int i = 0; i < 5; ++i) {
        DataAttribute item;
        item.type = Mira3D::DATA::kItemDouble + i;
        item.name = CString(u"x");
        item.doubleValue = i * 0.1 - 7e300;
        item.floatValue = static_cast<float>(i) / 3;
        // The integers stand at the ends of their ranges, INT64_MIN and 4294967295, where a reader
        // that builds the number digit by digit is nearest to overflow.
        item.int64Value = INT64_MIN + i;
        item.ulongValue = 4294967295u;
        item.stringValue = CString(u"v\u00e9");
        item.extension.subExtensions.resize(2);
        // The first sub-extension stays default and the second holds a filled and an empty block,
        // so both an empty object and an empty string occur inside arrays.
        item.extension.subExtensions[1].binBlocks = {{1, 2, 3}, {}};
        table.children.push_back(item);
    }
    tree.children.push_back(table);
    // Each bit switches one thing: 1 kind words, 2 omitted defaults, 4 indentation, 8 a wrapper
    // with the file's name. Mask 13 is 8 + 4 + 1, thus kind words, indented, wrapped, with
    // defaults written out.
    for (unsigned mask = 0; mask < 16; ++mask) {
        attrtools::JsonOptions form;
        form.kindWords = mask & 1;
        form.omitDefaults = mask & 2;
        const std::string text = attrtools::TreeToOrderedJson(tree, form).dump(mask & 4 ? 2 : -1);
        DataAttribute fast;
        ASSERT_TRUE(attrtools::FastTreeFromJsonText(text, fast)) << text;
        EXPECT_TRUE(fast == tree) << text;
        std::optional<std::string> file;
        const std::string line = (mask & 8 ? R"({"tree":)" + text + R"(,"file":"a/b.blk"})" : text);
        // fast already holds the same tree from the read above, so a line reader that added
        // children instead of replacing them would fail the comparison below. Without the wrapper
        // the line is the bare tree and file must stay unset.
        ASSERT_TRUE(attrtools::FastJsonLine(line, file, fast)) << line;
        EXPECT_EQ(file, mask & 8 ? std::optional<std::string>("a/b.blk") : std::nullopt);
        EXPECT_TRUE(fast == tree);
    }
    // The keys in any order: each reversed, the text as given.
    for (const bool indented : {false, true}) {
        // An ordered object keeps insertion order, so filling a new one from the back reverses the
        // keys. It turns over one object and not those inside it, which is why the extension and a
        // grandchild are reversed by separate calls.
        auto reversed = [](const nlohmann::ordered_json& object) {
            nlohmann::ordered_json out = nlohmann::ordered_json::object();
            for (auto it = object.rbegin(); it != object.rend(); ++it) out[it.key()] = it.value();
            return out;
        };
        auto json = attrtools::TreeToOrderedJson(tree, {});
        json["extension"] = reversed(json["extension"]);
        json["children"][0]["children"][1] = reversed(json["children"][0]["children"][1]);
        json["children"][0]["children"][1]["extension"] = reversed(json["children"][0]["children"][1]["extension"]);
        const std::string text = reversed(json).dump(indented ? 1 : -1);
        DataAttribute fast;
        ASSERT_TRUE(attrtools::FastTreeFromJsonText(text, fast)) << text;
        EXPECT_TRUE(fast == tree) << text;
    }
    DataAttribute node;
    // False means "not taken", not "wrong": {"intValue": "5"} and the utf16 name are good input
    // for the full reader, while "tru" and 01 are errors that it must report. A caller therefore
    // has to go on to the full reader after a false.
    for (const char* other : {R"({"name": "a\u0041"})", R"({"name": {"utf16": "0041"}})", R"({"doubleValue": "NaN"})",
                              R"({"intValue": "5"})", R"({"intValue": 1.0})", R"({"intValue": 2147483648})",
                              R"({"byteValue": 256})", R"({"name": "a", "name": "b"})", R"({"bogus": 1})",
                              R"({"extension": {"stringList": []}})", R"({"floatValue": 1e39})", R"({"intValue": 01})",
                              R"({"flag": tru})", R"({"name": "a"} x)", R"({"type": "nokind"})", R"({"guid": "{0}"})",
                              R"({"children": [{}, ]})", "{\"name\": \"\x01\"}", "{\"name\": \"\xff\"}"})
        EXPECT_FALSE(attrtools::FastTreeFromJsonText(other, node)) << other;
}

// Strings are scanned a word at a time: what needs care is found wherever it
// falls in a word, and what does not (high bytes, DEL, a space) passes.
TEST(TreeJson, DirectReaderFindsEscapesAtEveryPlaceInAString) {
    struct Case {
        std::string_view inner;
        bool taken;
    };
    // The accepted characters are close neighbours of the refused ones: space follows 0x1f, "!"
    // and "#" enclose the quote, and "[" and "]" enclose the backslash. A word-wide test that is
    // off by one, or that lets a borrow spill into the next byte, would misjudge one of them.
    const Case cases[] = {{"\\\\", false}, {"\\n", false}, {"\x1f", false},    {"\t", false},
                          {"\x01", false}, {"\x7f", true}, {"\xc3\xa9", true}, {" ", true},
                          {"!", true},     {"#", true},    {"[", true},        {"]", true}};
    for (const auto& c : cases) {
        // With up to 17 filler bytes the piece falls at each offset of an eight-byte word, in full
        // words and in the shorter tail. Length 3 with at 1, for example, gives "a", the piece,
        // then "bb".
        for (size_t length = 0; length <= 17; ++length) {
            for (size_t at = 0; at <= length; ++at) {
                const std::string value = std::string(at, 'a') + std::string(c.inner) + std::string(length - at, 'b');
                const std::string text = "{\"name\": \"" + value + "\"}";
                DataAttribute fast;
                ASSERT_EQ(attrtools::FastTreeFromJsonText(text, fast), c.taken) << text;
                if (c.taken) {
                    // An accepted value contains no escapes, so the decoded name turned back into
                    // UTF-8 must equal the raw bytes between the quotes.
                    EXPECT_EQ(attrtools::Utf16ToUtf8(std::u16string_view(fast.name)), value) << text;
                }
            }
        }
    }
}

namespace {

// What a reader made of a text: the tree, or the error.
struct Outcome {
    bool taken = false;
    DataAttribute tree;
    std::string error, location;
    // The tree is compared even when a read failed, so two readers must also leave the same state
    // behind, besides giving the same error at the same location.
    bool operator==(const Outcome& o) const {
        return taken == o.taken && tree == o.tree && error == o.error && location == o.location;
    }
};

// Tells three endings apart: taken, declined without an error (false from the fast reader), and a
// JsonError, which leaves taken false and fills in the message. Other exceptions pass through and
// fail the test.
template <class F>
Outcome Attempt(F&& read) {
    Outcome outcome;
    try {
        outcome.taken = read(outcome.tree);
    } catch (const attrtools::JsonError& e) {
        outcome.error = e.what();
        outcome.location = e.location;
    }
    return outcome;
}

// Tokens cut anywhere (a key from its colon, a number from what ends it,
// a long string over the buffer) read as from the text held whole.
TEST(TreeJson, TextReadInPiecesReadsAsTextHeldWhole) {
    std::vector<std::string> texts;
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        TreeGenerator gen(seed, /*jsonOnly=*/true);
        const auto json = attrtools::TreeToOrderedJson(gen.Tree(3));
        texts.push_back(json.dump());
        texts.push_back(json.dump(2));
    }
    DataAttribute common;
    // The long name comes with small fields and empty children around it, so the reader must carry
    // on correctly after a string that does not fit its buffer.
    common.name = CString(std::u16string(200'000, u'x'));
    common.intValue = -120;
    common.flag = true;
    common.children.resize(3);
    common.children[1].doubleValue = 2.5e-7;
    texts.push_back(attrtools::TreeToOrderedJson(common).dump(1));
    // Good, declined and broken texts are mixed on purpose, since errors have to match as well.
    // Several end in the middle of a token or just after one, where a reader fed in pieces must
    // tell the end of a piece from the end of the text.
    for (const char* other :
         {"{}", " { } ", R"({"flag": false} )", R"({"flag": tru})", R"({"intValue": 01})", R"({"intValue": -0})",
          R"({"doubleValue": 1.5e+3})", R"({"doubleValue": 1.})", R"({"name": "a\u0041"})", R"({"name": "a"} x)",
          R"({"name": "unclosed)", R"({"children": [{}, ]})", R"({"type": "table"})", R"({"name" )"})
        texts.emplace_back(other);
    // Length 15 keeps the NUL, which is the 14th byte, and the brace after it; what comes before
    // the NUL is a complete tree.
    texts.emplace_back("{\"name\": \"a\"}\0{", 15);
    texts.emplace_back(std::string(2 * attrtools::kMaxJsonDepth, '[') + "1");

    for (const auto& text : texts) {
        // The whole text sets the standard for both readers. The full one runs with the block
        // rules on, so a tree that a block cannot carry gives an error, and that error is then
        // expected from the pieces too.
        const Outcome fast = Attempt([&](DataAttribute& t) { return attrtools::FastTreeFromJsonText(text, t); });
        const Outcome full = Attempt([&](DataAttribute& t) {
            attrtools::TreeFromJsonText(text, t, true);
            return true;
        });
        // Size 1 cuts between every two bytes, and size() + 1 delivers the text in one go. Size 3
        // splits {"flag": tru} after {"f, lag, the quote with colon and space, and tru, so the
        // broken word ends exactly at a cut.
        for (const size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}, text.size() + 1}) {
            const std::string what = "pieces of " + std::to_string(piece) + ": " + text.substr(0, 80);
            TextPieces source(text, piece);
            EXPECT_TRUE(Attempt([&](DataAttribute& t) { return attrtools::FastTreeFromJsonText(source, t); }) == fast)
                << what;
            // A second source, because the fast attempt has already used up the first one and may
            // have stopped partway.
            TextPieces again(text, piece);
            const Outcome pieces = Attempt([&](DataAttribute& t) {
                // The NUL check goes first and runs over the source by itself; the lexer would
                // otherwise take a NUL for the end of the text and accept what stood before it.
                // TreeFromJsonText makes this refusal within its own call, so the outcomes can be
                // compared.
                attrtools::RefuseNulBytes(again);
                attrtools::TreeFromJsonSource(again, t, true);
                return true;
            });
            EXPECT_TRUE(pieces == full) << what << "\n" << pieces.error << "\n" << full.error;
            // Going back to the start is limited to two times whatever the piece size, so that
            // small pieces do not lead to the input being read over and over.
            EXPECT_LE(again.rewinds, 2) << what;
        }
    }
}

}  // namespace
