// attrblock's output and input on Windows: devices, pipes, replacing a file,
// file names beyond the ANSI code page, the system's error texts.
#include "ToolFixture.h"

#include <windows.h>

#include <thread>

namespace {

using namespace attrblock_test;

// Copies byte for byte, NULs included, so a block can be passed as standard input.
std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST_F(AttrBlockTool, OutputWritesThroughCharacterDevices) {
    Write("ex.blk", Save(WorkedExample()));
    Write("ex.json", std::string(R"({"name": "x"})"));
    // Device names ignore case on Windows, so both spellings must reach the device, for text
    // output and for blocks.
    for (const char* device : {"NUL", "nul"}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"show", "ex.blk", "-o", device}, {"from-json", "ex.json", "-o", device}}) {
            const Result r = Run(args);
            EXPECT_EQ(r.status, 0) << args[0] << " -o " << device << ": " << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
    // Nothing made beside it: no temporary file, no file of that name.
    EXPECT_EQ(Files(), (std::vector<std::string>{"ex.blk", "ex.json"}));
}

TEST_F(AttrBlockTool, OutputReplacesAnExistingFile) {
    Write("ex.blk", Save(WorkedExample()));
    Write("out.txt", std::string(100000, 'x'));
    const std::string outline = Run({"show", "ex.blk"}).out;
    ASSERT_FALSE(outline.empty());
    // Shorter than the old content: nothing of that is left at the end.
    const Result r = Run({"show", "ex.blk", "-o", "out.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read("out.txt"), outline);
    // This time the file being replaced is one the tool wrote itself.
    const Result again = Run({"to-json", "ex.blk", "-o", "out.txt"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Read("out.txt"), Run({"to-json", "ex.blk"}).out);
    EXPECT_EQ(Files(), (std::vector<std::string>{"ex.blk", "out.txt"}));
}

// The test is the pipe's server and the tool its client. Run returns only when the tool has ended,
// so it goes on a second thread while this one reads.
TEST_F(AttrBlockTool, OutputWritesIntoAPipe) {
    Write("ex.json", std::string(R"({"children": [{"type": "table", "name": "AB"}]})"));
    const std::string expected = Run({"from-json", "ex.json"}).out;
    ASSERT_FALSE(expected.empty());
    // The process id keeps test processes running side by side from sharing a pipe.
    const std::wstring name = L"\\\\.\\pipe\\attrblock-test-" + std::to_wstring(GetCurrentProcessId());
    // Created before the thread starts, so the name exists when the tool opens it. Inbound means
    // that data flows from client to server only.
    const HANDLE pipe =
        CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 1 << 16, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    Result r{};
    std::thread writer([&] { r = Run({"from-json", "ex.json", "-o", fs::path(name).string()}); });
    std::string piped;
    // If the tool connects before this call, ConnectNamedPipe returns zero with
    // ERROR_PIPE_CONNECTED, although the connection is good.
    if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
        char chunk[4096];
        // A read may return any part of the output, so the pieces are joined. The loop ends when
        // ReadFile fails because the tool has closed its end.
        for (DWORD n = 0; ReadFile(pipe, chunk, sizeof chunk, &n, nullptr) && n > 0;) piped.append(chunk, n);
    }
    // r is written by the thread, so it may be read only after the join.
    writer.join();
    CloseHandle(pipe);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(piped, expected);
    EXPECT_EQ(Files(), (std::vector<std::string>{"ex.json"}));
}

TEST_F(AttrBlockTool, FileNamesBeyondTheAnsiCodePage) {
    // Arguments reach the tool as UTF-8 from the wide command line; the ANSI
    // code page of these tests holds no Chinese.
    const fs::path block = dir() / fs::path(u8"管线.blk");
    {
        const Bytes bytes = Save(WorkedExample());
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before the tool runs.
        std::ofstream(block, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const Result check = Run({"check", "管线.blk"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, "管线.blk: ok: 3 nodes, 1 tables, 1 items, depth 3, 399 bytes\n");

    const Result toJson = Run({"to-json", "管线.blk", "-o", "输出.json"});
    EXPECT_EQ(toJson.status, 0) << toJson.err;
    // The expected text comes from a run fed through standard input, where no file name plays a
    // part.
    std::ifstream in(dir() / fs::path(u8"输出.json"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              Run({"to-json", "-"}, Text(Save(WorkedExample()))).out);

    const Result missing = Run({"show", "缺.blk"});
    EXPECT_EQ(missing.status, 2);
    // Compares just the start, as the system's own error text follows.
    EXPECT_EQ(missing.err.rfind("attrblock: 缺.blk: cannot open: ", 0), 0u) << missing.err;
}

// The names in a list, a folder walked with -r and a stream of JSON lines,
// each of them Chinese too: every file the tool opens is opened by its
// UTF-8 name, none through the ANSI code page.
TEST_F(AttrBlockTool, NamedInputsBeyondTheAnsiCodePage) {
    const auto writeNamed = [&](const char8_t* name, const std::string& data) {
        std::ofstream(dir() / fs::path(name), std::ios::binary) << data;
    };
    fs::create_directory(dir() / fs::path(u8"目录"));
    const std::string block = Text(Save(WorkedExample()));
    writeNamed(u8"目录/图.blk", block);
    writeNamed(u8"目录/管线.blk", block);
    // One line ends in CRLF and one in LF; a carriage return left on the first name would make it
    // a file that does not exist.
    writeNamed(u8"列表.txt", "目录/图.blk\r\n目录/管线.blk\n");
    writeNamed(u8"流.jsonl", R"({"file": "图.blk", "tree": {"name": "x"}})"
                             "\n"
                             R"({"file": "管线.blk", "tree": {"name": "y"}})"
                             "\n");
    const std::string ok = ": ok: 3 nodes, 1 tables, 1 items, depth 3, 399 bytes\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // List and folder walk expect the same order: 图 (U+56FE) sorts before 管 (U+7BA1).
    const Case cases[] = {
        {{"check", "--files-from", "列表.txt"}, "目录/图.blk" + ok + "目录/管线.blk" + ok},
        {{"check", "-r", "目录"}, "目录/图.blk" + ok + "目录/管线.blk" + ok},
        {{"from-json", "--jsonl", "流.jsonl", "-o", "块"}, ""},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0] << " " << c.args[1] << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[1];
    }
    std::vector<std::string> made;
    std::error_code error;
    // With the error argument a missing folder gives an empty loop instead of an exception, and
    // the comparison below then reports it.
    for (const auto& e : fs::directory_iterator(dir() / fs::path(u8"块"), error)) {
        const std::u8string name = e.path().filename().u8string();
        made.emplace_back(name.begin(), name.end());
    }
    // Directory iteration has no set order.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"00000001-图.blk", "00000002-管线.blk"}));
}

// The system's own text for code, as the tool gives it.
std::string SystemText(DWORD code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the function stores the address of its own buffer in text, hence the
    // cast, and LocalFree must release it. System messages tend to end in a full stop and CRLF;
    // the trimming below turns "not found.\r\n" into "not found".
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const std::u8string utf8 = fs::path(std::wstring(text, n)).u8string();
    LocalFree(text);
    std::string message(utf8.begin(), utf8.end());
    while (!message.empty() && std::string("\r\n. ").find(message.back()) != std::string::npos) message.pop_back();
    return message;
}

TEST_F(AttrBlockTool, SystemErrorsAreOneLineOfTheSystemsText) {
    Write("ex.blk", Save(WorkedExample()));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // A missing file in an existing folder and a missing folder on the way give different system
    // codes.
    const Case cases[] = {
        {{"show", "missing.blk"}, "attrblock: missing.blk: cannot open: " + SystemText(ERROR_FILE_NOT_FOUND)},
        {{"show", "ex.blk", "-o", "no\\such\\out.txt"},
         "attrblock: no\\such\\out.txt: cannot open: " + SystemText(ERROR_PATH_NOT_FOUND)},
    };
    for (const auto& c : cases) {
        // Without a system text the expected line would end in the space after "cannot open:", and
        // the comparison would prove little.
        ASSERT_NE(c.err.back(), ' ') << "no system text";
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err + "\n");
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"ex.blk"}));
}

}  // namespace
