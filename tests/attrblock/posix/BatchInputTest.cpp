// Batch inputs on POSIX: directory walks under descriptor limits and through
// folders the user may not read.
#include "ToolFixture.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>

namespace {

using namespace attrblock_test;

// The tool run in dir with its output and errors caught, after setUp has run
// in the child (a limit lowered, say).
Result RunLimited(const fs::path& dir, const std::vector<std::string>& args, const std::function<bool()>& setUp) {
    const fs::path out = dir / ".out", err = dir / ".err";
    const int status = RunProcessPrepared(ToolPath(), args, dir, "/dev/null", out, err, setUp);
    const auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    Result r{status, read(out), read(err)};
    fs::remove(out), fs::remove(err);
    return r;
}

bool LowerDescriptorLimit(rlim_t n) {
    const rlimit limit{n, n};
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// As root, permissions deny nothing: the run becomes nobody.
bool BecomeUnprivileged() { return ::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0); }

// Whether the unprivileged user can start the tool at all: not when the build
// lies below a folder closed to others (root's home, say).
bool UnprivilegedCanRun(const fs::path& dir) {
    return ::geteuid() != 0 || RunLimited(dir, {"--version"}, BecomeUnprivileged).status == 0;
}
#define SKIP_UNLESS_UNPRIVILEGED_CAN_RUN()                                                                    \
    if (!UnprivilegedCanRun(dir()))                                                                           \
    GTEST_SKIP() << "user nobody cannot start " << ToolPath() << " (a folder above it is closed to others); " \
                 << "run the tests from a build that others may enter"

// No process may start another: as nobody, under a process limit of 1. The
// leak checker of a sanitizer build needs a thread at exit, so it is off.
bool OneProcess() {
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string asan = (options && *options ? std::string(options) + ":" : std::string()) + "detect_leaks=0";
    const rlimit limit{1, 1};
    return ::setenv("ASAN_OPTIONS", asan.c_str(), 1) == 0 && BecomeUnprivileged() &&
           ::setrlimit(RLIMIT_NPROC, &limit) == 0;
}

// A chain of folders deeper than the descriptors the process may hold is
// walked whole.
TEST_F(AttrBlockTool, WalkHoldsOneFolderOpenAtATime) {
    const Bytes block = Save(attrblock_test::WorkedExample());
    std::string chain = "deep";
    for (int depth = 0; depth < 41; ++depth) {
        fs::create_directories(Path(chain));
        Write(chain + "/b.blk", block);
        chain += "/d";
    }
    for (const char* jobs : {"1", "4"}) {
        const Result r =
            RunLimited(dir(), {"check", "-j", jobs, "-r", "deep"}, [] { return LowerDescriptorLimit(24); });
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Lines(r.out), 41u) << jobs;
        EXPECT_EQ(r.err, "attrblock: 41 ok, 0 damaged\n") << jobs;
    }
}

// A folder or file the user may not read is one line and counted; the rest
// of the walk is still done.
TEST_F(AttrBlockTool, WalkReportsWhatItCannotRead) {
    const Bytes block = Save(attrblock_test::WorkedExample());
    for (int i = 0; i < 20; ++i) {
        fs::create_directories(Path("c/f" + std::to_string(i)));
        Write("c/f" + std::to_string(i) + "/b.blk", block);
    }
    Write("c/secret.blk", block);
    ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
    SKIP_UNLESS_UNPRIVILEGED_CAN_RUN();
    ASSERT_EQ(::chmod(Path("c/f7").c_str(), 0), 0);
    ASSERT_EQ(::chmod(Path("c/secret.blk").c_str(), 0), 0);
    ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
    const Result r = RunLimited(dir(), {"check", "-r", "c"}, BecomeUnprivileged);
    ::chmod(Path("c/f7").c_str(), 0755);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(Lines(r.out), 19u) << r.out;
    EXPECT_NE(r.err.find("attrblock: c/f7: cannot open: Permission denied\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("attrblock: c/secret.blk: cannot open: Permission denied\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("attrblock: 19 ok, 0 damaged, 2 unreadable\n"), std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.err), 3u) << r.err;
}

// Under a process limit no thread can be made: the run goes on in the one
// it has, says so once, and its results are whole.
TEST_F(AttrBlockTool, ThreadsThatCannotBeMadeAreDoneWithout) {
    const Bytes block = Save(attrblock_test::WorkedExample());
    for (const char* name : {"a.blk", "b.blk", "c.blk"}) Write(name, block);
    fs::create_directories(Path("out"));
    ASSERT_EQ(::chmod(Path("out").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
    SKIP_UNLESS_UNPRIVILEGED_CAN_RUN();
    Write("lines", Run({"to-json", "a.blk", "b.blk", "c.blk"}).out);
    struct Case {
        std::vector<std::string> args;
        const char* warning;
        size_t outLines;
    };
    const Case cases[] = {
        {{"check", "-j", "8", "a.blk", "b.blk", "c.blk"}, "attrblock: warning: 7 of 8 threads could not be made (", 3},
        {{"from-json", "--jsonl", "lines", "-j", "4", "-o", "out"},
         "attrblock: warning: 3 of 4 threads could not be made (",
         0},
    };
    for (const auto& c : cases) {
        const Result r = RunLimited(dir(), c.args, OneProcess);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Lines(r.out), c.outLines);
        EXPECT_EQ(r.err.rfind(c.warning, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("); running on 1\nattrblock: 3 ok, 0 damaged\n"), std::string::npos) << r.err;
        EXPECT_EQ(Lines(r.err), 2u) << r.err;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("out")), fs::directory_iterator()), 3);
}

