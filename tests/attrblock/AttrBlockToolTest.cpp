// attrblock run as a process, as a user runs it.
#include "AttrBlock.h"
#include "FailsAndKeeps.h"
#include "ToolFixture.h"
#include "TreeSamples.h"

#include <Mira3DAppAttribute/Version.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace attrblock_test;

// Every guid of the tree set to null, for comparing trees built twice.
void ClearGuids(DataAttribute& node) {
    // Only the nodes' own GUIDs are cleared. Those inside extensions are left, so trees compared
    // after this must already agree there.
    node.guid = GUID{};
    for (auto& child : node.children) ClearGuids(child);
}

// ---------------------------------------------------------------- show

TEST_F(AttrBlockTool, ShowPrintsOneLineANode) {
    // Ten nodes give ten lines: the newline in the last name is printed as an escape, or that node
    // would take two. The run with --guids relies on this and expects ten lines again, so a GUID
    // joins its node's line and does not get one of its own.
    Write("pipe.blk", Save(PipelineTree()));
    const Result r = Run({"show", "pipe.blk"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "root\n"
              "  table \"Pipe\"\n"
              "    double \"DN\" = 100  [ext: default]\n"
              "    string \"Material\" = \"Steel\"  [ext: name \"Meta\", type 7, 1 block (3 bytes)]\n"
              "    string \"Grade\" = \"B\"  list [\"A\", \"B\"]  [ext: default]\n"
              "    table \"Flange\"\n"
              "      int \"Rating\" = 16  [ext: default]\n"
              "      bool \"Welded\" = true  [ext: default]\n"
              "  float \"Slope\" = -0.0\n"
              "  4242 \"odd\\nname\"\n");
    EXPECT_EQ(r.err, "");

    const Result g = Run({"show", "--guids", "-"}, Read("pipe.blk"));
    ASSERT_EQ(g.status, 0) << g.err;
    EXPECT_EQ(Lines(g.out), 10u);
    EXPECT_NE(g.out.find("  guid {"), std::string::npos);
}

// ---------------------------------------------------------------- check

TEST_F(AttrBlockTool, CheckSummarisesAWholeBlock) {
    Write("pipe.blk", Save(PipelineTree()));
    const Result r = Run({"check", "pipe.blk"});
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t size = Read("pipe.blk").size();
    // The root counts as a node but neither as a table nor as an item, hence 10 = 1 + 2 + 7. Depth
    // counts the root as level 1, so root, Pipe, Flange and Rating make 4.
    EXPECT_EQ(r.out, "pipe.blk: ok: 10 nodes, 2 tables, 7 items, depth 4, " + std::to_string(size) + " bytes\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(AttrBlockTool, CheckWarnsOfTrailingBytes) {
    Bytes block = Save(attrblock_test::WorkedExample());
    ASSERT_EQ(block.size(), 399u);
    // One byte past the 399 of the record. The block still reads with status 0, and the size on
    // standard output stays 399, because it is the size of the record and not of the input. The
    // extra byte is mentioned on standard error only.
    block.push_back(0xEE);
    const Result r = Run({"check", "-"}, std::string(block.begin(), block.end()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "<stdin>: ok: 3 nodes, 1 tables, 1 items, depth 3, 399 bytes\n");
    EXPECT_EQ(r.err, "attrblock: <stdin>: warning: 1 bytes behind the root record (from byte 399)\n");

    // --strict makes them damage, alone and among many.
    Write("trailing.blk", block);
    Write("whole.blk", Save(attrblock_test::WorkedExample()));
    // A lone input reports damage on standard error and leaves standard output empty. Among
    // several inputs, as in the run after this one, each has its line on standard output, damaged
    // or not, and standard error carries the totals.
    const Result strict = Run({"check", "--strict", "-"}, std::string(block.begin(), block.end()));
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.out, "");
    EXPECT_EQ(strict.err,
              "attrblock: <stdin>: 1 bytes behind the root record (from byte 399), which --strict refuses\n");
    const Result many = Run({"check", "--strict", "whole.blk", "trailing.blk"});
    EXPECT_EQ(many.status, 1);
    EXPECT_EQ(many.out,
              "whole.blk: ok: 3 nodes, 1 tables, 1 items, depth 3, 399 bytes\n"
              "trailing.blk: damaged: 1 bytes behind the root record (from byte 399), which --strict refuses\n");
    EXPECT_EQ(many.err, "attrblock: 1 ok, 1 damaged\n");
}

// JSON text given where a block belongs: the error says what it looks like
// and which command reads it.
TEST_F(AttrBlockTool, JsonGivenForABlockPointsAtFromJson) {
    Write("tree.json", std::string("{\n  \"name\": \"a\",\n  \"children\": []\n}\n"));
    Write("list.json", std::string("[{\"tree\": {}}]"));
    // Ten zero bytes are damaged too but do not begin like JSON. The last check of the test uses
    // them to show that the hint is not given for just any damaged block.
    Write("cut.blk", Bytes(10, 0));
    const std::string hint = " (this looks like JSON text: attrblock from-json makes a block of it)\n";
    for (const char* command : {"check", "show", "to-json", "explain", "get"}) {
        for (const char* file : {"tree.json", "list.json"}) {
            std::vector<std::string> args = {command, file};
            // get needs an item path besides the file. Without one the run would end as wrong
            // usage with status 2, and the file's contents would not be what is tested.
            if (std::string(command) == "get") args.push_back("A.B");
            const Result r = Run(args);
            EXPECT_EQ(r.status, 1) << command << " " << file;
            // An ASSERT, because with an error shorter than the hint the subtraction in the next
            // line would wrap around and substr would throw.
            ASSERT_GE(r.err.size(), hint.size());
            EXPECT_EQ(r.err.substr(r.err.size() - hint.size()), hint) << r.err;
        }
    }
    EXPECT_EQ(Run({"check", "cut.blk"}).err.find("JSON"), std::string::npos);
}

// Field ranges of the worked example, as the format lays them out; string
// fields are marked, since one cut in its payload is reported at the payload.
struct Span {
    uint64_t begin;
    uint64_t end;
    bool string;
};

// Appends the 21 field ranges of one node record in stored order and moves at past the record, so
// calls in sequence lay out a parent followed by its children. It holds for nodes with an empty
// string value and an empty extension, and a name of nameUnits code units. Without a name the
// ranges come to 131 bytes.
void NodeSpans(uint64_t& at, uint64_t nameUnits, std::vector<Span>& out) {
    const auto add = [&](uint64_t n, bool s = false) {
        out.push_back({at, at + n, s});
        at += n;
    };
    // A string field takes 7 bytes besides its text: one flag byte, four bytes of length and two
    // for the closing NUL. "AB" has 2 units, so its field is 11 bytes long and the stored length
    // is 6. The comma operator guarantees that the calls run from left to right, which they must,
    // since each one moves at.
    add(16), add(7 + 2 * nameUnits, true), add(4), add(1), add(1), add(1), add(4), add(4), add(4), add(8);
    add(7, true), add(4), add(8), add(16);
    add(16), add(7, true), add(7, true), add(4), add(4), add(4);  // extension
    add(4);                                                       // child count
}

// The root has no name and takes 131 bytes, the table "AB" 135 and the item with a name of one
// unit 133, together 399. The check on the sum catches a slip in this hand-made layout, on which
// the expected offsets of the truncation test rest.
std::vector<Span> WorkedExampleSpans() {
    std::vector<Span> spans;
    uint64_t at = 0;
    NodeSpans(at, 0, spans);
    NodeSpans(at, 2, spans);
    NodeSpans(at, 1, spans);
    EXPECT_EQ(at, 399u);
    return spans;
}

TEST_F(AttrBlockTool, CheckNamesTheOffsetOfEveryTruncation) {
    const Bytes block = Save(attrblock_test::WorkedExample());
    const std::vector<Span> spans = WorkedExampleSpans();
    // Cuts the block at every length from 0 to 398 and works out from the spans, not from the
    // tool, which byte the message has to name.
    for (uint64_t n = 0; n < block.size(); ++n) {
        uint64_t expected = 0;
        if (n >= 4) {
            // The cut field is the first that ends past n. As n stays below 399, the end of the
            // last span, there is one for each length. A field that ends exactly at n is whole,
            // and the next one is then reported as cut.
            const auto cut = std::find_if(spans.begin(), spans.end(), [&](const Span& s) { return s.end > n; });
            // A string field is read in two steps, first the 5 bytes of flag and length, then the
            // payload. For the name at byte 147 a cut at 150 is reported at 147, but a cut at 152
            // or later at 152, where the payload starts.
            expected = cut->string && cut->begin + 5 <= n ? cut->begin + 5 : cut->begin;
        }
        const Result r = Run({"check", "-"}, std::string(block.begin(), block.begin() + static_cast<long>(n)));
        EXPECT_EQ(r.status, 1) << "length " << n;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        // rfind with position 0 can match at the start only, so this is a test for a prefix. What
        // follows "root" in the message, the rest of the path and the byte counts, is not compared
        // here.
        EXPECT_EQ(r.err.rfind("attrblock: <stdin>: byte " + std::to_string(expected) + ": root", 0), 0u)
            << "length " << n << ": " << r.err;
    }
}

TEST_F(AttrBlockTool, CheckNamesTheFieldPathOfTheBreak) {
    DataAttribute root;
    DataAttribute item;
    item.type = Mira3D::DATA::kItemString;
    // Two blocks of different sizes let the message tell them apart: the break must be placed in
    // binBlocks[1], which needs 4 bytes and has 2 left, and not in the first block, which is
    // whole.
    item.extension.binBlocks = {{1, 2}, {3, 4, 5, 6}};
    root.children.push_back(item);
    Bytes block = Save(root);
    // Without the child count, the sub-extension count and 2 bytes of the last block.
    ASSERT_GT(block.size(), 10u);
    block.erase(block.end() - 10, block.end());
    Write("cut.blk", block);
    const Result r = Run({"check", "cut.blk"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("root.children[0].extension.binBlocks[1]: needed 4 bytes, 2 remain"), std::string::npos)
        << r.err;
}

TEST_F(AttrBlockTool, CheckRejectsHostileCountsCleanly) {
    // The root has no name here, so its record is 131 bytes long and its child count is the last
    // four of them, 127 to 130. After the change it reads 4294967295, while only 268 bytes follow.
    // The tool is expected to answer with status 1 and a single line that names a byte.
    Bytes block = Save(attrblock_test::WorkedExample());
    // The root's child count says four billion.
    block[127] = block[128] = block[129] = block[130] = 0xFF;
    const Result r = Run({"check", "-"}, std::string(block.begin(), block.end()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("byte "), std::string::npos) << r.err;
}

// ---------------------------------------------------------------- explain

// The line of the explanation that begins with the byte range.
std::string LineOf(const std::string& text, const std::string& range) {
    // The space behind the range keeps "0-15" from matching a row "0-150", and position 0 keeps
    // the range from being found further along a line. If no row has the range, the result is an
    // empty string, which the caller has to check for.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(range + " ", 0) == 0) return line;
    return "";
}

TEST_F(AttrBlockTool, ExplainAnnotatesEveryField) {
    Write("ex.blk", Save(attrblock_test::WorkedExample()));
    const Result r = Run({"explain", "ex.blk"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each node has 21 fields, so the three nodes give 63 rows. Three more lines are not rows of
    // fields, which makes 66.
    EXPECT_EQ(Lines(r.out), 3u + WorkedExampleSpans().size()) << r.out;
    struct Row {
        const char* range;
        const char* path;
        const char* hex;
        const char* value;
    };
    // The values " 1" and " 5" begin with a space so that they cannot be found inside "01" or "05"
    // in the hex column. Numbers are stored low byte first: ec 03 00 00 is 0x03EC, which is 1004.
    const Row rows[] = {
        {"0-15", "root.guid", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
         "{00000000-0000-0000-0000-000000000000}"},
        {"127-130", "root.children", "01 00 00 00", "count 1"},
        {"147-157", "root.children[0].name", "01 06 00 00 00 42 00 41 00 00 00", "\"AB\" (L 6)"},
        {"158-161", "root.children[0].type", "01 00 00 00", " 1"},
        {"291-294", "root.children[0].children[0].type", "ec 03 00 00", "1004"},
        {"306-309", "root.children[0].children[0].intValue", "05 00 00 00", " 5"},
        {"395-398", "root.children[0].children[0].children", "00 00 00 00", "count 0"},
    };
    for (const auto& row : rows) {
        const std::string line = LineOf(r.out, row.range);
        ASSERT_NE(line, "") << row.range << "\n" << r.out;
        for (const char* part : {row.path, row.hex, row.value})
            EXPECT_NE(line.find(part), std::string::npos) << part << " in: " << line;
    }
    EXPECT_NE(r.out.find("whole node record, 399 bytes"), std::string::npos);
}

TEST_F(AttrBlockTool, ExplainMarksTheBreak) {
    const Bytes block = Save(attrblock_test::WorkedExample());
    // 300 bytes end inside uintValue of the third node, which takes 298 to 301. The one-byte field
    // at 295 is whole and keeps its row. The break is then told twice, in the listing behind "!!"
    // and on standard error.
    const Result r = Run({"explain", "-"}, std::string(block.begin(), block.begin() + 300));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("295-295  root.children[0].children[0].flag"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("!! byte 298: root.children[0].children[0].uintValue: needed 4 bytes, 2 remain"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err,
              "attrblock: <stdin>: byte 298: root.children[0].children[0].uintValue: needed 4 bytes, 2 remain\n");
}

TEST_F(AttrBlockTool, ExplainElidesTheMiddleOfDeepPaths) {
    DataAttribute root;
    DataAttribute* node = &root;
    std::string path = "root";
    for (int level = 0; level < 60; ++level) {
        // Each children vector gets a single element, and only the newest node is changed
        // afterwards, so the pointer stays valid while the chain grows downwards.
        node->children.emplace_back();
        node = &node->children.back();
        path += ".children[0]";
    }
    node->name = CString(u"deep");
    path += ".name";
    Write("deep.blk", Save(root));
    // The whole path has 4 + 60 * 12 + 5 = 729 characters. The short form keeps the first 60 and
    // the last 80 of them around the three dots, 143 characters in all.
    const std::string shortPath = path.substr(0, 60) + "..." + path.substr(path.size() - 80);

    // The row of the deepest name field (the last one), found by its path column.
    const auto row = [](const std::string& text, const std::string& column) {
        // The two spaces before and the one behind pin the whole column, so a longer path that
        // merely contains this text is not taken. When nothing matches, the result is an empty
        // string, and the search for the hex bytes in it fails the test.
        const auto at = text.rfind("  " + column + " ");
        return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
    };
    const Result elided = Run({"explain", "deep.blk"});
    ASSERT_EQ(elided.status, 0) << elided.err;
    // These are the flag and the length of the name "deep": 4 code units and a NUL make 10 bytes,
    // 0a in hex.
    EXPECT_NE(row(elided.out, shortPath).find(" 01 0a 00 00 00 "), std::string::npos) << elided.out;
    EXPECT_EQ(elided.out.find(path), std::string::npos);

    const Result full = Run({"explain", "--full-paths", "deep.blk"});
    ASSERT_EQ(full.status, 0) << full.err;
    EXPECT_NE(row(full.out, path).find(" 01 0a 00 00 00 "), std::string::npos);
    EXPECT_EQ(Lines(full.out), Lines(elided.out));
}

// ---------------------------------------------------------------- to-json / from-json

TEST_F(AttrBlockTool, JsonRoundTripGivesTheSameBytes) {
    for (uint64_t seed = 1; seed <= 25; ++seed) {
        TreeGenerator gen(seed);
        // The tree follows from the seed, so a failure can be repeated from the number in the
        // message. Comparing saved bytes instead of trees covers every field that a block stores.
        const Bytes block = Save(gen.Tree(3));
        Write("t.blk", block);
        const Result toJson = Run({"to-json", "t.blk", "-o", "t.json"});
        ASSERT_EQ(toJson.status, 0) << toJson.err;
        const Result fromJson = Run({"from-json", "t.json", "-o", "back.blk"});
        ASSERT_EQ(fromJson.status, 0) << fromJson.err;
        ASSERT_EQ(ReadBytes("back.blk"), block) << "seed " << seed;
    }
}

TEST_F(AttrBlockTool, JsonRoundTripThroughPipesDropsTrailingBytes) {
    Bytes block = Save(PipelineTree());
    // Kept before the extra bytes go on. The JSON describes the tree alone, so the way back can
    // give only the record itself. The bytes behind it cause a warning in to-json but leave its
    // status at 0.
    const Bytes whole = block;
    block.insert(block.end(), {1, 2, 3});
    const Result toJson = Run({"to-json", "-"}, std::string(block.begin(), block.end()));
    ASSERT_EQ(toJson.status, 0) << toJson.err;
    EXPECT_NE(toJson.err.find("warning: 3 bytes behind the root record"), std::string::npos);
    const Result fromJson = Run({"from-json", "-"}, toJson.out);
    ASSERT_EQ(fromJson.status, 0) << fromJson.err;
    EXPECT_EQ(fromJson.out, std::string(whole.begin(), whole.end()));
}

TEST_F(AttrBlockTool, FromJsonReportsBadInputByLocation) {
    struct Case {
        std::string_view json;
        const char* error;
    };
    const Case cases[] = {
        {R"({"children": [{"intValue": 1e3}]})", "attrblock: bad.json: JSON /children/0/intValue: expected an integer"},
        {R"({"guid": "{nope}"})", "attrblock: bad.json: JSON /guid: malformed GUID"},
        {R"({"extension": {"binBlocks": ["0g"]}})", "attrblock: bad.json: JSON /extension/binBlocks/0: malformed hex"},
        {"{\"name\": \"x\",\n \"type\": }", "attrblock: bad.json: byte 23: parse error at line 2, column 10"},
        {"", "attrblock: bad.json: byte 0: parse error"},
        // What a block cannot carry is refused, not dropped on saving.
        {R"({"children": [{"name": "a\u0000b"}]})",
         "attrblock: bad.json: JSON /children/0/name: a string holding U+0000"},
        {R"({"extension": {"name": {"utf16": "00410000"}}})",
         "attrblock: bad.json: JSON /extension/name: a string holding"},
        {R"({"type": "bytes", "binaryValue": "0102"})",
         "attrblock: bad.json: JSON /binaryValue: a block does not carry"},
        {std::string_view("{}\0{\"name\": 5}", 14), "attrblock: bad.json: byte 2: a NUL byte"},
    };
    for (const auto& c : cases) {
        Write("bad.json", std::string(c.json));
        const Result r = Run({"from-json", "bad.json", "-o", "out.blk"});
        EXPECT_EQ(r.status, 1) << c.json;
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
        // Each case names the same output, and none may create it. Finding it absent after every
        // run shows that a failure leaves neither a whole block nor the start of one.
        EXPECT_FALSE(fs::exists(Path("out.blk")));
    }
}

TEST_F(AttrBlockTool, FromJsonBuildsAHandWrittenTree) {
    // Only type, name and value are written down, and the fields left out must not be an error. DN
    // is a string item here, which is why get with a table and an item finds it without --type.
    Write("pipe.json", std::string(R"({"children": [{"type": "table", "name": "Pipe", "children": [
        {"type": "string", "name": "DN", "stringValue": "100"}]}]})"));
    ASSERT_EQ(Run({"from-json", "pipe.json", "-o", "pipe.blk"}).status, 0);
    const Result r = Run({"get", "pipe.blk", "Pipe", "DN"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "100\n");
}

TEST_F(AttrBlockTool, DamagedBlocksGiveNoJson) {
    const Bytes block = Save(attrblock_test::WorkedExample());
    // The name starts at byte 147, so 150 bytes leave 3 of the 5 that hold its flag and length.
    // The root before it could be read in full, yet standard output must stay empty: half a tree
    // is not printed.
    Write("cut.blk", Bytes(block.begin(), block.begin() + 150));
    const Result r = Run({"to-json", "cut.blk"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "attrblock: cut.blk: byte 147: root.children[0].name: needed 5 bytes, 3 remain\n");
}

// ---------------------------------------------------------------- build

TEST_F(AttrBlockTool, BuildGivesTheTreeOfSimpleBuildingAttribute) {
    // Each pair tries a rule: a repeated path, an empty segment in the middle or in front, an
    // empty value, a value with spaces and an equals sign, a path without a table, text beyond
    // ASCII, and P.Q as an item and as a table at once.
    const std::vector<std::pair<std::u16string, std::u16string>> pairs = {
        {u"Pipe.DN", u"100"}, {u"Pipe.Flange.Type", u"PN16"}, {u"Pipe.DN", u"150"},     {u"A..x", u" spaced = "},
        {u".y", u""},         {u"single", u"skipped"},        {u"Pipe.名称", u"管线1"}, {u"P.Q", u"1"},
        {u"P.Q.R", u"2"},
    };
    std::vector<std::string> args{"build", "--flag", "-o", "built.blk"};
    std::string pairsFile;
    std::vector<std::pair<CString, CString>> expectedPairs;
    for (size_t i = 0; i < pairs.size(); ++i) {
        // The line for A..x becomes "A..x= spaced = " and holds two equals signs, so the tool has
        // to split at the first and keep the rest, spaces included, as the value.
        const std::string line = CString(pairs[i].first).ToUtf8() + "=" + CString(pairs[i].second).ToUtf8();
        // Half on the command line, the rest from a file with CRLF endings.
        if (i < 4)
            args.push_back(line);
        else
            pairsFile += line + "\r\n\r\n";
        // The expected tree takes all pairs in one sequence. The tool must therefore use the pairs
        // of the command line before those of the file for the two trees to agree.
        expectedPairs.emplace_back(CString(pairs[i].first), CString(pairs[i].second));
    }
    // The doubled line ends leave a blank line after each pair. Those have to be skipped, and no
    // carriage return may become part of a value.
    Write("p.pairs", pairsFile);
    args.insert(args.end(), {"--pairs", "p.pairs"});
    const Result r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;

    DataAttribute built, expected;
    ASSERT_TRUE(CAttributeBuilder::ReadAttributeFromBuffer(ReadBytes("built.blk"), built));
    // The last argument goes with --flag in the tool's run. Without a seed every build makes GUIDs
    // of its own, so they are cleared in both trees before these are compared.
    ASSERT_TRUE(CAttributeBuilder::SimpleBuildingAttribute(expected, expectedPairs, true));
    ClearGuids(built);
    ClearGuids(expected);
    EXPECT_TRUE(built == expected);
}

TEST_F(AttrBlockTool, BuildSharesTablesByFirstMatchInPairOrder) {
    // A.z joins the table that A.x made, although B.y lies between them, and B.C is another table
    // than A.C, since each is looked for below its own parent. A.A=8 puts an item A beside the
    // table A that A.A.A=7 made. A.A.t=9 still goes into that table.
    Write("p.pairs", std::string("A.x=1\nB.y=2\nA.z=3\nA.C.q=4\nB.C.r=5\nA.C.s=6\nA.A.A=7\nA.A=8\nA.A.t=9\n"));
    ASSERT_EQ(Run({"build", "--pairs", "p.pairs", "-o", "p.blk"}).status, 0);
    const Result r = Run({"show", "p.blk"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "root\n"
              "  table \"A\"\n"
              "    string \"x\" = \"1\"  [ext: default]\n"
              "    string \"z\" = \"3\"  [ext: default]\n"
              "    table \"C\"\n"
              "      string \"q\" = \"4\"  [ext: default]\n"
              "      string \"s\" = \"6\"  [ext: default]\n"
              "    table \"A\"\n"
              "      string \"A\" = \"7\"  [ext: default]\n"
              "      string \"t\" = \"9\"  [ext: default]\n"
              "    string \"A\" = \"8\"  [ext: default]\n"
              "  table \"B\"\n"
              "    string \"y\" = \"2\"  [ext: default]\n"
              "    table \"C\"\n"
              "      string \"r\" = \"5\"  [ext: default]\n");
}

TEST_F(AttrBlockTool, BuildWarnsOfEveryPairItIgnores) {
    Write("p.pairs", std::string("A.b=2\nsingle=3\n"));
    // A pair from the command line is quoted in its warning, one from a file is named by its line.
    // Ignored pairs leave the status at 0. Only A.b is built, so the block has a root, a table and
    // an item, 3 nodes.
    const Result r = Run({"build", "Toplevel=1", "=0", "--pairs", "p.pairs", "-o", "p.blk"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "attrblock: build: \"Toplevel=1\": warning: the path names no table and item; the pair is ignored\n"
              "attrblock: build: \"=0\": warning: the path names no table and item; the pair is ignored\n"
              "attrblock: p.pairs: line 2: warning: the path names no table and item; the pair is ignored\n");
    EXPECT_EQ(Run({"check", "p.blk"}).out.find("p.blk: ok: 3 nodes, 1 tables, 1 items"), 0u);
}

TEST_F(AttrBlockTool, BuildRefusesWhatIsNotPairs) {
    struct Case {
        std::vector<std::string> args;
        std::string pairsFile;
        int status;
        const char* error;
    };
    // Status 2 stands for a wrong command line or a file that cannot be opened, status 1 for a
    // file that was read but whose contents are wrong.
    const Case cases[] = {
        {{"build", "-o", "o.blk"}, "", 2, "attrblock: build: no PATH=VALUE pairs given"},
        {{"build", "Pipe.DN", "-o", "o.blk"}, "", 2, "attrblock: build: \"Pipe.DN\" is not PATH=VALUE"},
        {{"build", "--pairs", "p.pairs", "-o", "o.blk"},
         "A.b=1\nnope\n",
         1,
         "attrblock: p.pairs: line 2: expected path=value"},
        {{"build", "--pairs", "p.pairs", "-o", "o.blk"},
         "A.b=\xff\n",
         1,
         "attrblock: p.pairs: line 1: not valid UTF-8"},
        {{"build", "--pairs", "missing.pairs", "-o", "o.blk"}, "", 2, "attrblock: missing.pairs: cannot open"},
    };
    for (const auto& c : cases) {
        Write("p.pairs", c.pairsFile);
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.error;
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        EXPECT_FALSE(fs::exists(Path("o.blk")));
    }
}

// Node identities, depth first.
void CollectGuids(const DataAttribute& node, std::vector<GUID>& guids) {
    guids.push_back(node.guid);
    for (const auto& child : node.children) CollectGuids(child, guids);
}

TEST_F(AttrBlockTool, GuidSeedMakesBlocksReproducible) {
    // The root's GUID is given, the other nodes have none.
    const std::string kRootGuid = "{0123ABCD-4567-89EF-FEDC-BA9876543210}";
    // The tree has a root with a GUID, two nodes without the field and one where a null GUID is
    // written out. The seeded runs must fill the last two sorts alike and keep the first.
    Write("tree.json", R"({"guid": ")" + kRootGuid +
                           R"(", "children": [{"name": "Pipe", "type": "table", "children": [
                               {"name": "DN", "type": "string", "stringValue": "100"},
                               {"name": "Old", "type": "int", "guid": "{00000000-0000-0000-0000-000000000000}"}]}]})");
    const std::vector<std::string> build{"build", "Pipe.DN=100", "Pipe.Flange.Rating=16", "Other.x=1"};
    const std::vector<std::string> fromJson{"from-json", "tree.json"};
    struct Case {
        const char* what;
        // A reference and not a copy: the loop compares addresses to tell the from-json cases from
        // the build ones. The two vectors outlive the table of cases.
        const std::vector<std::string>& command;
        std::vector<std::string> seedA, seedB;
        bool same;
    };
    // Without a seed build makes new GUIDs in each run, so its blocks differ, while from-json adds
    // none and gives equal blocks. The largest seed, 2^64 - 1, is set against 0 to show that the
    // two are not taken for the same number.
    const Case cases[] = {
        {"build, same seed", build, {"--guid-seed", "7"}, {"--guid-seed", "7"}, true},
        {"build, other seed", build, {"--guid-seed", "7"}, {"--guid-seed", "8"}, false},
        {"build, largest seeds", build, {"--guid-seed", "18446744073709551615"}, {"--guid-seed", "0"}, false},
        {"build, no seed", build, {}, {}, false},
        {"from-json, same seed", fromJson, {"--guid-seed", "7"}, {"--guid-seed", "7"}, true},
        {"from-json, other seed", fromJson, {"--guid-seed", "7"}, {"--guid-seed", "8"}, false},
        {"from-json, no seed: null GUIDs stay", fromJson, {}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes blocks[2];
        for (int i = 0; i < 2; ++i) {
            std::vector<std::string> args = c.command;
            const auto& seed = i == 0 ? c.seedA : c.seedB;
            args.insert(args.end(), seed.begin(), seed.end());
            args.insert(args.end(), {"-o", "out.blk"});
            const Result r = Run(args);
            ASSERT_EQ(r.status, 0) << r.err;
            blocks[i] = ReadBytes("out.blk");
        }
        EXPECT_EQ(blocks[0] == blocks[1], c.same);
        DataAttribute tree;
        ASSERT_TRUE(CAttributeBuilder::ReadAttributeFromBuffer(blocks[0], tree));
        std::vector<GUID> guids;
        CollectGuids(tree, guids);
        // The checks after this hold for seeded runs only. An unseeded from-json leaves several
        // nodes with the same null GUID, which they would report as a repeat.
        if (c.seedA.empty()) continue;
        // Seeded: every node has an identity of its own, and a given one is kept.
        std::sort(guids.begin(), guids.end(),
                  [](const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) < 0; });
        // After the sort equal GUIDs would be neighbours, so one pass finds any repeat. Which
        // order memcmp gives does not matter, as long as it is the same throughout.
        EXPECT_EQ(std::adjacent_find(guids.begin(), guids.end()), guids.end());
        EXPECT_FALSE(std::count(guids.begin(), guids.end(), GUID{}));
        if (&c.command == &fromJson) {
            EXPECT_EQ(Run({"show", "--guids", "out.blk"}).out.rfind("root  guid " + kRootGuid + "\n", 0), 0u);
        }
    }

    // The trees of a stream draw from the seed and their number: equal lines
    // give blocks of their own, the first that of the tree alone.
    std::ifstream in(Path("tree.json"));
    // dump() without arguments writes the tree on a single line, as --jsonl needs. The file it is
    // read from spreads it over several.
    const std::string tree = nlohmann::json::parse(in).dump();
    Write("two.jsonl", tree + "\n" + tree + "\n");
    ASSERT_EQ(Run({"from-json", "--jsonl", "two.jsonl", "--guid-seed", "7", "-o", "copies"}).status, 0);
    ASSERT_EQ(Run({"from-json", "tree.json", "--guid-seed", "7", "-o", "one.blk"}).status, 0);
    EXPECT_EQ(Read("copies/00000001.blk"), Read("one.blk"));
    EXPECT_NE(Read("copies/00000001.blk"), Read("copies/00000002.blk"));
}

// ---------------------------------------------------------------- get

TEST_F(AttrBlockTool, GetReadsOneItemThroughTheVisitor) {
    DataAttribute tree = PipelineTree();
    // A string item without a name tells an empty item name apart from one that was not given.
    // Flange has no such item, so the same request fails there.
    DataAttribute blank;
    blank.type = Mira3D::DATA::kItemString;
    blank.stringValue = CString(u"no name");
    tree.children[0].children.push_back(blank);
    Write("pipe.blk", Save(tree));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;
    };
    // With table and item as two arguments only string items match unless --type says otherwise,
    // so "Pipe" "DN" fails on a double. One dotted path takes an item of any kind but not a table,
    // and its error names the step that failed: "Nope" on the way or "Flange" at the end. The item
    // of kind 4242 is found but has no value to show, so its line is empty.
    const Case cases[] = {
        {{"get", "pipe.blk", "Pipe", "Material"}, 0, "Steel\n", ""},
        {{"get", "pipe.blk", "Pipe", "DN", "--type", "double"}, 0, "100\n", ""},
        {{"get", "pipe.blk", "Pipe.Flange", "Rating", "--type", "int"}, 0, "16\n", ""},
        {{"get", "pipe.blk", "Pipe.Flange", "Welded", "--type=bool"}, 0, "true\n", ""},
        {{"get", "pipe.blk", "Pipe", "DN"}, 1, "", "attrblock: pipe.blk: no string item \"DN\" in table \"Pipe\"\n"},
        {{"get", "pipe.blk", "Pipe.Nope", "DN"}, 1, "", "attrblock: pipe.blk: no table \"Pipe.Nope\"\n"},
        {{"get", "pipe.blk", "", "Slope"}, 1, "", "attrblock: pipe.blk: no string item \"Slope\" in table \"\"\n"},
        // An empty item name is a name.
        {{"get", "pipe.blk", "Pipe", ""}, 0, "no name\n", ""},
        {{"get", "pipe.blk", "Pipe.Flange", ""},
         1,
         "",
         "attrblock: pipe.blk: no string item \"\" in table \"Pipe.Flange\"\n"},
        // One full dotted path: any kind, items below the root included.
        {{"get", "pipe.blk", "Pipe.Flange.Rating"}, 0, "16\n", ""},
        {{"get", "pipe.blk", "Pipe.DN"}, 0, "100\n", ""},
        {{"get", "pipe.blk", "Pipe.Grade"}, 0, "B\n", ""},
        {{"get", "pipe.blk", "Slope"}, 0, "-0.0\n", ""},
        {{"get", "pipe.blk", "Slope", "--type", "float"}, 0, "-0.0\n", ""},
        {{"get", "pipe.blk", "odd\nname"}, 0, "\n", ""},
        {{"get", "pipe.blk", "Pipe.DN", "--type", "int"}, 1, "", "attrblock: pipe.blk: Pipe.DN: no int item \"DN\"\n"},
        {{"get", "pipe.blk", "Pipe.Flange"}, 1, "", "attrblock: pipe.blk: Pipe.Flange: no item \"Flange\"\n"},
        {{"get", "pipe.blk", "Pipe.Nope.DN"},
         1,
         "",
         "attrblock: pipe.blk: Pipe.Nope.DN: no table \"Nope\" on the path\n"},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// get over many blocks: one line a block in input order, or TSV; --default
// for the blocks without the item, alone or among many.
TEST_F(AttrBlockTool, GetReadsOneItemOfManyBlocks) {
    fs::create_directories(Path("m/s"));
    Write("m/a.blk", Save(PipelineTree()));
    // The worked example has no Pipe.Material, so this is the block that fails or takes the
    // default. By path it lies between the two others, which shows that the run goes on after it.
    Write("m/s/b.blk", Save(attrblock_test::WorkedExample()));
    DataAttribute tricky = PipelineTree();
    // The second child of Pipe is Material. A tab or a line end in a value would upset lines and
    // columns, so the output of many blocks is escaped: the tab comes out as \t and the backslash
    // is doubled.
    tricky.children[0].children[1].stringValue = CString(u"tab\there\\");
    Write("m/s/c.blk", Save(tricky));
    Write("list", std::string("m/s/c.blk\nm/a.blk\n"));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;
    };
    // Without --default the block that lacks the item sets status 1 and takes a line on standard
    // error, while the others are still printed. With --default it is no error at all. The list
    // names c.blk before a.blk, and the output keeps that order with two jobs. A single named file
    // gets no name in front of its value.
    const Case cases[] = {
        {{"get", "-r", "m", "Pipe.Material"}, 1, "m/a.blk: Steel\nm/s/c.blk: tab\\there\\\\\n"},
        {{"get", "-r", "m", "Pipe.Material", "--default", "-", "--tsv"},
         0,
         "file\tvalue\nm/a.blk\tSteel\nm/s/b.blk\t-\nm/s/c.blk\ttab\\there\\\\\n"},
        {{"get", "--files-from", "list", "Pipe", "Material", "-j", "2"},
         0,
         "m/s/c.blk: tab\\there\\\\\nm/a.blk: Steel\n"},
        {{"get", "m/s/b.blk", "Pipe.Material", "--default", ""}, 0, "\n"},
        {{"get", "m/s/b.blk", "Pipe", "Material", "--default", "none"}, 0, "none\n"},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1] << " " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[1];
        EXPECT_EQ(Lines(r.err), c.status == 0 ? 0u : 1u) << r.err;
    }
    // A list or a file but no item to look for is wrong usage, not a lookup that fails.
    EXPECT_EQ(Run({"get", "--files-from", "list"}).status, 2);
    EXPECT_EQ(Run({"get", "m/a.blk"}).status, 2);
}

// ---------------------------------------------------------------- usage and output files

TEST_F(AttrBlockTool, WrongUsageExitsTwoWithOneLine) {
    Write("pipe.blk", Save(PipelineTree()));
    // The line names an unknown command as such, and points at the manual of
    // the command whose arguments were wrong.
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // Only the start of each message is compared, so the case that ends at "attrblock: " asks for
    // no more than one line and status 2. The first seed is 2^64, one more than the largest that
    // fits.
    const Case cases[] = {
        {{}, "attrblock: A subcommand is required (see attrblock --help)\n"},
        {{"frobnicate"}, "attrblock: unknown command \"frobnicate\" (see attrblock --help)\n"},
        {{"--max-input", "1K", "frobnicate", "x"},
         "attrblock: unknown command \"frobnicate\" (see attrblock --help)\n"},
        {{"show"}, "attrblock: show: FILE is required (see attrblock show --help)\n"},
        {{"show", "pipe.blk", "--bogus"},
         "attrblock: show: The following argument was not expected: --bogus (see attrblock show --help)\n"},
        {{"diff", "pipe.blk"}, "attrblock: diff: B is required (see attrblock diff --help)\n"},
        {{"get", "pipe.blk", "Pipe", "DN", "--type", "float"}, "attrblock: "},
        {{"show", "missing.blk"}, "attrblock: missing.blk: "},
        {{"show", "."}, "attrblock: .: "},
        // A seed out of range or empty is refused, never clamped or dropped.
        {{"build", "--guid-seed", "18446744073709551616", "A.B=1", "-o", "s.blk"},
         "attrblock: build: --guid-seed: \"18446744073709551616\" is not a whole number from 0 to "},
        {{"build", "--guid-seed", "", "A.B=1", "-o", "s.blk"}, "attrblock: build: --guid-seed: \"\" is not"},
        {{"from-json", "--guid-seed", "100000000000000000000000", "x.json", "-o", "s.blk"},
         "attrblock: from-json: --guid-seed: "},
        {{"from-json", "--guid-seed", "-1", "x.json", "-o", "s.blk"}, "attrblock: from-json: --guid-seed: "},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args);
        const std::string name = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
    }
}

// Runs of spaces as one: the page narrows the columns of its tables.
std::string Squeezed(const std::string& line) {
    // Spaces at both ends are dropped as well, so "  a   b " becomes "a b", and a difference in
    // indentation goes unnoticed in the comparison. Tabs stay as they are.
    std::string out;
    for (const char c : line)
        if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
    // A newline at the very end starts no further line, but empty lines inside the text are kept:
    // "a\n\nb\n" gives "a", an empty line and "b".
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whether got matches the documented lines, "..." standing for any lines.
bool MatchesDocumented(const std::vector<std::string>& doc, size_t d, const std::vector<std::string>& got, size_t g) {
    // Walks both lists by position. At "..." it tries to skip none, then one, up to all of the
    // lines left, until the rest matches: for "a", "...", "c" against "a", "b", "c" skipping none
    // fails on "b" and skipping one succeeds. When the documented lines run out, the output has to
    // end as well.
    if (d == doc.size()) return g == got.size();
    if (doc[d] == "...") {
        for (size_t skip = g; skip <= got.size(); ++skip)
            if (MatchesDocumented(doc, d + 1, got, skip)) return true;
        return false;
    }
    return g < got.size() && Squeezed(doc[d]) == Squeezed(got[g]) && MatchesDocumented(doc, d + 1, got, g + 1);
}

// Every example of docs/attrblock.md that starts "$ attrblock ..." prints
// what the page shows, on the files its text describes.
TEST_F(AttrBlockTool, DocumentedExamplesHoldToday) {
    const fs::path source = ATTRBLOCK_SOURCE_DIR;
    // The commands of the page run in the test's own directory, so a file that an example names
    // has to be made here first. An example with a new file needs a line here too.
    Write("pipe.blk", Save(PipelineTree()));
    ASSERT_EQ(Run({"from-json", (source / "examples/attrblock/pipeline.json").string(), "-o", "pipeline.blk"}).status,
              0);
    Write("damaged.blk", Read("pipeline.blk").substr(0, 1000));
    fs::create_directories(Path("models"));
    Write("models/a.blk", Save(PipelineTree()));
    Write("models/b.blk", Save(attrblock_test::WorkedExample()));

    std::ifstream page(source / "docs/attrblock.md", std::ios::binary);
    const std::vector<std::string> lines = SplitLines(std::string(std::istreambuf_iterator<char>(page), {}));
    size_t examples = 0;
    for (size_t at = 0; at < lines.size(); ++at) {
        if (lines[at].rfind("$ attrblock ", 0) != 0) continue;
        std::vector<std::string> args;
        // 12 is the length of "$ attrblock ". The words are split at white space alone, without
        // regard to quotes, so an example with a space inside an argument cannot be run this way.
        std::istringstream words(lines[at].substr(12));
        for (std::string word; words >> word;) args.push_back(word);
        std::vector<std::string> shown;
        // The output shown for a command ends at the closing fence or at the next command in the
        // same block. Only standard output is compared with it, neither the status nor standard
        // error.
        for (size_t next = at + 1; next < lines.size() && lines[next] != "```" && lines[next].rfind("$ ", 0) != 0;
             ++next)
            shown.push_back(lines[next]);
        const Result r = Run(args);
        EXPECT_TRUE(MatchesDocumented(shown, 0, SplitLines(r.out), 0)) << lines[at] << "\nprints:\n" << r.out;
        ++examples;
    }
    // Keeps the test from passing on nothing, as it would if the page could not be opened or its
    // commands were written in another form.
    EXPECT_GE(examples, 3u);
}

TEST_F(AttrBlockTool, VersionIsTheProjectsAndExitsZero) {
    // Asked of the tool and of one of its commands. Both have to name the tool, not the command.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {"show", "--version"}}) {
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "attrblock " MIRA3D_VERSION_STRING "\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(AttrBlockTool, EveryCommandHasAManualWithAnExample) {
    const auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    for (const char* command :
         {"show", "check", "explain", "to-json", "from-json", "build", "get", "rows", "diff", "view"}) {
        const Result r = Run({command, "--help"});
        EXPECT_EQ(r.status, 0) << command;
        // The tools' one layout: DESCRIPTION first, EXIT STATUS last.
        const size_t description = r.out.find("\nDESCRIPTION\n");
        EXPECT_NE(description, std::string::npos) << command;
        // find gives npos, the largest value there is, for an absent heading, so this line alone
        // would pass without EXAMPLES. The later check that there is exactly one such section
        // rules that out.
        EXPECT_LT(description, r.out.find("\nEXAMPLES\n")) << command;
        EXPECT_EQ(count(r.out, "\nEXIT STATUS\n"), 1u) << command;
        const size_t exitStatus = r.out.find("\nEXIT STATUS\n");
        EXPECT_GT(exitStatus, r.out.find("\nEXAMPLES\n")) << command;
        // Starts at the first letter of EXIT STATUS, without the newline before it. The search for
        // a newline followed by a capital would otherwise stop at this very heading.
        const std::string last = r.out.substr(exitStatus + 1);
        // No heading after it.
        const auto heading = [](char a, char b) { return a == '\n' && b >= 'A' && b <= 'Z'; };
        EXPECT_EQ(std::adjacent_find(last.begin(), last.end(), heading), last.end()) << command << "\n" << last;
        // One section of examples, whose lines are commands.
        EXPECT_EQ(count(r.out, "\nEXAMPLES\n"), 1u) << command;
        EXPECT_EQ(count(r.out, "\nEXAMPLE\n"), 0u) << command;
        const size_t examples = r.out.find("\nEXAMPLES\n");
        // The heading with its two newlines is 10 characters long, so the first example has to
        // stand on the line right below it and call the command that the manual is for.
        EXPECT_EQ(r.out.find(std::string("  attrblock ") + command, examples), examples + 10) << command;
        // Option lines name values, not the parser's types and checks.
        const std::string options = r.out.substr(0, r.out.find("\n\n\n"));
        for (const char* noise : {"TEXT", "UINT", ":{", "kb(=", "REQUIRED"})
            EXPECT_EQ(options.find(noise), std::string::npos) << command << ": " << noise << "\n" << options;
    }
    EXPECT_EQ(Run({"--help"}).out.find("kb(="), std::string::npos);
    // The JSON form is described in one place, which the commands' manuals name.
    for (const char* command : {"to-json", "from-json"})
        EXPECT_NE(Run({command, "--help"}).out.find("docs/attrblock.md, \"JSON form of a tree\""), std::string::npos)
            << command;
}

TEST_F(AttrBlockTool, EveryManualSetsItsHeadingsApartByABlankLine) {
    for (const char* command :
         {"", "show", "check", "explain", "to-json", "from-json", "build", "get", "rows", "diff", "view"}) {
        std::vector<std::string> args{"--help"};
        // The empty name stands for the manual of the tool itself, which is asked for with --help
        // alone.
        if (*command) args.insert(args.begin(), command);
        const Result r = Run(args);
        ASSERT_EQ(r.status, 0) << command;
        // Starts at the two newlines in front of DESCRIPTION, so that position 2 is its first
        // letter and the two characters before it can be looked at.
        const std::string manual = r.out.substr(r.out.find("\n\nDESCRIPTION\n"));
        size_t headings = 0;
        // Goes from the start of one line to the start of the next. A capital letter in the first
        // column is what makes a line a heading here, so the running text of a manual has to be
        // indented to pass.
        for (size_t at = 2; at < manual.size(); at = manual.find('\n', at) + 1) {
            if (manual[at] < 'A' || manual[at] > 'Z') continue;
            ++headings;
            // A heading is a line of its own, upper case, after an empty one.
            const std::string line = manual.substr(at, manual.find('\n', at) - at);
            EXPECT_EQ(line.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << command << ": " << line;
            EXPECT_EQ(manual.substr(at - 2, 2), "\n\n") << command << ": " << line;
            // find would give npos here, and npos + 1 is 0. A heading on a last line without a
            // newline therefore has to leave the loop, or it would start over from the front.
            if (manual.find('\n', at) == std::string::npos) break;
        }
        // DESCRIPTION, EXAMPLES and EXIT STATUS at least.
        EXPECT_GE(headings, 3u) << command;
    }
}

TEST_F(AttrBlockTool, FailingRunsLeaveTheOutputFileUntouched) {
    const Bytes block = Save(attrblock_test::WorkedExample());
    Write("good.blk", block);
    // 200 bytes end inside the second node, which takes bytes 131 to 265, so each command that
    // reads this block has a whole root before it meets the break.
    Write("cut.blk", Bytes(block.begin(), block.begin() + 200));
    Write("bad.json", std::string("{\"type\": 1.5}"));
    Write("keep.out", std::string("precious"));
    // The failures come at different stages: a type that is no integer, a block that breaks off,
    // an argument without an equals sign, and last an item that is not found in a block that reads
    // without error.
    const std::vector<std::vector<std::string>> failing = {
        {"from-json", "bad.json", "-o", "keep.out"},
        {"to-json", "cut.blk", "-o", "keep.out"},
        {"show", "cut.blk", "-o", "keep.out"},
        {"check", "cut.blk", "-o", "keep.out"},
        {"build", "nopairs", "-o", "keep.out"},
        {"get", "cut.blk", "AB.missing", "-o", "keep.out"},
        {"get", "good.blk", "AB", "missing", "-o", "keep.out"},
    };
    // The contents of keep.out and the list of files are both watched, so a temporary file left in
    // the directory counts as a change just as a lost "precious" does.
    const testutil::Observed output{[&] { return Read("keep.out"); }};
    const testutil::Observed files{[&] { return Files(); }};
    for (const auto& args : failing) {
        EXPECT_TRUE(testutil::FailsAndKeeps([&] { return Run(args).status == 0; }, output, files)) << args[0];
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"bad.json", "cut.blk", "good.blk", "keep.out"}));

    // A run that succeeds does replace the file and again leaves nothing else behind. Without this
    // the checks above would also hold for a tool that paid no heed to -o.
    ASSERT_EQ(Run({"to-json", "good.blk", "-o", "keep.out"}).status, 0);
    EXPECT_EQ(Read("keep.out").substr(0, 1), "{");
    EXPECT_EQ(Files(), (std::vector<std::string>{"bad.json", "cut.blk", "good.blk", "keep.out"}));
}

TEST_F(AttrBlockTool, InputsPastTheLimitAreRefused) {
    Write("ex.blk", Save(attrblock_test::WorkedExample()));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* error;
    };
    // The block is 399 bytes long, so 398 refuses it and 399 admits it: the limit itself is still
    // allowed. Input that is too long gives status 1. A limit that the tool does not accept, such
    // as 5G, gives status 2 whether it stands before the command or after it.
    const Case cases[] = {
        {{"check", "--max-input", "398", "ex.blk"}, 1, "attrblock: ex.blk: input longer than 398 bytes"},
        {{"check", "--max-input", "398", "-"}, 1, "attrblock: <stdin>: input longer than 398 bytes"},
        {{"check", "--max-input", "5G", "ex.blk"}, 2, "attrblock: --max-input: "},
        {{"--max-input", "5G", "check", "ex.blk"}, 2, "attrblock: --max-input: "},
        {{"check", "--max-input", "399", "ex.blk"}, 0, ""},
    };
    for (const auto& c : cases) {
        // Every run gets the block on standard input. This matters only to the case that names
        // "-", which must report <stdin> in place of a file.
        const Result r = Run(c.args, Read("ex.blk"));
        EXPECT_EQ(r.status, c.status) << c.args[2];
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
        EXPECT_EQ(Lines(r.err), c.status == 0 ? 0u : 1u) << r.err;
    }

    // JSON read in pieces is held to the bound as JSON read whole.
    ASSERT_EQ(Run({"to-json", "ex.blk", "-o", "ex.json"}).status, 0);
    // The bound is taken from the file just written, so the test holds for any layout of the JSON:
    // one byte less than its size is refused, its size is enough.
    const auto size = fs::file_size(Path("ex.json"));
    for (const char* input : {"ex.json", "-"}) {
        const Result over =
            Run({"from-json", "--max-input", std::to_string(size - 1), input, "-o", "out.blk"}, Read("ex.json"));
        EXPECT_EQ(over.status, 1) << input;
        EXPECT_NE(over.err.find(": input longer than " + std::to_string(size - 1) + " bytes"), std::string::npos)
            << over.err;
        EXPECT_FALSE(fs::exists(Path("out.blk")));
        const Result within =
            Run({"from-json", "--max-input", std::to_string(size), input, "-o", "out.blk"}, Read("ex.json"));
        EXPECT_EQ(within.status, 0) << within.err;
        EXPECT_EQ(ReadBytes("out.blk"), Save(attrblock_test::WorkedExample()));
        // Removed so that in the next round the check for its absence still says something about
        // the run before it.
        fs::remove(Path("out.blk"));
    }
}

TEST(AttrBlockInProcess, RefusesBinaryOutputOnATerminal) {
    std::istringstream in(R"({"name": "x"})");
    std::ostringstream out, err;
    // Run inside the test, the tool can be told that its output is a terminal, which it would not
    // be where the output is captured. The message has to point at -o OUT, and nothing may be
    // written.
    attrblock::Streams streams{{in, out, err, /*outIsTerminal=*/true}};
    EXPECT_EQ(attrblock::Run({"from-json", "-"}, streams), attrblock::kExitUsage);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("-o OUT"), std::string::npos) << err.str();

    // A stream of its own, since the run that was refused may already have read from the first
    // one.
    std::istringstream in2(R"({"name": "x"})");
    attrblock::Streams piped{{in2, out, err, /*outIsTerminal=*/false}};
    EXPECT_EQ(attrblock::Run({"from-json", "-"}, piped), attrblock::kExitOk);
    // A node without name or text takes 131 bytes, and the name "x" adds one code unit of 2. The
    // refused run wrote nothing to out, so this is the size of the second run's block alone.
    EXPECT_EQ(out.str().size(), 131u + 2);
}

// A stream of JSON lines that pauses before some of them, as a slow producer
// does: the progress line comes up while the run waits.
class PausingLines : public std::streambuf {
public:
    // The numbers in pauseBefore are line indexes that count from 0. No line may be empty, because
    // underflow returns the first character of each.
    PausingLines(std::vector<std::string> lines, std::vector<size_t> pauseBefore)
        : lines_(std::move(lines)), pauseBefore_(std::move(pauseBefore)) {}

protected:
    // Hands out one line a call. The get area points straight into lines_, so the strings must not
    // change while the stream is being read. The wait comes before the line is given, while next_
    // is still its index.
    int_type underflow() override {
        if (next_ == lines_.size()) return traits_type::eof();
        if (std::count(pauseBefore_.begin(), pauseBefore_.end(), next_))
            std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        std::string& line = lines_[next_++];
        setg(line.data(), line.data(), line.data() + line.size());
        // to_int_type keeps a character with the value 0xFF from being taken for the end of the
        // stream.
        return traits_type::to_int_type(line[0]);
    }
    // What is there, as a pipe's read gives it, not all that was asked for.
    std::streamsize xsgetn(char* to, std::streamsize n) override {
        // Refills only when the current line is used up, so one read gives at most the rest of a
        // line. The inherited version would go on until n characters were there and sit through
        // the pauses before it gave back any.
        if (gptr() == egptr() && traits_type::eq_int_type(underflow(), traits_type::eof())) return 0;
        n = std::min<std::streamsize>(n, egptr() - gptr());
        std::copy(gptr(), gptr() + n, to);
        gbump(static_cast<int>(n));
        return n;
    }

private:
    std::vector<std::string> lines_;
    std::vector<size_t> pauseBefore_;
    size_t next_ = 0;
};

// With the results going elsewhere, the progress line on the terminal stays
// up: it is cleared for an error line and at the end only.
TEST(AttrBlockInProcess, TheProgressLineStaysUpWhileResultsGoElsewhere) {
    // There is no fixture here to provide a directory, so the test makes its own and removes it
    // before the checks.
    const fs::path dir = MakeTestDirectory();
    std::vector<std::string> lines(30, "{\"name\": \"a\"}\n");
    lines[25] = "[\n";
    // Drawn after each pause; before every later result too if cleared there.
    PausingLines source(lines, {5, 15});
    std::istream in(&source);
    std::ostringstream out, err;
    attrblock::Streams streams{{in, out, err, /*outIsTerminal=*/true, /*errIsTerminal=*/true}};
    // With one job reading and converting take turns, so results go on coming out after each pause
    // while the progress line stands on the terminal.
    const int status = attrblock::Run({"from-json", "--jsonl", "-", "-j", "1", "-o", (dir / "out").string()}, streams);
    fs::remove_all(dir);
    EXPECT_EQ(status, attrblock::kExitBadData);
    const std::string text = err.str();
    size_t clears = 0;
    for (size_t at = text.find("\r\033[K"); at != std::string::npos; at = text.find("\r\033[K", at + 1)) ++clears;
    EXPECT_NE(text.find(" lines, "), std::string::npos) << text;
    EXPECT_EQ(clears, 1u) << text;
    EXPECT_NE(text.find("\r\033[Kattrblock: <stdin>: line 26: "), std::string::npos) << text;
}

TEST(AttrBlockInProcess, DamagedBytesGiveAnAnswerNeverACrash) {
    // Every byte of a block with blocks, nested extensions and a string list,
    // flipped in turn; every reading command must answer with 0 or 1 and at
    // most one error line.
    DataAttribute tree = PipelineTree();
    // Two nested extensions, one left as it is by default and one with a block of three bytes, so
    // that the sweep also meets the counts and lengths that lie inside an extension.
    tree.children[0].extension.subExtensions.resize(2);
    tree.children[0].extension.subExtensions[1].binBlocks = {{9, 8, 7}};
    Bytes block;
    ASSERT_TRUE(CAttributeBuilder::SaveAttributeToBuffer(block, tree));
    // One command a byte, in turn, keeps the sweep quick; every byte is hit.
    const char* const commands[] = {"explain", "show", "to-json", "check"};
    for (size_t i = 0; i < block.size(); ++i) {
        const char* command = commands[i % 4];
        std::string damaged(block.begin(), block.end());
        // Eight bytes make a full turn: at offsets 0 to 3 all bits are flipped, once for each
        // command, and at 4 to 7 just the top bit, again once for each. A mask that is not zero
        // changes the byte in every case.
        damaged[i] = static_cast<char>(damaged[i] ^ (i % 8 < 4 ? 0xFF : 0x80));
        std::istringstream in(damaged);
        std::ostringstream out, err;
        attrblock::Streams streams{{in, out, err, false}};
        const int status = attrblock::Run({command, "-"}, streams);
        // A changed byte may still leave a readable block, with another number in a field for
        // instance, so 0 and 1 are both right answers. An ASSERT stops at the first byte that
        // gives something else and names it.
        ASSERT_TRUE(status == 0 || status == 1) << command << " byte " << i << ": " << err.str();
        const std::string errors = err.str();
        ASSERT_LE(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }
}

}  // namespace

// ---------------------------------------------------------------- many blocks

// A collection as users have them: 2000 blocks in nested directories, every
// 97th cut short, plus a name that is not there. Every way of naming them and
// every thread count gives the same report, in input order, and the JSON lines
// give every whole block back byte for byte.
TEST_F(AttrBlockTool, ManyBlocksInOneRunInInputOrder) {
    constexpr int kBlocks = 2000;
    std::vector<std::string> names;
    std::string list;
    size_t damaged = 0;
    for (int i = 0; i < kBlocks; ++i) {
        // Adding 10000 keeps the number at five digits, so within a directory the names sort as
        // text in the order of their numbers. Block 3 becomes c/d3/b10003.blk.
        const std::string name = "c/d" + std::to_string(i % 7) + "/b" + std::to_string(10000 + i) + ".blk";
        fs::create_directories(fs::path(Path(name)).parent_path());
        TreeGenerator gen(static_cast<uint64_t>(i));
        Bytes block = Save(gen.Tree(1));
        // Hits the blocks 3, 100, 197 and so on up to 1943, which makes 21 damaged and 1979 whole
        // ones. Block 0 stays whole, and a later check counts on that.
        if (i % 97 == 3) {
            block.resize(block.size() / 2);
            ++damaged;
        }
        Write(name, block);
        names.push_back(name);
    }
    // The report is expected in this order, so from here on names and output can be walked side by
    // side. The list file holds the names in the same order.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) list += name + "\n";
    Write("list", list);
    const std::string summary =
        "attrblock: " + std::to_string(kBlocks - damaged) + " ok, " + std::to_string(damaged) + " damaged\n";

    // The run with one job gives the report that the others are held to. Each input has its line
    // on standard output, the damaged ones included, and standard error holds the totals and
    // nothing else.
    const Result reference = Run({"check", "-j", "1", "-r", "c"});
    ASSERT_EQ(reference.status, 1) << reference.err;
    ASSERT_EQ(Lines(reference.out), size_t{kBlocks});
    EXPECT_EQ(reference.err, summary);
    size_t at = 0;
    // Line k has to begin with name k: at moves past one newline for each name. A line left out or
    // out of turn makes the names behind it fail too.
    for (const auto& name : names) {
        const size_t end = reference.out.find('\n', at);
        const std::string line = reference.out.substr(at, end - at);
        EXPECT_EQ(line.rfind(name + ": ", 0), 0u) << line;
        at = end + 1;
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), ""), 0);

    struct Case {
        std::vector<std::string> args;
        std::string input;
    };
    // The same report to the byte is asked for whether the tool walks the directory or is given
    // the names, from a file or on standard input, and with 8 jobs, 3 or as many as it takes by
    // itself.
    const std::vector<Case> cases = {
        {{"check", "-j", "8", "-r", "c"}, ""},
        {{"check", "--files-from", "list"}, ""},
        {{"check", "-j", "3", "--files-from", "-"}, list},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args, c.input);
        EXPECT_EQ(r.status, 1) << c.args.back();
        EXPECT_EQ(r.out, reference.out) << c.args.back();
        EXPECT_EQ(r.err, summary) << c.args.back();
    }

    // An input that cannot be opened gives status 2, where damage alone gives 1, and is counted
    // apart from the damaged ones. The other input, names[0], is block 0, which is whole, hence "1
    // ok".
    const Result missing = Run({"check", names[0], "absent.blk"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("absent.blk: cannot open"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("1 ok, 0 damaged, 1 unreadable"), std::string::npos) << missing.err;
    // An input's error keeps to one line whatever its name holds.
    const Result odd = Run({"check", names[0], "ab\nsent.blk"});
    EXPECT_EQ(odd.status, 2);
    EXPECT_NE(odd.err.find("attrblock: ab?sent.blk: cannot open"), std::string::npos) << odd.err;
    EXPECT_EQ(std::count(odd.err.begin(), odd.err.end(), '\n'), 2) << odd.err;

    // Only a whole block gives a line, so there are 1979 lines and not 2000. The damaged ones
    // still set status 1. Reading the lines back ends with status 0, as nothing damaged is left in
    // them.
    const Result lines = Run({"to-json", "-j", "4", "-r", "c", "-o", "all.jsonl"});
    EXPECT_EQ(lines.status, 1);
    EXPECT_EQ(Lines(Read("all.jsonl")), kBlocks - damaged);
    const Result back = Run({"from-json", "--jsonl", "-", "-o", "copies"}, Read("all.jsonl"));
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.err, "attrblock: " + std::to_string(kBlocks - damaged) + " ok, 0 damaged\n");
    std::vector<std::string> copies;
    for (const auto& e : fs::directory_iterator(Path("copies"))) copies.push_back(e.path().filename().string());
    // A directory is listed in no particular order. The names begin with a number of eight digits,
    // so sorting them as text brings back the order of the lines.
    std::sort(copies.begin(), copies.end());
    ASSERT_EQ(copies.size(), kBlocks - damaged);
    size_t copy = 0;
    for (const auto& name : names) {
        if (reference.out.find(name + ": damaged") != std::string::npos) continue;
        const std::string base = fs::path(name).filename().string();
        // The first 9 characters are the eight digits of the line number and a hyphen; behind them
        // comes the name of the block that the line was made from. Damaged blocks have no line, so
        // copy moves on for the whole ones only.
        ASSERT_EQ(copies[copy].substr(9), base);
        EXPECT_EQ(Read("copies/" + copies[copy]), Read(name)) << name;
        ++copy;
    }
}

