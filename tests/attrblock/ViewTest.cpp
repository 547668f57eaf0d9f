// attrblock view run as a process: the page it writes, read as text. What
// the page does in a browser is view_browser_test.py's.
#include "ToolFixture.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using namespace attrblock_test;

// Matches may overlap, because the search resumes one character after the last hit: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The data the page embeds.
nlohmann::json PageData(const std::string& page) {
    // The tag is matched to the letter, so attribute order and quoting in the written page matter
    // here.
    const std::string open = "<script type=\"application/json\" id=\"data\">";
    const size_t begin = page.find(open);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return void and cannot stand in a
    // function that returns a value.
    EXPECT_NE(begin, std::string::npos);
    // As a browser would, this stops at the first closing tag, so a name that held one unescaped
    // would cut the JSON short and the parse would throw.
    const size_t end = page.find("</script>", begin);
    return nlohmann::json::parse(page.substr(begin + open.size(), end - begin - open.size()));
}

TEST_F(AttrBlockTool, ViewWritesOnePageThatNeedsNothingElse) {
    DataAttribute tree = PipelineTree();
    // Names are untrusted: one that closes the data's script element must not.
    DataAttribute hostile;
    hostile.type = Mira3D::DATA::kItemString;
    hostile.name = CString(u"</script><script>alert(1)</script>");
    // In HTML, a comment opener inside a script element changes how later script tags are read, so
    // this can upset the page without closing anything itself.
    hostile.stringValue = CString(u"<!--");
    tree.children.push_back(hostile);
    Write("pipe.blk", Save(tree));
    const Result r = Run({"view", "pipe.blk", "-o", "pipe.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string page = Read("pipe.html");
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    // Two script elements, the data and the code, and nothing fetched.
    EXPECT_EQ(Count(page, "<script"), 2u);
    // Written raw, the hostile name would add one opening and two closing tags, making the counts
    // 3 and 4 instead of 2 and 2.
    EXPECT_EQ(Count(page, "</script"), 2u);
    // The search covers the embedded data too, so the tree itself must not contain these strings.
    for (const char* fetch : {"<link", " src=", "url(", "http:", "https:", "@import"})
        EXPECT_EQ(page.find(fetch), std::string::npos) << fetch;
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
    const auto data = PageData(page);
    ASSERT_EQ(data["views"].size(), 1u);
    const auto& view = data["views"][0];
    EXPECT_EQ(view["file"], "pipe.blk");
    EXPECT_TRUE(view["whole"].get<bool>());
    EXPECT_EQ(view["size"].get<uint64_t>(), Save(tree).size());
    EXPECT_FALSE(data.contains("diff"));
}

TEST_F(AttrBlockTool, ViewOfADamagedBlockStillWritesItsPageAndExitsOne) {
    const Bytes block = Save(PipelineTree());
    // The block has to be longer than 333 bytes, or the range would run past its end.
    Write("cut.blk", Bytes(block.begin(), block.begin() + 333));
    const Result check = Run({"check", "cut.blk"});
    ASSERT_EQ(check.status, 1);
    const Result r = Run({"view", "cut.blk", "-o", "cut.html"});
    EXPECT_EQ(r.status, 1);
    // check's line, and that the page was written all the same.
    EXPECT_EQ(r.err, check.err.substr(0, check.err.size() - 1) + " (page written)\n");
    const auto failure = PageData(Read("cut.html"))["views"][0]["failure"];
    // The page keeps the bare message; the program prefix, file name and newline are added back to
    // rebuild check's line.
    EXPECT_EQ("attrblock: cut.blk: " + failure["text"].get<std::string>() + "\n", check.err);
    // 20 is the length of "attrblock: cut.blk: " (11 + 9), so the offset must open the message.
    EXPECT_EQ(check.err.find("byte " + std::to_string(failure["offset"].get<uint64_t>()) + ": "), 20u);
}

TEST_F(AttrBlockTool, ViewComparesTwoBlocksWithDiffsLines) {
    DataAttribute a = PipelineTree(), b = PipelineTree();
    b.children[0].children[0].doubleValue = 125;
    // With the changed value above, b now differs in two ways: one number and a missing last
    // child.
    b.children.pop_back();
    Write("a.blk", Save(a));
    Write("b.blk", Save(b));
    const Result diff = Run({"diff", "a.blk", "b.blk"});
    ASSERT_EQ(diff.status, 1);
    const Result r = Run({"view", "a.blk", "b.blk", "-o", "ab.html"});
    // Unlike diff, which exits 1 here, view exits 0 when the blocks differ.
    ASSERT_EQ(r.status, 0) << r.err;
    const auto data = PageData(Read("ab.html"));
    ASSERT_EQ(data["views"].size(), 2u);
    std::string lines;
    for (const auto& line : data["diff"]) {
        lines += line["text"].get<std::string>() + "\n";
        // Every line names a node on the side(s) it concerns.
        const std::string what = line["what"];
        // A negative index means no node on that side: "added" has none in a, "removed" none in b,
        // and other kinds have both.
        EXPECT_EQ(line["a"].get<int>() >= 0, what != "added") << line;
        EXPECT_EQ(line["b"].get<int>() >= 0, what != "removed") << line;
    }
    EXPECT_EQ(lines, diff.out);
    EXPECT_EQ(data["diffStatus"], "different");
}

TEST_F(AttrBlockTool, ViewRefusesWhatItCannotShow) {
    Write("pipe.blk", Save(PipelineTree()));
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {{"view"}, "attrblock: view: FILE is required"},
        {{"view", "pipe.blk", "pipe.blk", "pipe.blk"}, "attrblock: view: "},
        // Both blocks are read twice (once for diff), which standard input cannot be.
        {{"view", "-", "pipe.blk"}, "attrblock: view A B: "},
        {{"view", "missing.blk"}, "attrblock: missing.blk: "},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 2) << c.args.size();
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
        // The input must remain the sole file after each case, so a refused run leaves no page
        // behind.
        EXPECT_EQ(Files(), std::vector<std::string>{"pipe.blk"});
    }
    const Result help = Run({"view", "--help"});
    EXPECT_NE(help.out.find("DESCRIPTION"), std::string::npos);
    EXPECT_NE(help.out.find("attrblock view old.blk new.blk"), std::string::npos);
    EXPECT_NE(Run({"--help"}).out.find("view"), std::string::npos);
}

}  // namespace
