// The JSON codec's door: narrow fields between a block and its JSON, texts
// read in pieces, and the lines of a stream of trees.
#include "JsonCodec.h"
#include "JsonTexts.h"
#include "TreeSamples.h"

#include <Mira3DAppAttribute/CAttributeBuilder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using attrblock_test::DataAttribute;
using attrblock_test::TextPieces;
using attrblock_test::TreeGenerator;
using Bytes = std::vector<unsigned char>;

Bytes Saved(const DataAttribute& tree) {
    Bytes block;
    EXPECT_TRUE(Mira3DAppAttribute::CAttributeBuilder::SaveAttributeToBuffer(block, tree));
    return block;
}

// The block of tree with each string field that holds one of texts (ASCII,
// each once) written as narrow text, as a host on another code page writes it.
Bytes WithNarrowFields(const DataAttribute& tree, const std::vector<std::u16string>& texts) {
    Bytes block = Saved(tree);
    for (const auto& text : texts) {
        // Both forms hold the text reversed, as the writer stores it; the
        // narrow one with its NUL.
        Bytes wide{0x01, 0, 0, 0, 0}, narrow{0x00, 0, 0, 0, 0};
        for (auto c = text.rbegin(); c != text.rend(); ++c) {
            wide.insert(wide.end(), {static_cast<unsigned char>(*c), 0});
            narrow.push_back(static_cast<unsigned char>(*c));
        }
        wide.insert(wide.end(), {0, 0});
        narrow.push_back(0);
        wide[1] = static_cast<unsigned char>(wide.size() - 5);
        narrow[1] = static_cast<unsigned char>(narrow.size() - 5);
        const auto at = std::search(block.begin(), block.end(), wide.begin(), wide.end());
        EXPECT_NE(at, block.end());
        const auto offset = at - block.begin();
        block.erase(at, at + static_cast<std::ptrdiff_t>(wide.size()));
        block.insert(block.begin() + offset, narrow.begin(), narrow.end());
    }
    return block;
}

// A narrow string field with no text at all (flag 0, length 0): to
// --omit-defaults it reads as a default, yet its bytes must come back.
Bytes WithEmptyNarrowField(Bytes block, const std::u16string& text) {
    Bytes wide{0x01, static_cast<unsigned char>(2 * text.size() + 2), 0, 0, 0};
    for (auto c = text.rbegin(); c != text.rend(); ++c) wide.insert(wide.end(), {static_cast<unsigned char>(*c), 0});
    wide.insert(wide.end(), {0, 0});
    const auto at = std::search(block.begin(), block.end(), wide.begin(), wide.end());
    EXPECT_NE(at, block.end());
    const auto offset = at - block.begin();
    block.erase(at, at + static_cast<std::ptrdiff_t>(wide.size()));
    const Bytes empty{0x00, 0, 0, 0, 0};
    block.insert(block.begin() + offset, empty.begin(), empty.end());
    return block;
}

DataAttribute NarrowTree() {
    DataAttribute tree;
    tree.name = u"RootName";
    tree.children.resize(2);
    tree.children[1].stringValue = u"ChildValue";
    tree.children[1].extension.name = u"ExtName";
    tree.children[1].extension.subExtensions.resize(2);
    tree.children[1].extension.subExtensions[1].displayName = u"SubShown";
    tree.children[0].extension.name = u"Lonely";
    return tree;
}

