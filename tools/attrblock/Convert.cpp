// to-json, from-json, build and get: the tree in and out of other forms.
#include "Commands.h"

#include "Encoding.h"
#include "TreeJson.h"

#include <Mira3DAppAttribute/CAttributeBuilder.h>
#include <Mira3DAppAttribute/CAttributeVisitor.h>

#include <string_view>

namespace attrblock {

using Mira3D::DATA::DataAttribute;
using Mira3DAppAttribute::CAttributeBuilder;

namespace {

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Blocks are binary: a terminal would only show garbage.
void RefuseTerminal(const std::string& output, const Streams& streams, const char* command) {
    if ((output.empty() || output == "-") && streams.outIsTerminal)
        throw ToolError(kExitUsage,
                        std::string(command) + ": standard output is a terminal; give -o OUT or pipe the block");
}

std::string Block(const DataAttribute& tree, const std::string& source) {
    Bytes block;
    if (!CAttributeBuilder::SaveAttributeToBuffer(block, tree))
        throw ToolError(kExitBadData,
                        source + ": the tree cannot be written as a block (nested too deep or beyond 4 GiB)");
    return AsText(block);
}

CString Utf16Arg(std::string_view utf8, const std::string& where, int status) {
    auto units = attrtools::Utf8ToUtf16(utf8);
    if (!units) throw ToolError(status, where + ": not valid UTF-8");
    return CString(std::move(*units));
}

using Pair = std::pair<CString, CString>;

// path=value, split at the first '='.
bool SplitPair(std::string_view text, std::string_view& path, std::string_view& value) {
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) return false;
    path = text.substr(0, eq);
    value = text.substr(eq + 1);
    return true;
}

void ReadPairsFile(const std::string& file, Streams& streams, std::vector<Pair>& pairs) {
    const std::string text = AsText(ReadInput(file, streams));
    size_t lineNo = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        ++lineNo;
        const std::string where = DisplayName(file) + ": line " + std::to_string(lineNo);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        std::string_view path, value;
        if (!SplitPair(line, path, value)) throw ToolError(kExitBadData, where + ": expected path=value");
        pairs.emplace_back(Utf16Arg(path, where, kExitBadData), Utf16Arg(value, where, kExitBadData));
    }
}

}  // namespace

int ToJson(const FileOptions& options, Streams& streams) {
    const Bytes block = ReadInput(options.file, streams);
    uint64_t consumed = 0;
    const DataAttribute tree = LoadTree(block, options.file, consumed);
    WriteOutput(options.output, attrtools::TreeToOrderedJson(tree).dump(2) + "\n", streams);
    WarnTrailing(block, consumed, options.file, streams);
    return kExitOk;
}

int FromJson(const FileOptions& options, Streams& streams) {
    RefuseTerminal(options.output, streams, "from-json");
    const Bytes text = ReadInput(options.file, streams);
    DataAttribute tree;
    try {
        attrtools::TreeFromJson(
            attrtools::ParseJson(std::string_view(reinterpret_cast<const char*>(text.data()), text.size())), tree);
    } catch (const attrtools::JsonError& e) {
        // A pointer into hostile nesting can run to pages; keep its ends.
        std::string location = e.location;
        if (location.size() > 160) location = location.substr(0, 60) + "/..." + location.substr(location.size() - 80);
        const std::string where = location.empty() ? "" : "JSON " + location + ": ";
        throw ToolError(kExitBadData, DisplayName(options.file) + ": " + where + e.what());
    }
    WriteOutput(options.output, Block(tree, DisplayName(options.file)), streams);
    return kExitOk;
}

int Build(const BuildOptions& options, Streams& streams) {
    RefuseTerminal(options.output, streams, "build");
    std::vector<Pair> pairs;
    for (const auto& arg : options.pairs) {
        std::string_view path, value;
        if (!SplitPair(arg, path, value)) throw ToolError(kExitUsage, "build: \"" + arg + "\" is not PATH=VALUE");
        pairs.emplace_back(Utf16Arg(path, "build: \"" + arg + "\"", kExitUsage),
                           Utf16Arg(value, "build: \"" + arg + "\"", kExitUsage));
    }
    if (!options.pairsFile.empty()) ReadPairsFile(options.pairsFile, streams, pairs);
    if (pairs.empty()) throw ToolError(kExitUsage, "build: no PATH=VALUE pairs given");
    DataAttribute root;
    CAttributeBuilder::SimpleBuildingAttribute(root, std::move(pairs), options.flag);
    WriteOutput(options.output, Block(root, "build"), streams);
    return kExitOk;
}

int Get(const GetOptions& options, Streams& streams) {
    const Bytes block = ReadInput(options.file, streams);
    uint64_t consumed = 0;
    DataAttribute tree = LoadTree(block, options.file, consumed);
    const CString path = Utf16Arg(options.tablePath, "get: TABLEPATH", kExitUsage);
    const CString item = Utf16Arg(options.item, "get: ITEM", kExitUsage);

    Mira3DAppAttribute::CAttributeVisitor visitor;
    visitor.Init(tree);
    const std::string name = DisplayName(options.file);
    if (!visitor.SeekToTableFullPath(path))
        throw ToolError(kExitBadData, name + ": no table \"" + options.tablePath + "\"");
    ZephModel3DView::DataBinExtention ext;
    std::string text;
    bool found = false;
    if (options.type == "string") {
        CString value;
        found = visitor.GetTableItem(item, value, ext);
        text = attrtools::Utf16ToUtf8Lossy(value);
    } else if (options.type == "int") {
        int32_t value = 0;
        found = visitor.GetTableItem(item, value, ext);
        text = std::to_string(value);
    } else if (options.type == "double") {
        double value = 0;
        found = visitor.GetTableItem(item, value, ext);
        text = attrtools::FormatDouble(value);
    } else {
        bool value = false;
        found = visitor.GetTableItem(item, value, ext);
        text = value ? "true" : "false";
    }
    if (!found)
        throw ToolError(kExitBadData, name + ": no " + options.type + " item \"" + options.item + "\" in table \"" +
                                          options.tablePath + "\"");
    WriteOutput(options.output, text + "\n", streams);
    WarnTrailing(block, consumed, options.file, streams);
    return kExitOk;
}

}  // namespace attrblock
