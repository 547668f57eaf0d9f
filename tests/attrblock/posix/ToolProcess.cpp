/*
 * Runs a program as a child process with files in place of its three standard streams, and reduces
 * how it ended to one number. RunProcess wraps its size limit in a setUp callback,
 * RunProcessPrepared waits for the child, and StartProcessPrepared does the fork and exec.
 * Environment changes are made in the calling process, so they reach the children started
 * afterwards.
 */
#include "ToolFixture.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace attrblock_test {

const bool kLocaleCodeSets = true;

void SetToolEnvironment(const char* name, const char* value) {
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

fs::path MakeTestDirectory() {
    std::string pattern = (fs::temp_directory_path() / "attrblock-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw fs::filesystem_error("mkdtemp", pattern, std::error_code(errno, std::generic_category()));
    return pattern;
}

int StartProcessPrepared(const std::string& tool, const std::vector<std::string>& args, const fs::path& cwd,
                         const fs::path& in, const fs::path& out, const fs::path& err,
                         const std::function<bool()>& setUp) {
    std::vector<std::string> argvStore{tool};
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into argvStore's strings, so argvStore must not change from here to
    // execv.
    for (auto& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The files are opened before chdir, so relative paths count from the caller's directory,
        // while a relative tool path counts from cwd.
        const int i = ::open(in.c_str(), O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (i < 0 || o < 0 || e < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::dup2(i, 0), ::dup2(o, 1), ::dup2(e, 2);
        ::close(i), ::close(o), ::close(e);
        // setUp runs in the child alone, so a limit it sets binds the program and not the tests;
        // failure exits with 126.
        if (!setUp()) ::_exit(126);
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

int RunProcessPrepared(const std::string& tool, const std::vector<std::string>& args, const fs::path& cwd,
                       const fs::path& in, const fs::path& out, const fs::path& err,
                       const std::function<bool()>& setUp) {
    const pid_t pid = StartProcessPrepared(tool, args, cwd, in, out, err, setUp);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by SIGTERM (15) gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunProcess(const std::string& tool, const std::vector<std::string>& args, const fs::path& cwd, const fs::path& in,
               const fs::path& out, const fs::path& err, uint64_t fileSizeLimit) {
    return RunProcessPrepared(tool, args, cwd, in, out, err, [fileSizeLimit] {
        const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
        return fileSizeLimit == kNoFileSizeLimit || ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    });
}

}  // namespace attrblock_test
