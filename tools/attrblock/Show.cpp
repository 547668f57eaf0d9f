/*
 * Prints attribute blocks as indented text, one line a node. Show hands RunEach the work for one
 * input: read the bytes, load the tree, let Outline append its lines, then warn about bytes left
 * over. Outline calls itself for the children and builds each line from the node's kind, name,
 * value and extension records, with Value and Summary making the parts. Names and string values
 * pass through Quote, so that a line break inside one cannot split a node's line.
 */
#include "Show.h"

#include "CommandLine.h"
#include "Encoding.h"
#include "FileIo.h"

#include <Mira3DAppAttribute/CAttributeBuilder.h>

#include <CLI/CLI.hpp>

#include <string>
#include <type_traits>

namespace attrblock {

using Mira3D::DATA::DataAttribute;
using ZephModel3DView::DataBinExtention;

namespace {

// Quoted UTF-8 with the characters that would break a line escaped.
std::string Quote(const CString& text) {
    static constexpr attrtools::EscapeStyle kStyle{true, true, false, attrtools::EscapeStyle::Control::HexByte, true};
    std::string out;
    attrtools::AppendEscaped(out, attrtools::Utf16ToUtf8(text), kStyle);
    return out;
}

// The first handler formats the value by its C++ type; the second serves nodes that have none. Its
// empty result tells Outline to leave out the " = " part.
std::string Value(const DataAttribute& node) {
    return Mira3D::DATA::VisitItemValue(
        node,
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // Tested ahead of the integral branch, because bool is an integral type too and would
            // print as 1 or 0 there.
            if constexpr (std::is_same_v<T, bool>) {
                return v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, double>) {
                return attrtools::FormatDouble(v);
            } else if constexpr (std::is_same_v<T, float>) {
                return attrtools::FormatFloat(v);
            } else if constexpr (std::is_same_v<T, CString>) {
                return Quote(v);
            } else if constexpr (std::is_same_v<T, GUID>) {
                return attrtools::GuidToString(v);
            } else if constexpr (std::is_integral_v<T>) {
                // A byte-sized integer is promoted to int here, so 65 prints as 65 and not as the
                // letter A.
                return std::to_string(v);
            } else {
                // Blocks do not carry binaryValue; a tree read from one shows it empty.
                return std::to_string(v.size()) + " bytes" + (v.empty() ? "" : " " + attrtools::HexEncode(v));
            }
        },
        [] { return std::string(); });
}

bool IsDefault(const DataBinExtention& ext) { return ext == DataBinExtention(); }

std::string Plural(size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

// Joins the parts that are set with ", ". The type is there for every record that is not default,
// so the result is not empty. Type 7 with byte blocks of 16 and 4 bytes gives "type 7, 2 blocks
// (16+4 bytes)". Nested extensions are only counted, not descended into.
std::string Summary(const DataBinExtention& ext, bool guids) {
    if (IsDefault(ext)) return "default";
    std::string out;
    const auto add = [&](const std::string& part) { out += (out.empty() ? "" : ", ") + part; };
    if (!ext.name.IsEmpty()) add("name " + Quote(ext.name));
    if (!ext.displayName.IsEmpty()) add("display " + Quote(ext.displayName));
    add("type " + std::to_string(ext.extType));
    if (!ext.binBlocks.empty()) {
        std::string sizes;
        for (const auto& block : ext.binBlocks) sizes += (sizes.empty() ? "" : "+") + std::to_string(block.size());
        add(Plural(ext.binBlocks.size(), "block") + " (" + sizes + " bytes)");
    }
    if (!ext.subExtensions.empty()) add(Plural(ext.subExtensions.size(), "nested extension"));
    if (guids && !(ext.guid == GUID_NULL)) add("guid " + attrtools::GuidToString(ext.guid));
    return out;
}

void Outline(const DataAttribute& node, int depth, bool guids, std::string& out) {
    std::string line(static_cast<size_t>(depth) * 2, ' ');
    line += Mira3D::DATA::KindText(node.type);
    // Only a root without a name goes unnamed; on any other node an empty name still gets its
    // place in the line.
    if (node.type != Mira3D::DATA::kNodeRoot || !node.name.IsEmpty()) line += " " + Quote(node.name);
    if (const std::string value = Value(node); !value.empty()) line += " = " + value;

    const DataBinExtention& own = node.extension;
    if (IsStringListRecord(own)) {
        std::vector<CString> list;
        // A list that does not decode is reported with its size on the same line, and the rest of
        // the outline goes on.
        if (ReadStringListFromBuffer(own.binBlocks[0], list)) {
            std::string items;
            for (const auto& item : list) items += (items.empty() ? "" : ", ") + Quote(item);
            line += "  list [" + items + "]";
        } else {
            line += "  list (unreadable, " + std::to_string(own.binBlocks[0].size()) + " bytes)";
        }
    } else {
        // The attached extensions are taken out of a copy first, since each gets its own "[ext:
        // ...]" below. Otherwise a node whose own fields are all default but which has two
        // attached records would also show an "[own extension: ...]".
        DataBinExtention ownFields = own;
        ownFields.subExtensions.clear();
        if (!IsDefault(ownFields)) line += "  [own extension: " + Summary(ownFields, guids) + "]";
    }
    for (const auto& attached : own.subExtensions) line += "  [ext: " + Summary(attached, guids) + "]";
    // Unlike the GUIDs in Summary, a node's GUID is printed even when it is null.
    if (guids) line += "  guid " + attrtools::GuidToString(node.guid);
    out += line;
    out += '\n';
    for (const auto& child : node.children) Outline(child, depth + 1, guids, out);
}

attrtools::Manual ShowManual() {
    return {
        .description = R"(  Prints one line a node: its kind in words (root, table, string, int,
  double, bool, byte, uint, ulong, float, int64, guid, bytes, or the number
  of any other kind), its name and its value, indented by depth. A string
  item's value list is decoded and shown as "list [...]"; every attached
  extension is summarised as "[ext: ...]" ("default" for an empty record).
  Names and values are printed as UTF-8.
  With many blocks, each outline follows a line "==> FILE <==".)",
        .examples = R"(  attrblock show --guids pipe.blk
  attrblock show -r blocks/ -o outlines.txt)",
        .notes = {kManyBlocksNotes, kFilesNotes},
        .exitStatus = kExitStatusText,
    };
}

}  // namespace

void ShowArguments(CLI::App& app, ShowOptions& options) {
    AddBatch(app, options.batch, &options.file);
    app.add_flag("--guids", options.guids, "Add the identity GUID of every node and extension");
    AddOutput(app, options.output);
    SetManual(app, ShowManual());
}

int Show(const ShowOptions& options, Streams& streams) {
    EachInput each;
    each.work = [&](const std::string& file, Streams& own, std::string& text) {
        const Bytes block = ReadInput(file, own);
        uint64_t consumed = 0;
        const DataAttribute tree = LoadTree(block, file, consumed);
        Outline(tree, 0, options.guids, text);
        WarnTrailing(block, consumed, file, own);
        return int{kExitOk};
    };
    // The heading goes only before an outline that succeeded; a failed result keeps its text as it
    // is.
    each.tag = [](const std::string& file, ItemResult& result) {
        if (result.status == kExitOk) result.out = "==> " + DisplayName(file) + " <==\n" + result.out;
    };
    return RunEach(options.batch, options.output, streams, each);
}

}  // namespace attrblock
