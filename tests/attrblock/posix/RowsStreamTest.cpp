// rows of a block whose output is far larger than the block: written as they
// are made, not held.
#include "StartTool.h"

namespace {

using namespace attrblock_test;

// A chain of tables as deep as a block may nest, each with an item: every row
// repeats the long path above it, so the rows grow with the square of the depth.
DataAttribute DeepTables(size_t depth, size_t nameLength) {
    DataAttribute root;
    DataAttribute* at = &root;
    for (size_t i = 0; i < depth; ++i) {
        DataAttribute item;
        item.type = Mira3D::DATA::kItemInt;
        item.name = CString(u"n");
        item.intValue = static_cast<int32_t>(i);
        at->children.push_back(item);
        DataAttribute table;
        table.type = Mira3D::DATA::kNodeTable;
        table.name = CString(std::u16string(nameLength, u'a' + static_cast<char16_t>(i % 26)));
        at->children.push_back(table);
        at = &at->children.back();
    }
    return root;
}

// The tool's peak resident memory in bytes while it writes args' output to out.
long PeakMemory(const fs::path& dir, const std::vector<std::string>& args, const fs::path& out, int& status) {
    rusage usage{};
    status = WaitTool(StartTool(dir, args, out), &usage);
    return usage.ru_maxrss * 1024L;
}

// Under AddressSanitizer the peak is the sanitizer's more than the tool's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakMeasures = false;
#else
constexpr bool kPeakMeasures = true;
#endif

TEST_F(AttrBlockTool, RowsOfALargeOutputAreWrittenAsTheyAreMade) {
    constexpr size_t kDepth = 990, kName = 100;
    Write("deep.blk", Save(DeepTables(kDepth, kName)));
    const auto blockBytes = static_cast<long>(fs::file_size(dir() / "deep.blk"));
    for (const char* format : {"tsv"}) {
        int status = -1;
        const long peak =
            PeakMemory(dir(), {"rows", "-j", "1", "--format", format, "deep.blk"}, dir() / "rows.out", status);
        ASSERT_EQ(status, 0) << format;
        const auto outBytes = static_cast<long>(fs::file_size(dir() / "rows.out"));
        // Every row's path: the names above it, a dot between them.
        EXPECT_GT(outBytes, static_cast<long>(kDepth * (kDepth - 1) / 2 * kName)) << format;
        // The tree and a result's worth of rows, far below the output.
        if (kPeakMeasures) {
            EXPECT_LT(peak, 24 * blockBytes + (32L << 20)) << format << ": " << outBytes << " bytes out";
            EXPECT_LT(peak, outBytes / 2) << format;
        }
        std::ifstream in(dir() / "rows.out", std::ios::binary);
        size_t lines = 0;
        std::string line, last;
        while (std::getline(in, line)) ++lines, last.swap(line);
        EXPECT_EQ(lines, kDepth + (std::string(format) == "tsv")) << format;
        const std::string end = std::string(format) == "tsv" ? "\tint\t989\text=0" : R"("value":"989","info":"ext=0"})";
        EXPECT_EQ(last.substr(last.size() - std::min(last.size(), end.size())), end) << format;
    }
}

}  // namespace
