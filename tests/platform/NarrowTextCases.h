#pragma once

// The table of narrow text cases (tests/platform/data/narrow-text.tsv) that
// the Windows build's decoding made, read and recomputed alike on both
// platforms.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace narrowtext {

struct Case {
    size_t line = 0;
    uint32_t codePage = 0;
    std::string input;     // hex bytes, "sweep" or "sweep XX"
    std::string expected;  // as Result formats it
    std::string what;
};

// The cases of the table; a line that does not parse is a case of code page 0.
std::vector<Case> ParseTable(std::string_view table);

// The case's input decoded in the calling thread's code page setting, in the
// table's form.
std::string Result(const std::string& input);

// The table with each case's third field made anew by Result, the rest as it was.
std::string Regenerate(std::string_view table);

// The table that the build embeds.
extern const char* const kTable;

}  // namespace narrowtext
