#pragma once

#include <cstddef>
#include <cstdint>

// What Windows's conversion of a code page does beyond the code set's own
// table: how it cuts bytes into sequences, and what it gives for the
// sequences that glibc's iconv does not convert as it does.
namespace mira3d::detail {

enum class CodePageShape : uint8_t {
    Single,  // one byte, one character
    Double,  // a lead byte takes the byte after it, whatever that byte is
    Utf8,
    Other,  // no reference to follow: iconv, each byte it refuses the default character
};

struct CodePageRules {
    CodePageShape shape = CodePageShape::Other;
    char16_t defaultChar = u'?';
    // iconv's code set joins a letter with the mark after it (CP1255,
    // CP1258), which Windows does not: each sequence goes on its own.
    bool joinsMarks = false;
    // Double: the lead bytes.
    uint8_t leadRanges[2][2] = {};
};

CodePageRules RulesOfCodePage(uint32_t codePage) noexcept;

bool IsLeadByte(const CodePageRules& rules, unsigned char byte) noexcept;

// Whether Windows gives its own character for a sequence (one byte, or
// lead << 8 | trail), where iconv gives another or none; else iconv's
// holds, and where iconv fails, the default character.
bool WindowsOverride(uint32_t codePage, uint16_t sequence, char16_t& unit) noexcept;

}  // namespace mira3d::detail
