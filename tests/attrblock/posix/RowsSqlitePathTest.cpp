// rows --sqlite and the files a POSIX system has: FIFOs, devices, signals
// and runs side by side.
#include "StartTool.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <thread>

namespace {

using namespace attrblock_test;

// The names in dir that end in ".partial", once there are count of them.
std::vector<std::string> Partials(const fs::path& dir, size_t count) {
    for (;;) {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".partial") found.push_back(e.path().filename().string());
        if (found.size() >= count) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A FIFO or a device named as DB is refused as it is, never replaced.
TEST_F(AttrBlockTool, RowsIntoAnSqliteDatabaseOnlyInARegularFile) {
    WriteRowsSamples();
    ASSERT_EQ(::mkfifo(Path("fifo.db").c_str(), 0600), 0);
    std::vector<std::string> names{"fifo.db"};
    // The null device, made here where the system lets us.
    if (::mknod(Path("null.db").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) names.push_back("null.db");
    for (const auto& name : names) {
        const Result r = Run({"rows", "--sqlite", name, "pipe.blk"});
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_EQ(r.err,
                  "attrblock: " + name + ": not a regular file; a database goes into a regular file or a new name\n");
        struct stat st {};
        ASSERT_EQ(::lstat(Path(name).c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode)) << name;
    }
    EXPECT_EQ(Files().size(), 2 + names.size());
}

// A signal that ends the run takes the temporary database with it; DB stays
// as it was.
TEST_F(AttrBlockTool, RowsIntoAnSqliteDatabaseEndedBySignal) {
    WriteRowsSamples();
    ASSERT_EQ(Run({"rows", "--sqlite", "items.db", "cut.blk"}).status, 1);
    const std::string before = Read("items.db");
    // A FIFO that nobody writes holds the run before its first block.
    ASSERT_EQ(::mkfifo(Path("held").c_str(), 0600), 0);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const pid_t pid = StartTool(dir(), {"rows", "--sqlite", "items.db", "held"});
        Partials(dir(), 1);
        ASSERT_EQ(::kill(pid, signal), 0);
        EXPECT_EQ(WaitTool(pid), 128 + signal);
        EXPECT_EQ(Files(), (std::vector<std::string>{"cut.blk", "held", "items.db", "pipe.blk"})) << signal;
        EXPECT_TRUE(Read("items.db") == before) << signal;
    }
}

// Two runs at once build apart and each puts its own database in place.
TEST_F(AttrBlockTool, RowsIntoOneSqliteDatabaseFromTwoRuns) {
    WriteRowsSamples();
    ASSERT_EQ(::mkfifo(Path("held").c_str(), 0600), 0);
    const pid_t first = StartTool(dir(), {"rows", "--sqlite", "items.db", "held"});
    Partials(dir(), 1);
    const Result second = Run({"rows", "--sqlite", "items.db", "pipe.blk"});
    EXPECT_EQ(second.status, 0) << second.err;
    const std::string mine = Read("items.db");
    {
        // The held run's block comes now: the cut one.
        std::ofstream(dir() / "held", std::ios::binary) << Read("cut.blk");
    }
    EXPECT_EQ(WaitTool(first), 1);
    EXPECT_EQ(Files(), (std::vector<std::string>{"cut.blk", "held", "items.db", "pipe.blk"}));
    EXPECT_TRUE(Read("items.db") != mine);
    const Result check = Run({"rows", "--sqlite", "check.db", "pipe.blk"});
    ASSERT_EQ(check.status, 0);
    EXPECT_TRUE(Read("check.db") == mine);
}

}  // namespace
