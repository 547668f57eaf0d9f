#pragma once

#include <attrtools/ToolFrame.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hostsim {

// Paths from and to UTF-8 text, alike on every platform.
using attrtools::PathFromUtf8;
using attrtools::Utf8Path;

// A block is shorter than 4 GiB: its lengths are 32-bit.
inline constexpr uint64_t kMaxBlockFileBytes = 0xFFFFFFFFull;
// A scenario holds a few objects and messages; this is far past any real one
// and keeps an endless input (/dev/zero) from eating the machine.
inline constexpr uint64_t kMaxScenarioBytes = 256ull << 20;

// "it is larger than limit bytes"
std::string TooLarge(uint64_t limit);

// Reads a whole file of at most limit bytes into out. A regular file, a pipe
// or a device may be read unless regularOnly; a directory never. Returns an
// empty string on success, else why not (one line, without the path).
std::string ReadWholeFile(const std::filesystem::path& path, uint64_t limit, bool regularOnly,
                          std::vector<unsigned char>& out);

// The path of a block file named in a scenario in folder base: relative paths
// are taken from base. Unless outsideAllowed, an absolute path is refused, and
// so is a path that leaves base once resolved (through ".." or a symbolic
// link). Returns an empty string on success, else why not.
std::string ResolveBlockFile(const std::string& name, const std::filesystem::path& base, bool outsideAllowed,
                             std::filesystem::path& resolved);

}  // namespace hostsim