// Of the files a walk finds, the globs choose by name; a list may end its
// names with NUL.
TEST_F(AttrBlockTool, InputsChosenByGlobAndListedWithNul) {
    const Bytes block = Save(attrblock_test::WorkedExample());
    // The names differ in what the patterns try out: the case of a suffix, a digit, brackets as
    // plain characters, and a directory further down.
    for (const char* name : {"c/a.blk", "c/b.txt", "c/s/c1.BLK", "c/s/d2.blk", "c/s/[x].blk"}) {
        fs::create_directories(fs::path(Path(name)).parent_path());
        Write(name, block);
    }
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> files;
    };
    // A pattern is held against the name of the file without its directories, or "?2.blk" would
    // not fit c/s/d2.blk. Case counts, so "*.blk" leaves c1.BLK out. Several includes add up, and
    // an exclude takes away from them. "[!a-c]" stands for a character outside the range, and
    // "[[]x]" for the three characters of "[x]". The bracket sorts before the small letters, so
    // [x].blk comes before c1.BLK.
    const Case cases[] = {
        {{"--include", "*.blk"}, {"c/a.blk", "c/s/[x].blk", "c/s/d2.blk"}},
        {{"--include", "*.blk", "--include", "*.BLK"}, {"c/a.blk", "c/s/[x].blk", "c/s/c1.BLK", "c/s/d2.blk"}},
        {{"--exclude", "*.txt", "--exclude", "?2.blk"}, {"c/a.blk", "c/s/[x].blk", "c/s/c1.BLK"}},
        {{"--include", "[a-c]*.*"}, {"c/a.blk", "c/b.txt", "c/s/c1.BLK"}},
        {{"--include", "[!a-c]*"}, {"c/s/[x].blk", "c/s/d2.blk"}},
        {{"--include", "*", "--exclude", "*[0-9]*"}, {"c/a.blk", "c/b.txt", "c/s/[x].blk"}},
        {{"--include", "[[]x]*"}, {"c/s/[x].blk"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"check", "-r", "c"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0) << c.args[1] << r.err;
        std::string expected;
        for (const auto& file : c.files) expected += file + ": ok: 3 nodes, 1 tables, 1 items, depth 3, 399 bytes\n";
        EXPECT_EQ(r.out, expected) << c.args[1];
    }
    // The names and the NULs between them take 7 + 1 + 10 + 1 + 1 + 7 = 27 bytes. The 28th is the
    // NUL that ends the literal, and it closes the last name. The empty name between two NULs is
    // skipped, which leaves three files.
    const Result listed = Run({"check", "--files-from", "-", "-0"}, std::string("c/a.blk\0c/s/c1.BLK\0\0c/b.txt", 28));
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(Lines(listed.out), 3u) << listed.out;
    EXPECT_EQ(listed.err, "attrblock: 3 ok, 0 damaged\n");
}

