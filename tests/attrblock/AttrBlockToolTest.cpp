// attrblock run as a process, as a user runs it.
#include "AttrBlock.h"
#include "ToolFixture.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace attrblock_test;

// Every guid of the tree set to null, for comparing trees built twice.
void ClearGuids(DataAttribute& node) {
    node.guid = GUID{};
    for (auto& child : node.children) ClearGuids(child);
}

// A pipeline object's tree as another module would build it.
DataAttribute PipelineTree() {
    CAttributeBuilder b;
    DataBinExtention none;
    DataBinExtention meta;
    meta.name = CString(u"Meta");
    meta.extType = 7;
    meta.binBlocks = {{1, 2, 3}};
    b.Begin();
    b.BeginTable(CString(u"Pipe"));
    b.SetTableItem(CString(u"DN"), 100.0, false, none);
    b.SetTableItem(CString(u"Material"), u"Steel", false, meta);
    b.SetTableListItem(CString(u"Grade"), CString(u"B"), {CString(u"A"), CString(u"B")}, false, none);
    b.BeginTable(CString(u"Flange"));
    b.SetTableItem(CString(u"Rating"), int32_t{16}, true, none);
    b.SetTableItem(CString(u"Welded"), true, false, none);
    b.EndTable();
    b.EndTable();
    DataAttribute root;
    b.End(root);
    DataAttribute f;
    f.type = Mira3D::DATA::kItemFloat;
    f.name = CString(u"Slope");
    f.floatValue = -0.0f;
    root.children.push_back(f);
    DataAttribute odd;
    odd.type = 4242;
    odd.name = CString(u"odd\nname");
    root.children.push_back(odd);
    return root;
}

// ---------------------------------------------------------------- show

TEST_F(AttrBlockTool, ShowPrintsOneLineANode) {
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
    EXPECT_EQ(r.out, "pipe.blk: ok: 10 nodes, 2 tables, 7 items, depth 4, " + std::to_string(size) + " bytes\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(AttrBlockTool, CheckWarnsOfTrailingBytes) {
    Bytes block = Save(attrblock_test::WorkedExample());
    ASSERT_EQ(block.size(), 399u);
    block.push_back(0xEE);
    const Result r = Run({"check", "-"}, std::string(block.begin(), block.end()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "<stdin>: ok: 3 nodes, 1 tables, 1 items, depth 3, 399 bytes\n");
    EXPECT_EQ(r.err, "attrblock: <stdin>: warning: 1 bytes behind the root record (from byte 399)\n");
}

// Field ranges of the worked example, as the format lays them out; string
// fields are marked, since one cut in its payload is reported at the payload.
struct Span {
    uint64_t begin;
    uint64_t end;
    bool string;
};

void NodeSpans(uint64_t& at, uint64_t nameUnits, std::vector<Span>& out) {
    const auto add = [&](uint64_t n, bool s = false) {
        out.push_back({at, at + n, s});
        at += n;
    };
    add(16), add(7 + 2 * nameUnits, true), add(4), add(1), add(1), add(1), add(4), add(4), add(4), add(8);
    add(7, true), add(4), add(8), add(16);
    add(16), add(7, true), add(7, true), add(4), add(4), add(4);  // extension
    add(4);                                                       // child count
}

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
    for (uint64_t n = 0; n < block.size(); ++n) {
        uint64_t expected = 0;
        if (n >= 4) {
            const auto cut = std::find_if(spans.begin(), spans.end(), [&](const Span& s) { return s.end > n; });
            expected = cut->string && cut->begin + 5 <= n ? cut->begin + 5 : cut->begin;
        }
        const Result r = Run({"check", "-"}, std::string(block.begin(), block.begin() + static_cast<long>(n)));
        EXPECT_EQ(r.status, 1) << "length " << n;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("attrblock: <stdin>: byte " + std::to_string(expected) + ": root", 0), 0u)
            << "length " << n << ": " << r.err;
    }
}

TEST_F(AttrBlockTool, CheckNamesTheFieldPathOfTheBreak) {
    DataAttribute root;
    DataAttribute item;
    item.type = Mira3D::DATA::kItemString;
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
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(range + " ", 0) == 0) return line;
    return "";
}