TEST(JsonCodec, NarrowFieldsComeBackAsWrittenFromEveryPlaceAndVariant) {
    const Bytes block = WithEmptyNarrowField(
        WithNarrowFields(NarrowTree(), {u"RootName", u"ChildValue", u"ExtName", u"SubShown"}), u"Lonely");
    attrtools::BlockTree read;
    Mira3DAppAttribute::BlockReadFailure failure;
    uint64_t consumed = 0;
    ASSERT_TRUE(read.Read(block.data(), block.size(), failure, consumed));
    EXPECT_EQ(consumed, block.size());
    std::vector<std::string> paths;
    for (const auto& field : read.narrow) paths.push_back(field.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"root.name", "root.children[0].extension.name",
                                               "root.children[1].stringValue", "root.children[1].extension.name",
                                               "root.children[1].extension.subExtensions[1].displayName"}));
    EXPECT_EQ(read.Block(), block);

    for (unsigned mask = 0; mask < 32; ++mask) {
        const attrtools::JsonOptions form = attrblock_test::JsonFormOf(mask);
        std::string text;
        attrtools::WriteTree(read, form, text);
        EXPECT_NE(text.find("\"656d614e746f6f5200\""), std::string::npos) << text;
        // As the document form would hold it.
        auto document = attrtools::ParseJson(text);  // a missing key reads as null
        EXPECT_EQ(document["children"][1]["extension"]["subExtensions"][1]["displayName"],
                  nlohmann::json::parse(R"({"narrow": "6e776f685362755300", "flag": 0, "text": "SubShown"})"))
            << text;
        EXPECT_EQ(document["children"][0]["extension"]["name"]["narrow"], "") << text;
        EXPECT_EQ(attrtools::ReadTree(text, {.forBlock = true}).Block(), block) << text;
        TextPieces pieces(text);
        EXPECT_EQ(attrtools::ReadTree(pieces, {.forBlock = true}).Block(), block) << text;
        std::string line;
        attrtools::WriteJsonLine(std::string("a.blk"), read, form, line);
        line.pop_back();
        EXPECT_EQ(attrtools::ReadJsonLine(line, {.forBlock = true}).tree.Block(), block) << line;
    }
}

TEST(JsonCodec, ABlockWithoutNarrowFieldsKeepsNone) {
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        const Bytes block = Saved(TreeGenerator(seed).Tree(3));
        attrtools::BlockTree read;
        Mira3DAppAttribute::BlockReadFailure failure;
        uint64_t consumed = 0;
        ASSERT_TRUE(read.Read(block.data(), block.size(), failure, consumed));
        EXPECT_TRUE(read.narrow.empty());
        EXPECT_EQ(read.Block(), block);
    }
    // A damaged block: the failure of the reader, which names the field.
    const Bytes block = Saved(NarrowTree());
    const Bytes cut(block.begin(), block.begin() + 30);
    attrtools::BlockTree read;
    Mira3DAppAttribute::BlockReadFailure failure;
    uint64_t consumed = 0;
    EXPECT_FALSE(read.Read(cut.data(), cut.size(), failure, consumed));
    EXPECT_TRUE(failure.failed);
    EXPECT_EQ(failure.path, "root.name");
}

struct ReadOutcome {
    DataAttribute tree;
    std::vector<attrtools::NarrowField> narrow;
    std::string error, location;
    bool operator==(const ReadOutcome& o) const {
        const auto same = [](const attrtools::NarrowField& a, const attrtools::NarrowField& b) {
            return a.path == b.path && a.bytes == b.bytes;
        };
        return tree == o.tree && std::equal(narrow.begin(), narrow.end(), o.narrow.begin(), o.narrow.end(), same) &&
               error == o.error && location == o.location;
    }
};

template <class Read>
ReadOutcome AttemptRead(Read&& read) {
    ReadOutcome outcome;
    try {
        auto tree = read();
        outcome.tree = std::move(tree.tree);
        outcome.narrow = std::move(tree.narrow);
    } catch (const attrtools::JsonError& e) {
        outcome.error = e.what();
        outcome.location = e.location;
    }
    return outcome;
}