// A JSON input that is not a regular file is read once, whichever reader
// its text needs: a pipe, a FIFO and /dev/stdin give what the file gives.
TEST_F(AttrBlockTool, FromJsonReadsAStreamOnce) {
    const char* texts[] = {R"({"name": "A"})", R"({"name": "\u00e9", "type": "table"})", R"({"name": )"};
    for (const char* text : texts) {
        Write("ex.json", std::string(text));
        const Result expected = Run({"from-json", "ex.json"});
        fs::remove(Path("fifo"));
        ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
        for (const char* line : {R"("$0" from-json <(cat ex.json))", R"(cat ex.json | "$0" from-json /dev/stdin)",
                                 R"(cat ex.json > fifo & "$0" from-json fifo)"}) {
            const fs::path io = dir() / ".io";
            fs::create_directories(io);
            const int status = RunProcess("/bin/bash", {"-c", std::string(line) + " 2>&1", ToolPath()}, dir(),
                                          "/dev/null", io / "out", io / "err", kNoFileSizeLimit);
            std::ifstream in(io / "out", std::ios::binary);
            const std::string out(std::istreambuf_iterator<char>(in), {});
            fs::remove_all(io);
            EXPECT_EQ(status, expected.status) << line << "\n" << out;
            if (expected.status == 0) {
                EXPECT_EQ(out, expected.out) << line;
            }
        }
    }
}

// Without -j, a thread for each processor the process may use, not each the
// machine has: seen through the warning when none can be made.
TEST_F(AttrBlockTool, DefaultJobsFollowTheAffinity) {
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "one processor only";
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, picked = 0; picked < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &two), ++picked;
    Write("a.blk", Save(attrblock_test::WorkedExample()));
    Write("b.blk", Save(attrblock_test::WorkedExample()));
    ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
    SKIP_UNLESS_UNPRIVILEGED_CAN_RUN();
    const Result r = RunLimited(dir(), {"check", "a.blk", "b.blk"},
                                [&] { return ::sched_setaffinity(0, sizeof two, &two) == 0 && OneProcess(); });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("attrblock: warning: 1 of 2 threads could not be made", 0), 0u) << r.err;
}

// A file name that is not UTF-8 goes into a JSON line as its bytes and comes
// back from it as the same bytes.
TEST_F(AttrBlockTool, FileNamesOfAnyBytesSurviveJsonLines) {
    const std::string odd = "c/\xff\xfe-\xe7\xae.blk";
    fs::create_directories(Path("c"));
    Write(odd, Save(attrblock_test::WorkedExample()));
    Write("c/plain.blk", Save(attrblock_test::WorkedExample()));
    const Result lines = Run({"to-json", "-r", "c"});
    ASSERT_EQ(lines.status, 0) << lines.err;
    EXPECT_NE(lines.out.find(R"({"file":{"bytes":"632ffffe2de7ae2e626c6b"},"tree":)"), std::string::npos) << lines.out;
    EXPECT_NE(lines.out.find(R"({"file":"c/plain.blk","tree":)"), std::string::npos) << lines.out;
    for (const char* jobs : {"1", "2"}) {
        fs::remove_all(Path("out"));
        const Result back = Run({"from-json", "--jsonl", "-", "-j", jobs, "-o", "out"}, lines.out);
        ASSERT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(Read("out/00000001-plain.blk"), Read("c/plain.blk"));
        EXPECT_EQ(Read("out/00000002-\xff\xfe-\xe7\xae.blk"), Read(odd));
    }
    const Result wrong = Run({"from-json", "--jsonl", "-", "-o", "out"}, R"({"file":{"bytes":"6"},"tree":{}})"
                                                                         "\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find(R"(<stdin>: line 1: JSON /file: expected a string or {"bytes": hex})"), std::string::npos)
        << wrong.err;
}

// Files may grow to 4 KiB; past that a write fails (EFBIG), as on a full disk.
bool SmallDisk() {
    const rlimit limit{4096, 4096};
    return std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// A write that fails stops the run at once: one line naming the output and
// the reason, exit 2, no block counted as damaged and no summary.
TEST_F(AttrBlockTool, AFailedWriteStopsTheRun) {
    DataAttribute wide;
    wide.children.resize(300);
    const Bytes block = Save(wide);
    ASSERT_GT(block.size(), 4096u);
    Write("wide.blk", block);
    std::vector<std::string> many = {"to-json", "-j", "3"};
    many.insert(many.end(), 30, "wide.blk");
    Write("lines", Run(many).out);
    Write("damaged.blk", Bytes(10, 0));
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {{"from-json", "--jsonl", "lines", "-j", "1", "-o", "out"},
         "attrblock: out/00000001-wide.blk: cannot write: File too large\n"},
        {{"from-json", "--jsonl", "lines", "-j", "4", "-o", "out"},
         "attrblock: out/00000001-wide.blk: cannot write: File too large\n"},
        {many, "attrblock: <stdout>: cannot write: File too large\n"},
        {{"to-json", "damaged.blk", "wide.blk", "wide.blk", "-o", "all.jsonl"}, "attrblock: damaged.blk: "},
    };
    for (const auto& c : cases) {
        fs::remove_all(Path("out"));
        const Result r = RunLimited(dir(), c.args, SmallDisk);
        EXPECT_EQ(r.status, 2) << c.args[0] << "\n" << r.err;
        EXPECT_EQ(r.err.find("damaged,"), std::string::npos) << r.err;
        if (c.args.back() == "all.jsonl") {
            // The damaged block's line first, then the write's.
            EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
            EXPECT_NE(r.err.find("\nattrblock: all.jsonl: cannot write: File too large\n"), std::string::npos) << r.err;
            EXPECT_EQ(Lines(r.err), 2u) << r.err;
            EXPECT_FALSE(fs::exists(Path("all.jsonl")));
        } else {
            EXPECT_EQ(r.err, c.error);
        }
    }
}

}  // namespace
