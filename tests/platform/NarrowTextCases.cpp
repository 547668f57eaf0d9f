/*
 * Turns a tab-separated table of byte sequences into cases and spells what they decode to as hex
 * UTF-16 units, so results can be compared or written back as plain text. ParseTable and
 * Regenerate split lines the same way, but only Regenerate sets the thread's code page for each
 * case; a caller that pairs ParseTable with Result must set it before asking for a result.
 */
#include "NarrowTextCases.h"

#include <Mira3DAppAttribute/AnsiCodePage.h>

#include <cstdio>
#include <sstream>

namespace narrowtext {

namespace {

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t from = 0;
    // Empty fields are kept and the text after the last tab is a field too, so n tabs give n + 1
    // fields: two tabs in a row between a and b give "a", "" and "b".
    for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
        fields.push_back(line.substr(from, tab - from));
    fields.push_back(line.substr(from));
    return fields;
}

std::vector<unsigned char> HexBytes(const std::string& text) {
    std::vector<unsigned char> bytes;
    std::istringstream in(text);
    for (std::string word; in >> word;) bytes.push_back(static_cast<unsigned char>(std::stoul(word, nullptr, 16)));
    return bytes;
}

std::string Units(const std::vector<unsigned char>& bytes, char separator) {
    CString text(u"not decoded");
    if (!Mira3DAppAttribute::DecodeNarrowString(bytes.data(), bytes.size(), text)) return "fails";
    if (text.IsEmpty()) return "-";
    std::string out;
    for (const char16_t unit : std::u16string_view(text)) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(unit));
        if (!out.empty()) out += separator;
        out += hex;
    }
    return out;
}

}  // namespace

std::vector<Case> ParseTable(std::string_view table) {
    std::vector<Case> cases;
    std::istringstream in{std::string(table)};
    size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        // Skipped blank and comment lines count too, so the number is the line's place in the
        // table.
        ++number;
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> fields = Fields(line);
        Case c;
        c.line = number;
        if (fields.size() == 4) {
            c.codePage = static_cast<uint32_t>(std::stoul(fields[0]));
            c.input = fields[1];
            c.expected = fields[2];
            c.what = fields[3];
        }
        cases.push_back(c);
    }
    return cases;
}

std::string Result(const std::string& input) {
    if (input.rfind("sweep", 0) != 0) return Units(HexBytes(input), ' ');
    const std::vector<unsigned char> lead = HexBytes(input.substr(5));
    std::string out;
    // Byte 0 is left out, which makes 255 sequences. "sweep 81" tries 81 01 to 81 FF, while plain
    // "sweep" tries each byte alone.
    for (unsigned byte = 1; byte <= 0xFF; ++byte) {
        std::vector<unsigned char> sequence = lead;
        sequence.push_back(static_cast<unsigned char>(byte));
        if (!out.empty()) out += ' ';
        // The units of one sequence are joined by '+', so a space in the result separates whole
        // sequences.
        out += Units(sequence, '+');
    }
    if (lead.empty()) return out;
    // 64-bit FNV-1a: the 255 pairs' text would make a line of 2 KB.
    uint64_t hash = 0xcbf29ce484222325u;
    for (const unsigned char c : out) hash = (hash ^ c) * 0x100000001b3u;
    char text[32];
    std::snprintf(text, sizeof text, "fnv1a64 %016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string Regenerate(std::string_view table) {
    std::string out;
    std::istringstream in{std::string(table)};
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields = Fields(line);
        if (!line.empty() && line[0] != '#' && fields.size() == 4) {
            Mira3DAppAttribute::SetThreadAnsiCodePage(static_cast<uint32_t>(std::stoul(fields[0])));
            fields[2] = Result(fields[1]);
            line = fields[0] + '\t' + fields[1] + '\t' + fields[2] + '\t' + fields[3];
        }
        out += line + '\n';
    }
    // The setting belongs to the thread and would otherwise stay at the last case's code page
    // after the return.
    Mira3DAppAttribute::SetThreadAnsiCodePage(0);
    return out;
}

}  // namespace narrowtext