// A text read in pieces reads as the text held whole, by whichever path
// takes it, in at most four passes over the one source.
TEST(JsonCodec, ASourceReadsAsTheTextHeldWhole) {
    std::string tree;
    attrtools::WriteTree(TreeGenerator(7).Tree(3), {.indent = 1}, tree);
    const std::vector<std::string> texts = {
        tree,
        R"({"name": "a\u0041", "children": [{"intValue": "-12"}]})",  // the full reader
        R"({"children": [{"name": {"narrow": "424100", "flag": 0}}]})",
        R"({"name": "narrow"})",  // the key's text, but no narrow field
        std::string("{\"name\": \"a\"}\0{\"narrow\"", 23),
        R"({"intValue": 1.5, "zz": 1})",
        R"({"children": [{"name": {"narrow": "4g"}}]})",
        R"({"name": )",
    };
    for (const auto& text : texts) {
        const ReadOutcome whole = AttemptRead([&] { return attrtools::ReadTree(text, {.forBlock = true}); });
        for (const size_t piece : {size_t{1}, size_t{3}, size_t{4096}}) {
            TextPieces source(text, piece);
            const ReadOutcome pieces = AttemptRead([&] { return attrtools::ReadTree(source, {.forBlock = true}); });
            EXPECT_TRUE(pieces == whole) << text << "\n" << pieces.error << "\n" << whole.error;
            EXPECT_LE(source.rewinds, 3) << text;
        }
    }
}

TEST(JsonCodec, LinesCarryTheirFileNames) {
    const DataAttribute tree = TreeGenerator(3).Tree(2);
    for (const std::optional<std::string>& file :
         {std::optional<std::string>(), std::optional<std::string>("a/b.blk"), std::optional<std::string>(""),
          std::optional<std::string>("c/\xff\xfe.blk"), std::optional<std::string>("quote\"d")}) {
        std::string line;
        attrtools::WriteJsonLine(file, tree, {}, line);
        ASSERT_EQ(line.back(), '\n');
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
        line.pop_back();
        const auto read = attrtools::ReadJsonLine(line);
        EXPECT_EQ(read.file, file) << line;
        EXPECT_TRUE(read.tree.tree == tree) << line;
        std::string text;
        attrtools::WriteTree(tree, {}, text);
        EXPECT_NE(line.find(R"("tree":)" + text), std::string::npos) << line;
    }
    struct Case {
        const char* line;
        const char* location;
        const char* error;
    };
    for (const Case& c : {
             Case{R"({"tree": {}, "x": 1})", "/x", "unknown field"},
             Case{R"({"file": 5, "tree": {}})", "/file", "expected a string or {\"bytes\": hex}"},
             Case{R"({"file": {"bytes": "6"}, "tree": {}})", "/file", "expected a string or {\"bytes\": hex}"},
             Case{R"({"tree": {"intValue": 1.5}})", "/intValue",
                  "expected an integer from -2147483648 to 2147483647, found a number that is not one"},
         }) {
        try {
            attrtools::ReadJsonLine(c.line);
            ADD_FAILURE() << c.line;
        } catch (const attrtools::JsonError& e) {
            EXPECT_EQ(e.location, c.location) << c.line;
            EXPECT_STREQ(e.what(), c.error) << c.line;
        }
    }
    // A bare tree is a line too.
    const auto bare = attrtools::ReadJsonLine(R"({"name": "x"})");
    EXPECT_FALSE(bare.file);
    EXPECT_TRUE(bare.tree.tree.name == CString(u"x"));
}

}  // namespace

namespace {

// Long texts are written a stretch of units at a time: across the seams (a
// surrogate pair split by one, escapes of six bytes on either side) the text
// is the JSON library's, and the string ends up about as long as its text.
TEST(JsonCodec, LongTextsAreWrittenAsTheLibraryWritesThemAndHeldAboutWhole) {
    const std::u16string pair = u"\U0001F600";
    for (const size_t before : {4094u, 4095u, 4096u, 8191u}) {
        DataAttribute tree;
        std::u16string name(before, u'a');
        name += pair + u"\x1f\"\\\u00e9\u4e2d";
        name += std::u16string(5000, u'\x01');
        tree.name = CString(name.c_str());
        std::string text;
        attrtools::WriteTree(tree, {}, text);
        EXPECT_EQ(text, attrtools::WriteTreeDocument(tree, {}).dump()) << before;
    }
    DataAttribute tree;
    tree.name = CString(std::u16string(1 << 20, u'x').c_str());
    std::string text;
    attrtools::WriteTree(tree, {}, text);
    EXPECT_LT(text.capacity(), text.size() + text.size() / 2);
}

}  // namespace