TEST_F(AttrBlockTool, ExplainAnnotatesEveryField) {
    Write("ex.blk", Save(attrblock_test::WorkedExample()));
    const Result r = Run({"explain", "ex.blk"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.out), 3u + WorkedExampleSpans().size()) << r.out;
    struct Row {
        const char* range;
        const char* path;
        const char* hex;
        const char* value;
    };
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
        node->children.emplace_back();
        node = &node->children.back();
        path += ".children[0]";
    }
    node->name = CString(u"deep");
    path += ".name";
    Write("deep.blk", Save(root));
    const std::string shortPath = path.substr(0, 60) + "..." + path.substr(path.size() - 80);

    // The row of the deepest name field (the last one), found by its path column.
    const auto row = [](const std::string& text, const std::string& column) {
        const auto at = text.rfind("  " + column + " ");
        return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
    };
    const Result elided = Run({"explain", "deep.blk"});
    ASSERT_EQ(elided.status, 0) << elided.err;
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
        EXPECT_FALSE(fs::exists(Path("out.blk")));
    }
}

TEST_F(AttrBlockTool, FromJsonBuildsAHandWrittenTree) {
    Write("pipe.json", std::string(R"({"children": [{"type": "table", "name": "Pipe", "children": [
        {"type": "string", "name": "DN", "stringValue": "100"}]}]})"));
    ASSERT_EQ(Run({"from-json", "pipe.json", "-o", "pipe.blk"}).status, 0);
    const Result r = Run({"get", "pipe.blk", "Pipe", "DN"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "100\n");
}

TEST_F(AttrBlockTool, DamagedBlocksGiveNoJson) {
    const Bytes block = Save(attrblock_test::WorkedExample());
    Write("cut.blk", Bytes(block.begin(), block.begin() + 150));
    const Result r = Run({"to-json", "cut.blk"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "attrblock: cut.blk: byte 147: root.children[0].name: needed 5 bytes, 3 remain\n");
}

// ---------------------------------------------------------------- build

TEST_F(AttrBlockTool, BuildGivesTheTreeOfSimpleBuildingAttribute) {
    const std::vector<std::pair<std::u16string, std::u16string>> pairs = {
        {u"Pipe.DN", u"100"}, {u"Pipe.Flange.Type", u"PN16"}, {u"Pipe.DN", u"150"},     {u"A..x", u" spaced = "},
        {u".y", u""},         {u"single", u"skipped"},        {u"Pipe.名称", u"管线1"}, {u"P.Q", u"1"},
        {u"P.Q.R", u"2"},
    };
    std::vector<std::string> args{"build", "--flag", "-o", "built.blk"};
    std::string pairsFile;
    std::vector<std::pair<CString, CString>> expectedPairs;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const std::string line = CString(pairs[i].first).ToUtf8() + "=" + CString(pairs[i].second).ToUtf8();
        // Half on the command line, the rest from a file with CRLF endings.
        if (i < 4)
            args.push_back(line);
        else
            pairsFile += line + "\r\n\r\n";
        expectedPairs.emplace_back(CString(pairs[i].first), CString(pairs[i].second));
    }
    Write("p.pairs", pairsFile);
    args.insert(args.end(), {"--pairs", "p.pairs"});
    const Result r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;

    DataAttribute built, expected;
    ASSERT_TRUE(CAttributeBuilder::ReadAttributeFromBuffer(ReadBytes("built.blk"), built));
    ASSERT_TRUE(CAttributeBuilder::SimpleBuildingAttribute(expected, expectedPairs, true));
    ClearGuids(built);
    ClearGuids(expected);
    EXPECT_TRUE(built == expected);
}

TEST_F(AttrBlockTool, BuildSharesTablesByFirstMatchInPairOrder) {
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

// ---------------------------------------------------------------- get

TEST_F(AttrBlockTool, GetReadsOneItemThroughTheVisitor) {
    Write("pipe.blk", Save(PipelineTree()));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {{"get", "pipe.blk", "Pipe", "Material"}, 0, "Steel\n", ""},
        {{"get", "pipe.blk", "Pipe", "DN", "--type", "double"}, 0, "100\n", ""},
        {{"get", "pipe.blk", "Pipe.Flange", "Rating", "--type", "int"}, 0, "16\n", ""},
        {{"get", "pipe.blk", "Pipe.Flange", "Welded", "--type=bool"}, 0, "true\n", ""},
        {{"get", "pipe.blk", "Pipe", "DN"}, 1, "", "attrblock: pipe.blk: no string item \"DN\" in table \"Pipe\"\n"},
        {{"get", "pipe.blk", "Pipe.Nope", "DN"}, 1, "", "attrblock: pipe.blk: no table \"Pipe.Nope\"\n"},
        {{"get", "pipe.blk", "", "Slope"}, 1, "", "attrblock: pipe.blk: no string item \"Slope\" in table \"\"\n"},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// ---------------------------------------------------------------- usage and output files

TEST_F(AttrBlockTool, WrongUsageExitsTwoWithOneLine) {
    Write("pipe.blk", Save(PipelineTree()));
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"show"},
        {"show", "pipe.blk", "--bogus"},
        {"get", "pipe.blk", "Pipe", "DN", "--type", "float"},
        {"show", "missing.blk"},
        {"show", "."},
    };
    for (const auto& args : cases) {
        const Result r = Run(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "(none)" : args[0]);
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("attrblock: ", 0), 0u) << r.err;
    }
}

