#pragma once

// The tool as a process that a test does not wait for at once: to signal it,
// to run another beside it, or to read its resource use.
#include "ToolFixture.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace attrblock_test {

// The tool started in dir, its standard output to out, its errors thrown away.
inline pid_t StartTool(const fs::path& dir, const std::vector<std::string>& args, const fs::path& out = "/dev/null") {
    return StartProcessPrepared(ToolPath(), args, dir, "/dev/null", out, "/dev/null", [] { return true; });
}

// Its exit status, or 128 + the signal that ended it; usage gets what it used.
inline int WaitTool(pid_t pid, rusage* usage = nullptr) {
    int status = 0;
    rusage ignored{};
    ::wait4(pid, &status, 0, usage ? usage : &ignored);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace attrblock_test
