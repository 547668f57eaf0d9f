// The tools' input-file layer on POSIX file types: what is refused, and
// when, with and without asking for a regular file only.
#include "ToolFixture.h"

#include <attrtools/FileInput.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <optional>
#include <vector>

namespace {

using attrblock_test::AttrBlockTool;
using attrtools::InputFault;

struct InputOutcome {
    std::optional<InputFault> fault;  // none: read whole
    std::string step;
    size_t bytes = 0;
};

InputOutcome ReadWholeInput(const std::string& path, const attrtools::InputOptions& options) {
    try {
        attrtools::InputFile file(path, options);
        return {std::nullopt, "", attrtools::ReadRest(file).size()};
    } catch (const attrtools::InputError& e) {
        return {e.fault, e.step};
    }
}

TEST_F(AttrBlockTool, InputFilesRefuseWhatTheyMay) {
    Write("ten", std::string(10, 'x'));
    // A FIFO with no writer: opening it would wait, so a regular-only read
    // must refuse it before it opens.
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        attrtools::InputOptions options;
        std::optional<InputFault> fault;
        const char* step;
        size_t bytes;
    };
    const Case cases[] = {
        {Path("ten"), {10, false}, std::nullopt, "", 10},
        {Path("ten"), {10, true}, std::nullopt, "", 10},
        {Path("ten"), {9, false}, InputFault::kTooLong, "cannot read", 0},
        {Path("ten"), {9, true}, InputFault::kTooLong, "cannot read", 0},
        {Path("missing"), {10, false}, InputFault::kSystem, "cannot open", 0},
        {Path("missing"), {10, true}, InputFault::kSystem, "cannot open", 0},
        {Path(""), {10, false}, InputFault::kDirectory, "cannot read", 0},
        {Path(""), {10, true}, InputFault::kDirectory, "cannot read", 0},
        {Path("fifo"), {10, true}, InputFault::kPipe, "cannot read", 0},
        {"/dev/null", {10, true}, InputFault::kDevice, "cannot read", 0},
        {"/dev/null", {10, false}, std::nullopt, "", 0},
        // Endless: stopped at the limit, not when memory runs out.
        {"/dev/zero", {1 << 20, false}, InputFault::kTooLong, "cannot read", 0},
    };
    for (const Case& c : cases) {
        const InputOutcome got = ReadWholeInput(c.path, c.options);
        const std::string at =
            c.path + " limit " + std::to_string(c.options.limit) + (c.options.regularOnly ? " regular only" : "");
        EXPECT_EQ(got.fault, c.fault) << at;
        EXPECT_EQ(got.step, c.step) << at;
        EXPECT_EQ(got.bytes, c.bytes) << at;
    }
}

// Another pass over an open file from its first byte, its limit counted
// afresh; a pipe cannot be read again, and says so.
TEST_F(AttrBlockTool, InputFilesRewindToTheirStart) {
    Write("ten", "0123456789");
    attrtools::InputFile file(Path("ten"), {10, true});
    char piece[4];
    ASSERT_EQ(file.Read(piece, sizeof piece), 4u);
    file.Rewind();
    EXPECT_EQ(attrtools::ReadRest(file),
              std::vector<unsigned char>(std::begin("0123456789"), std::end("0123456789") - 1));
    file.Rewind();
    EXPECT_EQ(attrtools::ReadRest(file).size(), 10u);

    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    const int writer = ::open(Path("fifo").c_str(), O_RDWR | O_NONBLOCK);  // so that opening it does not wait
    ASSERT_GE(writer, 0);
    attrtools::InputFile pipe(Path("fifo"), {10, false});
    try {
        pipe.Rewind();
        ADD_FAILURE() << "a FIFO rewound";
    } catch (const attrtools::InputError& e) {
        EXPECT_EQ(e.fault, InputFault::kSystem);
        EXPECT_STREQ(e.step, "cannot read");
    }
    ::close(writer);
}

}  // namespace
