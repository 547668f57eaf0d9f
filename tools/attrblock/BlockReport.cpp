/*
 * Turns the outcome of reading a block into values and text that a command can report.
 * InspectBlock runs the library's reader and gathers its verdict, while a NarrowFieldCheck given
 * to it as observer collects warnings as the fields go by. For a block that fails, DamageText
 * builds on FailureText, and warnings and failures alike shorten their paths through ShortPath.
 * The check holds a reference to the block's bytes, so these must outlive it.
 */
#include "BlockReport.h"

#include "FileLayer.h"

#include <Mira3DAppAttribute/AnsiCodePage.h>

#include <algorithm>

namespace attrblock {

using Mira3D::DATA::DataAttribute;
using Mira3DAppAttribute::BlockReadFailure;

Inspection InspectBlock(const std::vector<unsigned char>& block, DataAttribute& tree,
                        Mira3DAppAttribute::BlockReadObserver* observer) {
    Inspection result;
    result.whole = Mira3DAppAttribute::InspectAttributeBlock(block, tree, observer, &result.failure, &result.consumed);
    return result;
}

std::string ThreadCodeSetName() {
    // The lookup gives null for a code page it has no name for; the default name then stands in.
    if (const char* name = Mira3DAppAttribute::CodeSetOfCodePage(Mira3DAppAttribute::GetThreadAnsiCodePage()))
        return name;
    return DefaultCodeSetName();
}

void NarrowFieldCheck::OnField(const Mira3DAppAttribute::BlockFieldEvent& field) {
    // A string field: flag, 32-bit length, payload.
    if (field.kind != Mira3DAppAttribute::BlockFieldKind::String || field.end - field.begin < 5 ||
        block_[field.begin] == 1)
        return;
    CString text;
    // The payload follows one flag byte and four length bytes: a field from 130 to 141 has its
    // text at 135, 6 bytes long. The size test above keeps the subtraction from wrapping.
    const auto begin = static_cast<size_t>(field.begin) + 5;
    if (Mira3DAppAttribute::DecodeNarrowString(block_.data() + begin, static_cast<size_t>(field.end) - begin, text))
        return;
    warnings_.push_back("byte " + std::to_string(field.begin) + ": " + ShortPath(field.path) +
                        ": narrow text that does not convert from " + ThreadCodeSetName() + " (read as empty)");
}

std::string ShortPath(std::string_view path) {
    if (path.size() <= 160) return std::string(path);
    // A longer path comes out at 60 + 3 + 80 = 143 bytes; one of 200 loses bytes 60 to 119.
    return std::string(path.substr(0, 60)) + "..." + std::string(path.substr(path.size() - 80));
}

std::string FailureText(const BlockReadFailure& failure) {
    return "byte " + std::to_string(failure.offset) + ": " + ShortPath(failure.path.empty() ? "root" : failure.path) +
           ": " + (failure.reason.empty() ? "damaged block" : failure.reason);
}

namespace {

// An object or array opening, as JSON text starts: a block's first bytes
// are a count and a GUID, which seldom read so.
bool LooksLikeJson(const std::vector<unsigned char>& bytes) {
    const auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    auto at = std::find_if_not(bytes.begin(), bytes.end(), space);
    // The length goes first, as three bytes are read here.
    if (bytes.end() - at >= 3 && at[0] == 0xEF && at[1] == 0xBB && at[2] == 0xBF)
        at = std::find_if_not(at + 3, bytes.end(), space);  // a byte order mark
    if (at == bytes.end() || (*at != '{' && *at != '[')) return false;
    // The next byte that is not space settles it: {" and [1 pass, {1 and a lone [ do not.
    const auto next = std::find_if_not(at + 1, bytes.end(), space);
    if (next == bytes.end()) return false;
    const unsigned char c = *next;
    return *at == '{' ? c == '"' || c == '}'
                      : c == '{' || c == '[' || c == '"' || c == ']' || c == '-' || (c >= '0' && c <= '9') ||
                            c == 't' || c == 'f' || c == 'n';
}

}  // namespace

std::string DamageText(const std::vector<unsigned char>& block, const BlockReadFailure& failure) {
    std::string text = FailureText(failure);
    if (LooksLikeJson(block)) text += " (this looks like JSON text: attrblock from-json makes a block of it)";
    return text;
}

}  // namespace attrblock
