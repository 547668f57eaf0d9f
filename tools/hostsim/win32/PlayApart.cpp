#include "Hostsim.h"
#include "Player.h"

#include <windows.h>

#include <csignal>
#include <cstdio>

// Windows has no fork, so the module plays in hostsim's own process. What a
// module does to bring a Windows process down arrives as a structured
// exception (access violation, stack overflow, illegal instruction, ...) that
// reaches the unhandled-exception filter with its code, or as abort(), which
// the C runtime turns into SIGABRT. Both are reported from inside the dying
// process, straight to the standard error handle (the C++ streams may be in
// any state mid-crash), and the process ends with kExitCrash. A module that
// calls ExitProcess or _exit ends hostsim with its own status, unreported.
namespace hostsim {

namespace {

PlayRecord record{};

const char* ExceptionName(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
            return " (access violation)";
        case EXCEPTION_STACK_OVERFLOW:
            return " (stack overflow)";
        case EXCEPTION_ILLEGAL_INSTRUCTION:
            return " (illegal instruction)";
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
            return " (integer division by zero)";
        case EXCEPTION_BREAKPOINT:
            return " (breakpoint)";
        case EXCEPTION_IN_PAGE_ERROR:
            return " (in-page error)";
        case 0xC0000409:
            return " (stack buffer overrun or fast fail)";
        default:
            return "";
    }
}

[[noreturn]] void ReportCrash(const char* cause) {
    char line[512];
    const int n =
        std::snprintf(line, sizeof line, "hostsim: the module crashed with %s during %s\n", cause, record.step);
    DWORD written = 0;
    if (n > 0)
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), line,
                  static_cast<DWORD>(n < static_cast<int>(sizeof line) ? n : sizeof line - 1), &written, nullptr);
    TerminateProcess(GetCurrentProcess(), kExitCrash);
    for (;;) {
    }
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
    const DWORD code = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0;
    char cause[96];
    std::snprintf(cause, sizeof cause, "exception 0x%08lX%s", static_cast<unsigned long>(code), ExceptionName(code));
    ReportCrash(cause);
}

void OnAbort(int) { ReportCrash("abort()"); }

}  // namespace

int PlayApart(std::ostream& out, std::ostream& err, simhost::SimHost& host, const Scenario& scenario,
              const std::string& modulePath) {
    // No error dialog, and no debugger started (Wine would start winedbg).
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(&OnUnhandledException);
    const auto previousAbort = std::signal(SIGABRT, &OnAbort);
    LineFlushingBuffer lines(out.rdbuf());
    std::ostream transcript(&lines);
    const int code = Play(transcript, err, host, scenario, modulePath, record);
    transcript.flush();
    record.finished = true;
    std::signal(SIGABRT, previousAbort);
    return code;
}

}  // namespace hostsim
