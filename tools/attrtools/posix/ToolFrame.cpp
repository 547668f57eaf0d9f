/*
 * The POSIX side of the tool's start-up and path helpers, where arguments and path names pass
 * through as bytes with no conversion.
 */
#include "ToolFrame.h"

#include <unistd.h>

#include <cstring>

namespace attrtools {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    // Skips the program name; with argc 0 both ends equal argv, giving an empty list.
    return std::vector<std::string>(argv + (argc > 0), argv + argc);
}

Terminals SetUpStandardStreams() { return {::isatty(STDOUT_FILENO) == 1, ::isatty(STDERR_FILENO) == 1}; }

std::string SystemMessage(unsigned long code) { return std::strerror(static_cast<int>(code)); }

std::filesystem::path PathFromUtf8(std::string_view name) { return std::filesystem::path(std::string(name)); }

std::string Utf8Path(const std::filesystem::path& path) { return path.native(); }

}  // namespace attrtools
