#include "Hostsim.h"
#include "Player.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

namespace hostsim {

namespace {

std::string SignalText(int signal) {
    const char* abbreviation = sigabbrev_np(signal);
    return "signal " + std::to_string(signal) + (abbreviation ? std::string(" (SIG") + abbreviation + ")" : "");
}

// Standard output is a pipe that nobody reads any more.
bool ReaderGone() {
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    return poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

}  // namespace

// The module runs in a child process: whatever it does to its process, hostsim
// survives to say what happened and where.
int PlayApart(std::ostream& out, std::ostream& err, simhost::SimHost& host, const Scenario& scenario,
              const std::string& modulePath) {
    void* shared = mmap(nullptr, sizeof(PlayRecord), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        Report(err, std::string("cannot share memory with the player: ") + std::strerror(errno));
        return kExitCrash;
    }
    auto& record = *new (shared) PlayRecord{};
    out.flush();
    err.flush();
    const pid_t child = fork();
    if (child < 0) {
        Report(err, std::string("cannot start the player: ") + std::strerror(errno));
        return kExitCrash;
    }
    if (child == 0) {
        // Not left playing when hostsim is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        LineFlushingBuffer lines(out.rdbuf());
        std::ostream transcript(&lines);
        const int code = Play(transcript, err, host, scenario, modulePath, record);
        transcript.flush();
        err.flush();
        record.finished = true;
        std::exit(code);
    }

    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            Report(err, std::string("lost the player: ") + std::strerror(errno));
            return kExitCrash;
        }
    }
    const std::string step(record.step);
    const bool finished = record.finished;
    munmap(shared, sizeof(PlayRecord));
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGPIPE && ReaderGone()) {
            // As any tool piped into "head": end the same way, silently.
            std::signal(SIGPIPE, SIG_DFL);
            raise(SIGPIPE);
        }
        Report(err, "the module crashed with " + SignalText(signal) + " during " + step);
        return kExitCrash;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : kExitCrash;
    if (!finished) {
        Report(err, "the module ended the process with exit status " + std::to_string(code) + " during " + step);
        return kExitCrash;
    }
    return code;
}

}  // namespace hostsim
