// attrblock's output and input on POSIX file types: symbolic links, FIFOs,
// descriptor links, devices, a run killed midway, endless inputs.
#include "FailsAndKeeps.h"
#include "ToolFixture.h"

#include "FileLayer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace {

using namespace attrblock_test;

TEST_F(AttrBlockTool, OutputReplacesOnlyRegularFiles) {
    const Bytes block = Save(attrblock_test::WorkedExample());
    const std::string blockText(block.begin(), block.end());
    Write("ex.json", std::string(R"({"children": [{"type": "table", "name": "AB"}]})"));
    const Bytes fromJson = [&] {
        Run({"from-json", "ex.json", "-o", "expected.blk"});
        return ReadBytes("expected.blk");
    }();
    ASSERT_FALSE(fromJson.empty());

    // A symlink keeps leading to its target, whose content and mode are replaced.
    Write("target.blk", std::string("old"));
    ASSERT_EQ(::chmod(Path("target.blk").c_str(), 0640), 0);
    fs::create_symlink("target.blk", Path("link.blk"));
    Result r = Run({"from-json", "ex.json", "-o", "link.blk"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(Path("link.blk")));
    EXPECT_EQ(ReadBytes("target.blk"), fromJson);
    struct stat st {};
    ASSERT_EQ(::stat(Path("target.blk").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A new file takes the mode the process's umask leaves, one or many.
    const mode_t mask = ::umask(027);
    r = Run({"from-json", "ex.json", "-o", "new.blk"});
    Write("lines.jsonl", std::string(R"({"name": "a"})"
                                     "\n"
                                     R"({"name": "b"})"
                                     "\n"));
    const Result lines = Run({"from-json", "--jsonl", "lines.jsonl", "-j", "2", "-o", "new"});
    ::umask(mask);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(lines.status, 0) << lines.err;
    for (const char* made : {"new.blk", "new/00000001.blk", "new/00000002.blk"}) {
        ASSERT_EQ(::stat(Path(made).c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_mode & 07777, 0640u) << made;
    }

    // A FIFO is written into, not replaced.
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    const int reader = ::open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    r = Run({"from-json", "ex.json", "-o", "fifo"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string piped(fromJson.size() + 1, '\0');
    const ssize_t n = ::read(reader, piped.data(), piped.size());
    ::close(reader);
    EXPECT_EQ(piped.substr(0, static_cast<size_t>(std::max<ssize_t>(n, 0))),
              std::string(fromJson.begin(), fromJson.end()));
    EXPECT_TRUE(fs::is_fifo(Path("fifo")));

    // A link to an open descriptor, as /dev/stdout is, writes to that descriptor.
    fs::create_symlink("/proc/self/fd/1", Path("stdout"));
    Write("ex.blk", block);
    const std::string outline = Run({"show", "ex.blk"}).out;
    r = Run({"show", "ex.blk", "-o", "stdout"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, outline);
    EXPECT_TRUE(fs::is_symlink(Path("stdout")));

    // The same with standard output a pipe, as in "attrblock ... -o /dev/stdout | less".
    FILE* pipe = ::popen(("cd '" + Path("") + "' && '" + ToolPath() + "' show ex.blk -o stdout").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string fromPipe;
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) fromPipe.append(chunk, got);
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(fromPipe, outline);
    EXPECT_TRUE(fs::is_symlink(Path("stdout")));
}

// The blocks of a stream are entries of their folder: what stands at one of
// their names is never followed nor written into, and a replaced file loses
// set-user and set-group ID.
TEST_F(AttrBlockTool, JsonLinesWriteOnlyRegularFilesOfTheirFolder) {
    Write("outside.blk", std::string("precious"));
    ASSERT_EQ(::chmod(Path("outside.blk").c_str(), 04755), 0);
    fs::create_directories(Path("out"));
    fs::create_symlink("../outside.blk", Path("out/00000001.blk"));
    ASSERT_EQ(::mkfifo(Path("out/00000002.blk").c_str(), 0600), 0);
    Write("out/00000003.blk", std::string("old"));
    ASSERT_EQ(::chmod(Path("out/00000003.blk").c_str(), 06750), 0);
    const std::string line = "{\"name\": \"a\"}\n";
    struct Case {
        const char* name;
        const char* refusal;
    };
    const Case cases[] = {
        {"00000001.blk", "attrblock: out/00000001.blk: cannot write: a symbolic link stands at the name\n"},
        {"00000002.blk", "attrblock: out/00000002.blk: cannot write: a FIFO stands at the name\n"},
    };
    for (const auto& c : cases) {
        const Result r = Run({"from-json", "--jsonl", "-", "-o", "out", "-j", "1"}, line + line + line);
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
        EXPECT_EQ(Read("outside.blk"), "precious");
        fs::remove(Path(std::string("out/") + c.name));
    }
    EXPECT_EQ(Run({"from-json", "--jsonl", "-", "-o", "out"}, line + line + line).status, 0);
    struct stat st {};
    ASSERT_EQ(::stat(Path("outside.blk").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 04755u);
    ASSERT_EQ(::lstat(Path("out/00000003.blk").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_NE(Read("out/00000003.blk"), "old");
}

// A temporary name beside an output fits the folder however long the
// output's own name is.
TEST_F(AttrBlockTool, OutputsWithTheLongestNamesAreReplaced) {
    Write("ex.json", std::string(R"({"name": "a"})"));
    const std::string name = std::string(251, 'n') + ".blk";
    for (const char* content : {"", "old"}) {
        if (*content) Write(name, std::string(content));
        const Result r = Run({"from-json", "ex.json", "-o", name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Read(name).size(), Run({"from-json", "ex.json"}).out.size());
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"ex.json", name}));
}

TEST_F(AttrBlockTool, OutputWritesThroughDevices) {
    // Private nodes of the null and full devices, so that a fault replaces
    // nothing outside the test's directory.
    if (::mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        ::mknod(Path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make device nodes here";
    Write("ex.blk", Save(attrblock_test::WorkedExample()));
    Result r = Run({"show", "ex.blk", "-o", "null"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_character_file(Path("null")));

    r = Run({"to-json", "ex.blk", "-o", "full"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "attrblock: full: cannot write: No space left on device\n");
    EXPECT_TRUE(fs::is_character_file(Path("full")));
    EXPECT_EQ(Files(), (std::vector<std::string>{"ex.blk", "full", "null"}));

    // A write that fails midway through a batch ends it, on whichever thread
    // took the result: the rest is not written, nothing waits for it.
    DataAttribute wide;
    wide.children.resize(200);
    Write("wide.blk", Save(wide));
    std::vector<std::string> batch = {"to-json", "-o", "full", "-j", ""};
    batch.insert(batch.end(), 40, "wide.blk");
    for (const char* jobs : {"1", "4"}) {
        batch[4] = jobs;
        r = Run(batch);
        EXPECT_EQ(r.status, 2) << jobs;
        EXPECT_EQ(r.err, "attrblock: full: cannot write: No space left on device\n") << jobs;
    }
}

TEST_F(AttrBlockTool, AKilledRunLeavesNoTemporaryFile) {
    DataAttribute tree;
    tree.children.resize(200);
    Write("t.blk", Save(tree));
    Write("keep.json", std::string("precious"));
    // The file size limit kills the run (SIGXFSZ) in the middle of its output.
    Result r;
    EXPECT_TRUE(testutil::FailsAndKeeps(
        [&] {
            r = Run({"to-json", "t.blk", "-o", "keep.json"}, "", 4096);
            return r.status == 0;
        },
        testutil::Observed{[&] { return Read("keep.json"); }}, testutil::Observed{[&] { return Files(); }}));
    EXPECT_EQ(r.status, 128 + SIGXFSZ) << r.err;
    EXPECT_EQ(Files(), (std::vector<std::string>{"keep.json", "t.blk"}));
}

// A signal that ends the run removes the temporary files kept track of at
// that moment, and only those; a signal the run was started ignoring stays
// ignored.
TEST_F(AttrBlockTool, EndingSignalsRemoveTemporaryFiles) {
    struct Case {
        int signal;
        bool ignored;  // before the run began
        bool kept;     // tracking ended before the signal
        bool removed;
    };
    const Case cases[] = {
        {SIGINT, false, false, true},  {SIGTERM, false, false, true}, {SIGHUP, false, false, true},
        {SIGTERM, false, true, false}, {SIGHUP, true, false, false},
    };
    for (const auto& c : cases) {
        Write("temp", std::string("partial"));
        Write("other", std::string("other"));
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (c.ignored) std::signal(c.signal, SIG_IGN);
            std::optional<attrblock::RemovedOnSignal> temp(std::in_place, dir() / "temp");
            if (c.kept) temp.reset();
            ::raise(c.signal);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_EQ(WIFEXITED(status), c.ignored) << c.signal;
        EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, c.ignored ? 0 : c.signal);
        EXPECT_EQ(fs::exists(Path("temp")), !c.removed) << c.signal;
        EXPECT_EQ(Read("other"), "other");
    }
}

TEST_F(AttrBlockTool, EndlessInputsAreCutAtTheLimit) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {{"check", "/dev/zero", "--max-input", "64K"}, "attrblock: /dev/zero: input longer than 65536 bytes"},
        {{"--max-input=1M", "to-json", "/dev/zero"}, "attrblock: /dev/zero: input longer than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 1) << c.args[2];
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
    }
}

}  // namespace
