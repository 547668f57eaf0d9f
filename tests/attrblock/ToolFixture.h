#pragma once

// attrblock run as a process, as a user runs it: the fixture of the suites.

#include "TreeSamples.h"

#include <Mira3DAppAttribute/CAttributeBuilder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace attrblock_test {

namespace fs = std::filesystem;
using Mira3DAppAttribute::CAttributeBuilder;
using Bytes = std::vector<unsigned char>;

struct Result {
    int status;
    std::string out;
    std::string err;
};

inline std::string ToolPath() {
    const char* env = std::getenv("ATTRBLOCK");
    return env && *env ? env : ATTRBLOCK_PATH;
}

inline Bytes Save(const DataAttribute& tree) {
    Bytes block;
    EXPECT_TRUE(CAttributeBuilder::SaveAttributeToBuffer(block, tree));
    return block;
}

// Whether narrow text read without a code page goes through the locale's
// iconv code set, whole or not at all, and GB18030 (54936) is there: Linux;
// Wine has no 54936.
extern const bool kLocaleCodeSets;
// The platform's part: sets (null: removes) a variable of the environment
// that the tools run in from now on.
void SetToolEnvironment(const char* name, const char* value);

inline constexpr uint64_t kNoFileSizeLimit = std::numeric_limits<uint64_t>::max();

// The platform's part (posix/, win32/). A new empty directory for one test:
fs::path MakeTestDirectory();
// Runs tool with args in the folder cwd, standard input from the file in,
// output and errors to the files out and err; files it writes may grow to
// fileSizeLimit bytes (where the platform can limit them). The exit status,
// or 128 + the signal that ended it.
int RunProcess(const std::string& tool, const std::vector<std::string>& args, const fs::path& cwd, const fs::path& in,
               const fs::path& out, const fs::path& err, uint64_t fileSizeLimit);
// POSIX only: the same, with setUp run in the child before the tool starts
// (a limit lowered, say); false from it ends the child with 126.
int RunProcessPrepared(const std::string& tool, const std::vector<std::string>& args, const fs::path& cwd,
                       const fs::path& in, const fs::path& out, const fs::path& err,
                       const std::function<bool()>& setUp);
// POSIX only: RunProcessPrepared's start without its wait; the child's pid.
int StartProcessPrepared(const std::string& tool, const std::vector<std::string>& args, const fs::path& cwd,
                         const fs::path& in, const fs::path& out, const fs::path& err,
                         const std::function<bool()>& setUp);

// A pipeline object's tree as another module would build it.
inline DataAttribute PipelineTree() {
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

class AttrBlockTool : public ::testing::Test {
protected:
    void SetUp() override { dir_ = MakeTestDirectory(); }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    void Write(const std::string& name, const std::string& data) const {
        std::ofstream(dir_ / name, std::ios::binary) << data;
    }
    void Write(const std::string& name, const Bytes& data) const { Write(name, std::string(data.begin(), data.end())); }
    std::string Read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    Bytes ReadBytes(const std::string& name) const {
        const std::string s = Read(name);
        return Bytes(s.begin(), s.end());
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs the tool with stdin from input, in the test's directory; files it
    // writes may grow to fileSizeLimit bytes.
    Result Run(const std::vector<std::string>& args, const std::string& input = "",
               uint64_t fileSizeLimit = kNoFileSizeLimit) const {
        const fs::path io = dir_ / ".io";
        fs::create_directories(io);
        { std::ofstream(io / "in", std::ios::binary) << input; }
        const int status = RunProcess(ToolPath(), args, dir_, io / "in", io / "out", io / "err", fileSizeLimit);
        Result r{status, ReadIo("out"), ReadIo("err")};
        fs::remove_all(io);
        return r;
    }

    static size_t Lines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

    const fs::path& dir() const { return dir_; }

    // pipe.blk: the pipeline tree with values that break a field of each rows
    // format (a tab, a newline, a comma, a quote, a backslash, a lone
    // surrogate); cut.blk: a damaged block.
    void WriteRowsSamples() {
        DataAttribute tree = PipelineTree();
        DataAttribute tricky;
        tricky.type = Mira3D::DATA::kItemString;
        tricky.name = CString(u"Note");
        tricky.stringValue = CString(u"a\tb\nc,\"d\\");
        tree.children[0].children.push_back(tricky);
        DataAttribute lone = tricky;
        lone.name = CString(u"Lone");
        lone.stringValue = CString(std::u16string(1, char16_t{0xD800}) + u"x");
        tree.children.push_back(lone);
        Write("pipe.blk", Save(tree));
        Write("cut.blk", Bytes(10, 0));
    }

private:
    std::string ReadIo(const std::string& name) const {
        std::ifstream in(dir_ / ".io" / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
};

}  // namespace attrblock_test
