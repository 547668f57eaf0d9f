/*
 * Runs a program on Windows with files as its standard streams and returns its exit code.
 * RunProcess joins the arguments into the single command line that CreateProcessW takes, quoting
 * each with AppendQuoted, and opens the streams with Inheritable. It then waits for the process
 * without a time limit and closes the handles it opened.
 */
#include "ToolFixture.h"

#include <Mira3DAppAttribute/TextCodec.h>

#include <windows.h>

#include <random>

namespace attrblock_test {

const bool kLocaleCodeSets = false;

void SetToolEnvironment(const char* name, const char* value) { _putenv_s(name, value ? value : ""); }

namespace {

// One argument as CommandLineToArgvW and the C runtime split it again.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
    line += L'"';
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: there each is doubled and one more escapes
        // the quote, so one backslash and a quote become three backslashes and a quote. Before
        // another character they stay as they are.
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // Trailing backslashes are doubled, or the last would escape the closing quote.
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

HANDLE Inheritable(const fs::path& path, bool write) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

fs::path MakeTestDirectory() {
    std::random_device random;
    for (;;) {
        const fs::path dir = fs::temp_directory_path() / ("attrblock-test-" + std::to_string(random()));
        // create_directory returns false for a name already taken, and the loop draws another
        // number.
        if (fs::create_directory(dir)) return dir;
    }
}

// Files cannot be limited in size here; no test asks for it on Windows.
int RunProcess(const std::string& tool, const std::vector<std::string>& args, const fs::path& cwd, const fs::path& in,
               const fs::path& out, const fs::path& err, uint64_t) {
    // A rooted path without a drive ("/work/...") is taken on the current drive.
    const std::wstring program = fs::absolute(Mira3DAppAttribute::Utf8ToWide(tool)).wstring();
    // CreateProcessW may write into its command line, so this must be a modifiable string.
    std::wstring line;
    AppendQuoted(line, program);
    for (const std::string& arg : args) {
        line += L' ';
        AppendQuoted(line, Mira3DAppAttribute::Utf8ToWide(arg));
    }
    const HANDLE handles[3] = {Inheritable(in, false), Inheritable(out, true), Inheritable(err, true)};
    // This value stays if a stream cannot be opened or the process cannot be started.
    int status = 127;
    if (handles[0] != INVALID_HANDLE_VALUE && handles[1] != INVALID_HANDLE_VALUE &&
        handles[2] != INVALID_HANDLE_VALUE) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = handles[0];
        startup.hStdOutput = handles[1];
        startup.hStdError = handles[2];
        PROCESS_INFORMATION process{};
        if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, cwd.c_str(),
                           &startup, &process)) {
            WaitForSingleObject(process.hProcess, INFINITE);
            DWORD code = 127;
            GetExitCodeProcess(process.hProcess, &code);
            status = static_cast<int>(code);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    // Reached on success and failure alike; the child holds its own inherited copies.
    for (const HANDLE handle : handles)
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return status;
}

}  // namespace attrblock_test