// A bad line of a stream is reported by number; the others are still written.
// One job reads and converts in turn, more read ahead: both alike.
TEST_F(AttrBlockTool, JsonLinesReportTheirBadLines) {
    const std::string good = "{\"tree\":{\"children\":[{\"type\":\"string\",\"name\":\"A\"}]}}";
    for (const char* jobs : {"1", "2"}) {
        // Cleared before each round, or the files of the first could pass for the output of the
        // second.
        fs::remove_all(Path("out"));
        const Result r = Run({"from-json", "--jsonl", "-", "-o", "out", "-j", jobs},
                             good + "\n\n{\"type\":\"table\"}\n{\"tree\":{},\"x\":1}\n{\"type\":99999999999}\n[\n");
        EXPECT_EQ(r.status, 1) << jobs;
        EXPECT_NE(r.err.find("<stdin>: line 4: JSON /x: unknown field"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("<stdin>: line 5: JSON /type"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("<stdin>: line 6: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("2 ok, 3 damaged"), std::string::npos) << r.err;
        EXPECT_EQ(Files(), (std::vector<std::string>{"out"}));
        std::vector<std::string> written;
        for (const auto& e : fs::directory_iterator(Path("out"))) written.push_back(e.path().filename().string());
        std::sort(written.begin(), written.end());
        // Named by line, as the errors are: the blank line 2 is skipped, not renumbered.
        EXPECT_EQ(written, (std::vector<std::string>{"00000001.blk", "00000003.blk"})) << jobs;
    }
}

// A file of lines is opened as every input is, and refused alike.
TEST_F(AttrBlockTool, JsonLinesFilesThatCannotBeRead) {
    fs::create_directory(Path("folder"));
    // Status 2 as for any input that cannot be opened, not the 1 of a bad line. For the absent
    // file the reason behind the colon is not compared.
    for (const auto& [file, message] : {std::pair{"absent.jsonl", "attrblock: absent.jsonl: cannot open: "},
                                        std::pair{"folder", "attrblock: folder: cannot read: is a directory\n"}}) {
        const Result r = Run({"from-json", "--jsonl", file, "-o", "out"});
        EXPECT_EQ(r.status, 2) << file;
        EXPECT_EQ(r.err.rfind(message, 0), 0u) << r.err;
    }
}

// Lines are read ahead of the workers, a bounded amount at a time: a stream
// of many megabytes comes out whole and in order, and a line past the limit
// stops it after every line before it.
TEST_F(AttrBlockTool, LongJsonLineStreamsComeOutInOrder) {
    const size_t kLines = 3000;
    std::string stream;
    // Each line is 1021 to 1024 bytes long without its newline, within the limit of 2000, and the
    // lines together come to about 3 MB. The number at the front of the name tells later which
    // line a block was made from.
    for (size_t i = 0; i < kLines; ++i)
        stream += R"({"tree":{"name":")" + std::to_string(i) + std::string(1000, 'x') + "\"}}\n";
    stream += "\r\n" + std::string(3000, ' ') + "{}\n{}\n";
    Write("lines.jsonl", stream);
    // From standard input and from a named file alike.
    for (const auto& [jobs, file, source] :
         {std::tuple{"1", "-", "<stdin>"}, std::tuple{"3", "-", "<stdin>"},
          std::tuple{"1", "lines.jsonl", "lines.jsonl"}, std::tuple{"3", "lines.jsonl", "lines.jsonl"}}) {
        fs::remove_all(Path("out"));
        const Result r = Run({"from-json", "--jsonl", file, "-o", "out", "-j", jobs, "--max-input", "2000"},
                             std::string(file) == "-" ? stream : "");
        EXPECT_EQ(r.status, 1) << jobs;
        // All of standard error is compared, so after such a stop no line with totals is expected
        // behind the message.
        EXPECT_EQ(r.err, std::string("attrblock: ") + source + ": line " + std::to_string(kLines + 2) +
                             ": longer than 2000 bytes (see --max-input)\n");
        std::vector<std::string> written;
        for (const auto& e : fs::directory_iterator(Path("out"))) written.push_back(e.path().filename().string());
        std::sort(written.begin(), written.end());
        ASSERT_EQ(written.size(), kLines) << jobs;
        // The first line, one from the middle and the last. The file with number i + 1 has to hold
        // the name that starts with i, which would fail if blocks were mixed up between the jobs.
        for (const size_t i : {size_t{0}, size_t{1234}, kLines - 1}) {
            char name[16];
            std::snprintf(name, sizeof name, "%08zu.blk", i + 1);
            ASSERT_EQ(written[i], name);
            const Result show = Run({"show", "out/" + written[i]});
            EXPECT_NE(show.out.find(std::to_string(i) + "xxx"), std::string::npos) << show.out;
        }
    }
}

// ---------------------------------------------------------------- rows

// Values that would break a field of each format come out escaped so that a
// reader of the format gets them back.
TEST_F(AttrBlockTool, RowsInEveryFormat) {
    WriteRowsSamples();

    // TSV keeps a row on its line by writing a tab, a newline and a backslash as escapes. The text
    // of Lone holds a surrogate without its partner, which UTF-8 cannot express. Its code units
    // are therefore given in hex, d800 and 0078, and the info column says utf16.
    const std::string tsv =
        "file\tpath\tname\tkind\tvalue\tinfo\n"
        "pipe.blk\tPipe\tDN\tdouble\t100\text=1\n"
        "pipe.blk\tPipe\tMaterial\tstring\tSteel\text=1\n"
        "pipe.blk\tPipe\tGrade\tstring\tB\text=1,list\n"
        "pipe.blk\tPipe.Flange\tRating\tint\t16\text=1\n"
        "pipe.blk\tPipe.Flange\tWelded\tbool\ttrue\text=1\n"
        "pipe.blk\tPipe\tNote\tstring\ta\\tb\\nc,\"d\\\\\text=0\n"
        "pipe.blk\t\tSlope\tfloat\t-0.0\text=0\n"
        "pipe.blk\t\todd\\nname\t4242\t\text=0\n"
        "pipe.blk\t\tLone\tstring\td8000078\text=0,utf16\n";
    // CSV leaves tabs and backslashes as they are. A field with a comma, a quote or a line end is
    // put in quotes, and a quote inside it is doubled. The rows end in CRLF, but a newline inside
    // a field stays a plain one.
    const std::string csv =
        "file,path,name,kind,value,info\r\n"
        "pipe.blk,Pipe,DN,double,100,ext=1\r\n"
        "pipe.blk,Pipe,Material,string,Steel,ext=1\r\n"
        "pipe.blk,Pipe,Grade,string,B,\"ext=1,list\"\r\n"
        "pipe.blk,Pipe.Flange,Rating,int,16,ext=1\r\n"
        "pipe.blk,Pipe.Flange,Welded,bool,true,ext=1\r\n"
        "pipe.blk,Pipe,Note,string,\"a\tb\nc,\"\"d\\\",ext=0\r\n"
        "pipe.blk,,Slope,float,-0.0,ext=0\r\n"
        "pipe.blk,,\"odd\nname\",4242,,ext=0\r\n"
        "pipe.blk,,Lone,string,d8000078,\"ext=0,utf16\"\r\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Two files share one header, so the expected text adds the second file's rows without their
    // first line. The jsonl case has no expected text here, since its output is checked by itself
    // in the loop.
    const std::vector<Case> cases = {
        {{"rows", "pipe.blk"}, tsv},
        {{"rows", "--format", "tsv", "-j", "2", "pipe.blk", "pipe.blk"}, tsv + tsv.substr(tsv.find('\n') + 1)},
        {{"rows", "--format", "csv", "pipe.blk"}, csv},
        {{"rows", "--format", "jsonl", "pipe.blk"}, ""},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The third argument is looked at only when the second is --format, because the first case
        // has just two.
        if (c.args[1] != "--format" || c.args[2] != "jsonl") {
            EXPECT_EQ(r.out, c.out) << c.args[2];
            continue;
        }
        ASSERT_EQ(Lines(r.out), 9u);
        const auto first = nlohmann::json::parse(r.out.substr(0, r.out.find('\n')));
        // Compared after parsing, so the order of the keys and the spacing do not matter. The nine
        // lines are the nine items, without a header.
        EXPECT_EQ(first, nlohmann::json::parse(R"({"file":"pipe.blk","path":"Pipe","name":"DN","kind":"double",
                                                   "value":"100","info":"ext=1"})"));
        EXPECT_NE(r.out.find(R"("value":"a\tb\nc,\"d\\")"), std::string::npos) << r.out;
    }
}

// ---------------------------------------------------------------- diff

TEST_F(AttrBlockTool, DiffComparesTreesNotBytes) {
    const DataAttribute base = PipelineTree();
    Write("a.blk", Save(base));
    struct Case {
        const char* what;
        void (*change)(DataAttribute&);
        std::vector<std::string> options;
        int status;
        std::string out;
    };
    // The children of Pipe are DN, Material, Grade and Flange, at 0 to 3. Flipping the lowest bit
    // is sure to change a GUID. A second child of the same name is shown with #2. The copied nodes
    // bring along the GUIDs of their originals, and the runs with them ignore GUIDs.
    const Case cases[] = {
        {"same tree", [](DataAttribute&) {}, {}, 0, ""},
        {"value",
         [](DataAttribute& t) { t.children[0].children[3].children[0].intValue = 25; },
         {},
         1,
         "changed Pipe.Flange.Rating: intValue: 16 -> 25\n"},
        {"guid", [](DataAttribute& t) { t.children[0].guid.Data1 ^= 1; }, {}, 1, "changed Pipe: guid: "},
        {"guid ignored", [](DataAttribute& t) { t.children[0].guid.Data1 ^= 1; }, {"--ignore-guids"}, 0, ""},
        {"extension guid ignored",
         [](DataAttribute& t) { t.children[0].children[1].extension.subExtensions.at(0).guid.Data2 ^= 1; },
         {"--ignore-guids"},
         0,
         ""},
        {"extension",
         [](DataAttribute& t) { t.children[0].children[1].extension.subExtensions.at(0).extType = 8; },
         {},
         1,
         "changed Pipe.Material: extension: "},
        {"extension ignored",
         [](DataAttribute& t) { t.children[0].children[1].extension.subExtensions.at(0).extType = 8; },
         {"--ignore-extensions"},
         0,
         ""},
        {"removed", [](DataAttribute& t) { t.children.pop_back(); }, {}, 1, "removed odd?name: 4242\n"},
        {"added",
         [](DataAttribute& t) { t.children[0].children[3].children.push_back(t.children[0].children[3].children[0]); },
         {"--ignore-guids"},
         1,
         "added Pipe.Flange.Rating#2: int 16\n"},
        {"added table",
         [](DataAttribute& t) { t.children.push_back(t.children[0]); },
         {"--ignore-guids"},
         1,
         "added Pipe#2: table (4 children)\n"},
    };
    for (const auto& c : cases) {
        DataAttribute changed = base;
        c.change(changed);
        Write("b.blk", Save(changed));
        std::vector<std::string> args{"diff", "a.blk", "b.blk"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = Run(args);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        // The expected text is a prefix, since some lines go on with details that are not spelled
        // out above. An empty prefix would fit any output, so for those cases the output itself is
        // also compared.
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.what;
        if (c.out.empty()) {
            EXPECT_EQ(r.out, "") << c.what;
        }
        EXPECT_EQ(r.err, "") << c.what;
    }
    // For diff status 1 means that the trees differ, so trouble of any kind has to be 2, a damaged
    // block included, where check gives 1. Seven bytes do not even hold the GUID of a root.
    Write("cut.blk", Bytes(7, 0));
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"diff", "a.blk", "cut.blk"}, {"diff", "absent.blk", "a.blk"}, {"diff", "a.blk"}}) {
        const Result r = Run(args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
    }
}

// Children are matched by name and kind, then by GUID among repeated names,
// then in order: an insert is one line, wherever it is.
TEST_F(AttrBlockTool, DiffMatchesChildrenByIdentity) {
    const DataAttribute base = PipelineTree();
    // A table T with three items x, which have the values 0 to 2 and the GUIDs 1 to 3. Name and
    // kind cannot tell them apart, the GUID can.
    DataAttribute repeated;
    repeated.children.push_back(DataAttribute());
    repeated.children[0].type = Mira3D::DATA::kNodeTable;
    repeated.children[0].name = CString(u"T");
    for (int32_t i = 0; i < 3; ++i) {
        DataAttribute x;
        x.type = Mira3D::DATA::kItemInt;
        x.name = CString(u"x");
        x.intValue = i;
        x.guid.Data1 = static_cast<uint32_t>(i + 1);
        repeated.children[0].children.push_back(x);
    }
    // Builds a tree of one table and one item, only to take from that item the extension in which
    // a list of strings is kept.
    const auto listed = [](std::initializer_list<const char16_t*> values) {
        CAttributeBuilder b;
        b.Begin();
        b.BeginTable(CString(u"Pipe"));
        std::vector<CString> list;
        for (const auto* v : values) list.emplace_back(v);
        b.SetTableListItem(CString(u"Grade"), CString(u"B"), list, false, DataBinExtention());
        b.EndTable();
        DataAttribute root;
        b.End(root);
        return root.children.at(0).children.at(0).extension;
    };
    struct Case {
        const char* what;
        // Refers to base or repeated and is left as it is. The loop makes a copy of it for the
        // change and saves both.
        const DataAttribute& from;
        std::function<void(DataAttribute&)> change;
        std::vector<std::string> options;
        std::string out;
    };
    // Taking out the first x leaves the values 1 and 2. By GUID that is one removal. With GUIDs
    // ignored the items pair up by position, so 0 becomes 1, 1 becomes 2 and the third is removed.
    // Swapping DN and Material counts as one move, not two. Another kind makes another child, so
    // it shows as removed and added, and the new one prints 0 because only its double was ever
    // set.
    const Case cases[] = {
        {"insert at the front",
         base,
         [](DataAttribute& t) {
             DataAttribute item;
             item.type = Mira3D::DATA::kItemInt;
             item.name = CString(u"New");
             item.intValue = 7;
             t.children[0].children.insert(t.children[0].children.begin(), item);
         },
         {},
         "added Pipe.New: int 7\n"},
        {"the same name, another kind",
         base,
         [](DataAttribute& t) { t.children[0].children[0].type = Mira3D::DATA::kItemFloat; },
         {},
         "removed Pipe.DN: double 100\nadded Pipe.DN: float 0\n"},
        {"order",
         base,
         [](DataAttribute& t) { std::swap(t.children[0].children[0], t.children[0].children[1]); },
         {},
         "moved Pipe.Material: position 1 -> 0\n"},
        {"repeated names, by GUID",
         repeated,
         [](DataAttribute& t) { t.children[0].children.erase(t.children[0].children.begin()); },
         {},
         "removed T.x: int 0\n"},
        {"repeated names, in order",
         repeated,
         [](DataAttribute& t) { t.children[0].children.erase(t.children[0].children.begin()); },
         {"--ignore-guids"},
         "changed T.x: intValue: 0 -> 1\nchanged T.x#2: intValue: 1 -> 2\nremoved T.x#3: int 2\n"},
        {"string list removed",
         base,
         [](DataAttribute& t) { t.children[0].children.erase(t.children[0].children.begin() + 2); },
         {},
         "removed Pipe.Grade: string B list [\"A\",\"B\"]\n"},
        {"counts",
         base,
         [](DataAttribute& t) {
             t.children[0].children[0].doubleValue = 1;
             t.children.pop_back();
         },
         {"--stat"},
         "1 changed, 0 added, 1 removed, 0 moved\n"},
        {"counts of the same", base, [](DataAttribute&) {}, {"--stat"}, "0 changed, 0 added, 0 removed, 0 moved\n"},
    };
    for (const auto& c : cases) {
        DataAttribute changed = c.from;
        c.change(changed);
        Write("a.blk", Save(c.from));
        Write("b.blk", Save(changed));
        std::vector<std::string> args{"diff", "a.blk", "b.blk"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = Run(args);
        EXPECT_EQ(r.status, c.what == std::string("counts of the same") ? 0 : 1) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.what;
    }
    // A string value list shows as its strings.
    DataAttribute relisted = base;
    // The new list has C where the old one has B. GUIDs are ignored in this run, so that any in
    // the newly built extension do not count as a change.
    relisted.children[0].children[2].extension = listed({u"A", u"C"});
    Write("a.blk", Save(base));
    Write("b.blk", Save(relisted));
    const Result r = Run({"diff", "--ignore-guids", "a.blk", "b.blk"});
    EXPECT_EQ(r.out.rfind("changed Pipe.Grade: extension: {", 0), 0u) << r.out;
    EXPECT_EQ(Lines(r.out), 1u) << r.out;
    const size_t from = r.out.find(R"("stringList":["A","B"])");
    EXPECT_NE(from, std::string::npos) << r.out;
    // The search goes on from where the old list was found, so the new list has to stand behind
    // it.
    EXPECT_NE(r.out.find(R"("stringList":["A","C"])", from), std::string::npos) << r.out;
}

// As deep as a block may nest and thousands of siblings of one name: the
// work follows the nodes, never the paths or the pairs of siblings.
TEST_F(AttrBlockTool, DiffOfDeepAndWideTrees) {
    DataAttribute deep;
    DataAttribute* at = &deep;
    for (int i = 0; i < 990; ++i) {
        DataAttribute table;
        table.type = Mira3D::DATA::kNodeTable;
        table.name = CString(u"t");
        // push_back stores a copy, so at must move to the node inside the tree. Changing table
        // itself afterwards would have no effect.
        at->children.push_back(table);
        at = &at->children.back();
    }
    Write("a.blk", Save(deep));
    // a.blk is already saved, so the two trees differ in this one value, 990 tables down. The
    // expected path therefore has 990 names, one and then 989 more.
    at->intValue = 1;
    Write("b.blk", Save(deep));
    Result r = Run({"diff", "a.blk", "b.blk"});
    EXPECT_EQ(r.status, 1) << r.err;
    std::string path = "t";
    for (int i = 1; i < 990; ++i) path += ".t";
    EXPECT_EQ(r.out, "changed " + path + ": intValue: 0 -> 1\n");

    DataAttribute wide;
    // All 20000 items have the same name and kind and can be told apart by GUID alone, from 1 to
    // 20000. Comparing each with each would come to some 400 million pairs.
    wide.children.resize(20000);
    for (size_t i = 0; i < wide.children.size(); ++i) {
        wide.children[i].type = Mira3D::DATA::kItemInt;
        wide.children[i].name = CString(u"x");
        wide.children[i].guid.Data1 = static_cast<uint32_t>(i + 1);
    }
    Write("a.blk", Save(wide));
    wide.children.insert(wide.children.begin() + 5000, wide.children[0]);
    // A GUID that none of the siblings has, so the inserted copy is the one left over when the
    // others have found their partners. It stands at index 5000 and is therefore the 5001st x.
    wide.children[5000].guid.Data1 = 0xffffffff;
    Write("b.blk", Save(wide));
    r = Run({"diff", "a.blk", "b.blk"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "added x#5001: int 0\n");
}

// diff -r pairs the blocks of two collections by their path below each.
TEST_F(AttrBlockTool, DiffOverCollections) {
    const DataAttribute base = PipelineTree();
    DataAttribute changed = base;
    changed.children[0].children[0].doubleValue = 150;
    for (const char* sub : {"a/sub", "b/sub"}) fs::create_directories(dir() / sub);
    Write("a/same.blk", Save(base));
    Write("b/same.blk", Save(base));
    Write("a/sub/pipe.blk", Save(base));
    Write("b/sub/pipe.blk", Save(changed));
    Write("a/old.blk", Save(base));
    Write("b/new.blk", Save(base));
    // One file of each sort: equal on both sides, changed, only in a and only in b. The report
    // goes by path, each change inside a pair has the path in front, and same.blk is not
    // mentioned.
    const Result r = Run({"diff", "-r", "a", "b"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out,
              "added file new.blk\nremoved file old.blk\nsub/pipe.blk: changed Pipe.DN: doubleValue: 100.0 -> 150.0\n");
    // The counts are those of nodes inside paired files. A file on one side only adds to the "3
    // files differ" but not to the numbers of added and removed.
    const Result stat = Run({"diff", "-r", "--stat", "a", "b"});
    EXPECT_EQ(stat.out,
              "sub/pipe.blk: 1 changed, 0 added, 0 removed, 0 moved\n"
              "3 files differ: 1 changed, 0 added, 0 removed, 0 moved\n");
    EXPECT_EQ(Run({"diff", "-r", "a", "a"}).out, "");
    EXPECT_EQ(Run({"diff", "-r", "a", "a"}).status, 0);
    // A damaged block is trouble, reported, and the rest still compared.
    Write("a/sub/cut.blk", Bytes(7, 0));
    // The bytes are equal on both sides but do not make a block, so the answer has to be status 2
    // and not that nothing differs. The three lines of the first run must still come out.
    Write("b/sub/cut.blk", Bytes(7, 0));
    const Result cut = Run({"diff", "-r", "a", "b"});
    EXPECT_EQ(cut.status, 2);
    EXPECT_EQ(Lines(cut.err), 1u) << cut.err;
    EXPECT_NE(cut.err.find("a/sub/cut.blk"), std::string::npos) << cut.err;
    EXPECT_EQ(Lines(cut.out), 3u) << cut.out;
    // There is a same.blk in a and in b but none in the directory the tool runs in, so the second
    // name leads nowhere.
    EXPECT_EQ(Run({"diff", "-r", "a", "same.blk"}).status, 2);
}

TEST_F(AttrBlockTool, EveryJsonVariantGivesTheBlockBack) {
    Write("pipe.blk", Save(PipelineTree()));
    // from-json gets no option to match, so it has to read each of these forms by itself. --jsonl
    // must stand first in its variant, because the loop looks for it there only.
    const std::vector<std::vector<std::string>> variants = {
        {},
        {"--compact"},
        {"--kind-words", "--int64-as-string"},
        {"--string-lists", "--omit-defaults"},
        {"--compact", "--kind-words", "--int64-as-string", "--string-lists", "--omit-defaults"},
        {"--jsonl", "--omit-defaults", "--string-lists"},
    };
    for (const auto& variant : variants) {
        std::vector<std::string> args{"to-json", "pipe.blk"};
        args.insert(args.end(), variant.begin(), variant.end());
        const Result json = Run(args);
        ASSERT_EQ(json.status, 0) << json.err;
        const bool lines = !variant.empty() && variant[0] == "--jsonl";
        const Result back = lines ? Run({"from-json", "--jsonl", "-", "-o", "copies"}, json.out)
                                  : Run({"from-json", "-", "-o", "copy.blk"}, json.out);
        ASSERT_EQ(back.status, 0) << back.err;
        // For lines the name of the copy joins the line number and the name of the block that the
        // JSON came from.
        EXPECT_EQ(Read(lines ? "copies/00000001-pipe.blk" : "copy.blk"), Read("pipe.blk")) << json.out;
    }
}

// ---------------------------------------------------------------- narrow text

// A block as a host on a Chinese system writes it: one string field narrow,
// in GBK. The code page given reads it, in the main thread and in workers;
// without it (the C locale here) check names the field that reads as empty.
TEST_F(AttrBlockTool, NarrowFieldsReadInTheCodePageGiven) {
    DataAttribute tree = PipelineTree();
    // Replaces the value by one whose field can be searched for as a whole. The last code unit is
    // stored first, so Z comes before Q in the bytes that are looked for.
    tree.children[0].children[1].stringValue = CString(u"QZ");
    Bytes block = Save(tree);
    const Bytes wide = {0x01, 0x06, 0, 0, 0, 'Z', 0, 'Q', 0, 0, 0};
    const auto at = std::search(block.begin(), block.end(), wide.begin(), wide.end());
    ASSERT_NE(at, block.end());
    // Taken as a number now, because erase makes the iterator invalid. The narrow field has 10
    // bytes against the 11 of the wide one but starts at the same place, so the offset holds for
    // the warning too.
    const size_t offset = static_cast<size_t>(at - block.begin());
    // 给水 in GBK, stored reversed as the writer stores text: 水 then 给.
    const Bytes narrow = {0x00, 0x05, 0, 0, 0, 0xCB, 0xAE, 0xB8, 0xF8, 0};
    block.erase(at, at + static_cast<std::ptrdiff_t>(wide.size()));
    block.insert(block.begin() + static_cast<std::ptrdiff_t>(offset), narrow.begin(), narrow.end());
    Write("gbk.blk", block);

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;              // a prefix of standard output
        bool localeCodeSets = false;  // the locale's code set, or GB18030 (Wine has no 54936)
    };
    const std::string where = "gbk.blk: warning: byte " + std::to_string(offset) +
                              ": root.children[0].children[1].stringValue: narrow text that does not convert from ";
    // Code page 20127 turns the stored bytes CB AE B8 F8 into 4B 2E 38 78, which is "K.8x" and
    // read from the end "x8.K". A field that does not convert is a warning and leaves the status
    // of check at 0. A code page the tool does not know is wrong usage.
    const std::vector<Case> cases = {
        // Each byte as the platform decodes it: ASCII drops the high bit,
        // UTF-8 takes CB AE as U+02EE and makes U+FFFD of each other byte.
        {{"--ansi-codepage", "20127", "get", "gbk.blk", "Pipe.Material"}, 0, "x8.K\n"},
        {{"--ansi-codepage", "65001", "get", "gbk.blk", "Pipe.Material"}, 0, "\uFFFD\uFFFD\u02EE\n"},
        {{"--ansi-codepage", "936", "get", "gbk.blk", "Pipe.Material"}, 0, "给水\n"},
        {{"get", "gbk.blk", "Pipe", "Material", "--ansi-codepage=54936"}, 0, "给水\n", true},
        {{"check", "gbk.blk"}, 0, where + "ANSI_X3.4-1968 (read as empty)\ngbk.blk: read, 1 warning: 10 nodes", true},
        {{"check", "gbk.blk", "--ansi-codepage", "65001"}, 0, "gbk.blk: ok: 10 nodes"},
        {{"check", "gbk.blk", "--ansi-codepage", "936"}, 0, "gbk.blk: ok: 10 nodes"},
        {{"--ansi-codepage", "936", "rows", "-j", "3", "gbk.blk", "gbk.blk"},
         0,
         "file\tpath\tname\tkind\tvalue\tinfo\ngbk.blk\tPipe\tDN\tdouble\t100\text=1\n"
         "gbk.blk\tPipe\tMaterial\tstring\t给水\t"},
        {{"check", "gbk.blk", "--ansi-codepage", "12345"}, 2, ""},
    };
    // The tool takes the user's locale from the environment: here the C
    // locale, and no other locale to be found, so that a code page can only
    // convert through its code set.
    struct Environment {
        std::vector<std::pair<const char*, std::optional<std::string>>> kept;
        void Set(const char* name, const std::string& value) {
            const char* was = std::getenv(name);
            // The old value is copied before the variable is set, since the pointer that getenv
            // gave may not outlast the change. A variable that was not set is remembered as such.
            kept.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
            SetToolEnvironment(name, value.c_str());
        }
        // Also runs when an ASSERT leaves the test early, so the tests that follow in this process
        // find their environment as it was.
        ~Environment() {
            for (const auto& [name, value] : kept) SetToolEnvironment(name, value ? value->c_str() : nullptr);
        }
    } environment;
    if (kLocaleCodeSets) {
        fs::create_directory(Path("no-locales"));
        // This stays in force to the end of the test, so the JSON and rows runs further down take
        // place in the same locale.
        environment.Set("LC_ALL", "C");
        environment.Set("LOCPATH", Path("no-locales"));
    }
    for (const auto& c : cases) {
        if (c.localeCodeSets && !kLocaleCodeSets) continue;
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1] << ": " << r.err;
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.args[1];
    }

    // The JSON keeps the field as written, whatever the code page reads, so
    // that from-json gives back the same bytes.
    const std::vector<std::vector<std::string>> variants = {
        {"to-json", "gbk.blk"},
        {"--ansi-codepage", "936", "to-json", "gbk.blk", "--omit-defaults", "--compact"},
        {"to-json", "--jsonl", "gbk.blk", "--ansi-codepage=936", "--kind-words"},
    };
    for (const auto& variant : variants) {
        const Result json = Run(variant);
        ASSERT_EQ(json.status, 0) << json.err;
        EXPECT_NE(json.out.find(R"("narrow":)"), std::string::npos) << json.out;
        EXPECT_NE(json.out.find("cbaeb8f800"), std::string::npos) << json.out;
        // True for the two variants that give code page 936: the second begins with it and the
        // third is the one that ends in --kind-words. There the converted text stands in the JSON
        // beside the bytes. Without a code page only the bytes are there.
        const bool gbk = variant[0] == "--ansi-codepage" || variant.back() == "--kind-words";
        EXPECT_EQ(json.out.find("给水") != std::string::npos, gbk) << json.out;
        const bool lines = variant[1] == "--jsonl";
        const Result back = lines ? Run({"from-json", "--jsonl", "-", "-o", "copies"}, json.out)
                                  : Run({"from-json", "-", "-o", "copy.blk"}, json.out);
        ASSERT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(ReadBytes(lines ? "copies/00000001-gbk.blk" : "copy.blk"), block) << json.out;
        if (lines) continue;
        // From a file, read in pieces of 64 KiB: the field's key also where
        // it straddles two.
        std::string padded = json.out;
        const size_t key = padded.find(R"("narrow":)");
        // Spaces before a key do not change what JSON means. These move the key to offset 65533,
        // so its quote and two letters end the first piece of 65536 bytes and the rest opens the
        // second.
        padded.insert(key, 65536 - 3 - key, ' ');
        for (const std::string& text : {json.out, padded}) {
            Write("copy.json", text);
            const Result file = Run({"from-json", "copy.json", "-o", "file.blk"});
            ASSERT_EQ(file.status, 0) << file.err;
            EXPECT_EQ(ReadBytes("file.blk"), block) << text.size();
        }
    }

    const Result rows = Run({"--ansi-codepage", "936", "rows", "-j", "3", "gbk.blk", "gbk.blk"});
    // One header and the seven items of each block: 1 + 2 * 7 = 15. The second search starts
    // behind the first hit and shows that the text of the other block was converted as well, with
    // three jobs allowed.
    EXPECT_EQ(Lines(rows.out), 15u) << rows.out;
    EXPECT_EQ(rows.out.find("给水", rows.out.find("给水") + 1) != std::string::npos, true) << rows.out;
}
