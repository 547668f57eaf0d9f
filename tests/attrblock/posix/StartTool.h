#pragma once

// The tool as a process that a test does not wait for at once: to signal it,
// to run another beside it, or to read its resource use.
#include "ToolFixture.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace attrblock_test {

// The tool started in dir, its standard output to out, its errors thrown away.
inline pid_t StartTool(const fs::path& dir, const std::vector<std::string>& args, const fs::path& out = "/dev/null") {
    std::vector<std::string> store{ToolPath()};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0 || !std::freopen(out.c_str(), "w", stdout) ||
            !std::freopen("/dev/null", "w", stderr))
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Its exit status, or 128 + the signal that ended it; usage gets what it used.
inline int WaitTool(pid_t pid, rusage* usage = nullptr) {
    int status = 0;
    rusage ignored{};
    ::wait4(pid, &status, 0, usage ? usage : &ignored);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace attrblock_test