TEST_F(AttrBlockTool, EveryCommandHasAManualWithAnExample) {
    for (const char* command : {"show", "check", "explain", "to-json", "from-json", "build", "get"}) {
        const Result r = Run({command, "--help"});
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_NE(r.out.find("DESCRIPTION"), std::string::npos) << command;
        EXPECT_NE(r.out.find("EXAMPLE"), std::string::npos) << command;
        EXPECT_NE(r.out.find(std::string("attrblock ") + command), std::string::npos) << command;
    }
    EXPECT_NE(Run({"to-json", "--help"}).out.find("\"0x\""), std::string::npos);
}

TEST_F(AttrBlockTool, FailingRunsLeaveTheOutputFileUntouched) {
    const Bytes block = Save(attrblock_test::WorkedExample());
    Write("good.blk", block);
    Write("cut.blk", Bytes(block.begin(), block.begin() + 200));
    Write("bad.json", std::string("{\"type\": 1.5}"));
    Write("keep.out", std::string("precious"));
    const std::vector<std::vector<std::string>> failing = {
        {"from-json", "bad.json", "-o", "keep.out"},
        {"to-json", "cut.blk", "-o", "keep.out"},
        {"show", "cut.blk", "-o", "keep.out"},
        {"build", "nopairs", "-o", "keep.out"},
        {"get", "good.blk", "AB", "missing", "-o", "keep.out"},
    };
    for (const auto& args : failing) {
        EXPECT_NE(Run(args).status, 0) << args[0];
        EXPECT_EQ(Read("keep.out"), "precious") << args[0];
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"bad.json", "cut.blk", "good.blk", "keep.out"}));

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
    const Case cases[] = {
        {{"check", "--max-input", "398", "ex.blk"}, 1, "attrblock: ex.blk: input longer than 398 bytes"},
        {{"check", "--max-input", "398", "-"}, 1, "attrblock: <stdin>: input longer than 398 bytes"},
        {{"check", "--max-input", "5G", "ex.blk"}, 2, "attrblock: --max-input: "},
        {{"check", "--max-input", "399", "ex.blk"}, 0, ""},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args, Read("ex.blk"));
        EXPECT_EQ(r.status, c.status) << c.args[2];
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
        EXPECT_EQ(Lines(r.err), c.status == 0 ? 0u : 1u) << r.err;
    }
}

TEST(AttrBlockInProcess, RefusesBinaryOutputOnATerminal) {
    std::istringstream in(R"({"name": "x"})");
    std::ostringstream out, err;
    attrblock::Streams streams{in, out, err, /*outIsTerminal=*/true};
    EXPECT_EQ(attrblock::Run({"from-json", "-"}, streams), attrblock::kExitUsage);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("-o OUT"), std::string::npos) << err.str();

    std::istringstream in2(R"({"name": "x"})");
    attrblock::Streams piped{in2, out, err, /*outIsTerminal=*/false};
    EXPECT_EQ(attrblock::Run({"from-json", "-"}, piped), attrblock::kExitOk);
    EXPECT_EQ(out.str().size(), 131u + 2);
}

TEST(AttrBlockInProcess, DamagedBytesGiveAnAnswerNeverACrash) {
    // Every byte of a block with blocks, nested extensions and a string list,
    // flipped in turn; every reading command must answer with 0 or 1 and at
    // most one error line.
    DataAttribute tree = PipelineTree();
    tree.children[0].extension.subExtensions.resize(2);
    tree.children[0].extension.subExtensions[1].binBlocks = {{9, 8, 7}};
    Bytes block;
    ASSERT_TRUE(CAttributeBuilder::SaveAttributeToBuffer(block, tree));
    // One command a byte, in turn, keeps the sweep quick; every byte is hit.
    const char* const commands[] = {"explain", "show", "to-json", "check"};
    for (size_t i = 0; i < block.size(); ++i) {
        const char* command = commands[i % 4];
        std::string damaged(block.begin(), block.end());
        damaged[i] = static_cast<char>(damaged[i] ^ (i % 8 < 4 ? 0xFF : 0x80));
        std::istringstream in(damaged);
        std::ostringstream out, err;
        attrblock::Streams streams{in, out, err, false};
        const int status = attrblock::Run({command, "-"}, streams);
        ASSERT_TRUE(status == 0 || status == 1) << command << " byte " << i << ": " << err.str();
        const std::string errors = err.str();
        ASSERT_LE(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }
}

}  // namespace
