// attrblock on a collection: 1000 object-shaped blocks to JSON lines and back
// into block files, in one process, on 1 to 8 threads.
#include "AttrBlock.h"
#include "JsonCodec.h"
#include "TreeShapes.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
// The file name pattern in WriteBlocks has four digits, which is enough for the indexes 0 to 999.
constexpr int kBlocks = 1000;

// The collection: blocks/b0000.blk ... b0999.blk below dir.
void WriteBlocks(const fs::path& dir) {
    // Makes dir as well when it is absent, and accepts one that already exists.
    fs::create_directories(dir / "blocks");
    for (int i = 0; i < kBlocks; ++i) {
        std::vector<unsigned char> block;
        if (!Mira3DAppAttribute::CAttributeBuilder::SaveAttributeToBuffer(block,
                                                                          bench::MakeObjectTree(bench::kSeed + i)))
            std::abort();
        // Index 7 gives b0007.blk; the zero padding keeps the names nine characters long and in
        // index order when sorted.
        char name[32];
        std::snprintf(name, sizeof name, "b%04d.blk", i);
        // The stream is a temporary, so each file is flushed and closed at the end of this
        // statement, before the next block is made.
        std::ofstream(dir / "blocks" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    }
}

// Owns the temporary directory. What the benchmarks write goes below it too, so the destructor
// removes their output with the blocks.
struct Collection {
    fs::path dir;
    Collection() {
        std::string pattern = (fs::temp_directory_path() / "attrblock-bench-XXXXXX").string();
        // mkdtemp replaces the X's in the string's own buffer, so pattern is the real path only
        // after this call.
        if (!::mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        WriteBlocks(dir);
    }
    ~Collection() { fs::remove_all(dir); }
};

// Made on first use, so the --write modes of main create no temporary directory. The benchmarks
// call it ahead of their loops, which keeps writing the blocks out of the timing.
const Collection& Blocks() {
    static const Collection collection;
    return collection;
}

// Runs the tool inside this process with empty input, and drops what it prints. Callers take any
// result but 0 as failure.
int Tool(const std::vector<std::string>& args) {
    std::istringstream in;
    std::ostringstream out, err;
    attrblock::Streams streams{{in, out, err}};
    return attrblock::Run(args, streams);
}

void RoundTrip(benchmark::State& state) {
    const Collection& c = Blocks();
    const std::string jobs = std::to_string(state.range(0));
    const std::string lines = (c.dir / "all.jsonl").string(), copies = (c.dir / "copies").string();
    const std::string blocks = (c.dir / "blocks").string();
    // The order matters: from-json reads the lines that to-json has just written. Later iterations
    // write to the same paths again.
    for (auto _ : state) {
        if (Tool({"to-json", "-j", jobs, "-r", blocks, "-o", lines}) != 0) state.SkipWithError("to-json failed");
        if (Tool({"from-json", "--jsonl", lines, "-j", jobs, "-o", copies}) != 0)
            state.SkipWithError("from-json failed");
    }
    // Every copy is the block it came from.
    for (const auto& e : fs::directory_iterator(copies)) {
        // Drops the nine characters ahead of the source's name, so that what is left, such as
        // b0007.blk, names the file in blocks to compare with.
        const std::string name = e.path().filename().string().substr(9);
        std::ifstream a(e.path(), std::ios::binary), b(c.dir / "blocks" / name, std::ios::binary);
        std::stringstream sa, sb;
        sa << a.rdbuf();
        sb << b.rdbuf();
        if (sa.str() != sb.str()) state.SkipWithError(("copy differs: " + name).c_str());
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
// Wall-clock time is used because the CPU time of the calling thread would not show the work done
// on other threads.
BENCHMARK(RoundTrip)
    ->Name("jsonl_round_trip_1000/jobs")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The first half of the round trip alone, with its own output file.
void ToJson(benchmark::State& state) {
    const Collection& c = Blocks();
    const std::string jobs = std::to_string(state.range(0));
    for (auto _ : state)
        if (Tool({"to-json", "-j", jobs, "-r", (c.dir / "blocks").string(), "-o", (c.dir / "t.jsonl").string()}))
            state.SkipWithError("to-json failed");
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(ToJson)->Name("to_jsonl_1000/jobs")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same conversion in process, without files: each block read as to-json
// reads it, noting narrow text (check:0: the plain read), and appended as a
// JSON line to one text; each line then read and saved as a
// block. Blocks are split into equal runs over `jobs` threads; the lines are
// joined in order, as into the tool's one output. Against the tool this
// leaves out reading, writing and replacing files, and the process.
std::vector<std::vector<unsigned char>> BlocksInMemory() {
    std::vector<std::vector<unsigned char>> blocks(kBlocks);
    for (int i = 0; i < kBlocks; ++i)
        if (!Mira3DAppAttribute::CAttributeBuilder::SaveAttributeToBuffer(blocks[i],
                                                                          bench::MakeObjectTree(bench::kSeed + i)))
            std::abort();
    return blocks;
}

template <class Work>
void Spread(size_t jobs, size_t count, Work work) {
    std::vector<std::thread> threads;
    for (size_t j = 1; j < jobs; ++j)
        threads.emplace_back([&, j] {
            for (size_t i = count * j / jobs; i < count * (j + 1) / jobs; ++i) work(i);
        });
    for (size_t i = 0; i < count / jobs; ++i) work(i);
    for (auto& t : threads) t.join();
}

void InProcess(benchmark::State& state) {
    using Mira3DAppAttribute::CAttributeBuilder;
    static const std::vector<std::vector<unsigned char>> blocks = BlocksInMemory();
    const size_t jobs = static_cast<size_t>(state.range(0));
    const bool check = state.range(1) != 0;
    std::vector<std::string> lines(blocks.size());
    std::vector<std::string_view> read(blocks.size());
    std::vector<std::vector<unsigned char>> copies(blocks.size());
    std::vector<char> good(blocks.size(), 1);
    std::string text;
    const auto convert = [&] {
        Spread(jobs, blocks.size(), [&](size_t i) {
            attrtools::BlockTree tree;
            if (check) {
                Mira3DAppAttribute::BlockReadFailure failure;
                uint64_t consumed = 0;
                good[i] &= tree.Read(blocks[i].data(), blocks[i].size(), failure, consumed);
            } else {
                good[i] &= CAttributeBuilder::ReadAttributeFromBuffer(blocks[i], tree.tree);
            }
            char name[32];
            std::snprintf(name, sizeof name, "b%04zu.blk", i);
            lines[i].clear();
            attrtools::WriteJsonLine(std::string(name), tree, {}, lines[i]);
        });
        text.clear();
        for (const auto& line : lines) text += line;
        // The lines found in turn, as a reader of one input does, then read.
        for (size_t i = 0, at = 0; i < read.size(); ++i) {
            const size_t end = text.find('\n', at);
            read[i] = std::string_view(text).substr(at, end - at);
            at = end + 1;
        }
        Spread(jobs, blocks.size(), [&](size_t i) {
            const auto line = attrtools::ReadJsonLine(read[i]);
            good[i] &= CAttributeBuilder::SaveAttributeToBuffer(copies[i], line.tree.tree);
        });
    };
    // Once before the loop, so that the timed runs write into storage
    // already faulted in (the tool's fresh process pays that, and it is
    // part of what the comparison measures).
    convert();
    for (auto _ : state) convert();
    if (copies != blocks || std::find(good.begin(), good.end(), 0) != good.end())
        state.SkipWithError("a block did not come back");
    state.SetItemsProcessed(state.iterations() * kBlocks);
    state.counters["jsonl_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(InProcess)
    ->Name("jsonl_in_process_1000")
    ->ArgNames({"jobs", "check"})
    ->ArgsProduct({{1, 4}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// One large block: 1170 object trees under one root (148591 nodes, 30 MB).
void WriteLargeBlock(const fs::path& file) {
    Mira3D::DATA::DataAttribute root;
    root.type = Mira3D::DATA::kNodeRoot;
    // Seeds repeat after kBlocks trees: i = 1000 takes the seed of i = 0. With the root, 148591
    // nodes means 127 per tree on average.
    for (int i = 0; i < 1170; ++i) root.children.push_back(bench::MakeObjectTree(bench::kSeed + i % kBlocks));
    std::vector<unsigned char> block;
    if (!Mira3DAppAttribute::CAttributeBuilder::SaveAttributeToBuffer(block, root)) std::abort();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
}

// batch_bench --write-collection DIR: only the blocks, for timing the
// installed tool on them (bench/batch.sh); --write-large-block FILE: the
// block of bench/from_json_memory.sh.
int main(int argc, char** argv) {
    // Both write modes are handled before the benchmark library sees the arguments, since it would
    // report these flags as unrecognised.
    if (argc == 3 && std::string(argv[1]) == "--write-collection") {
        WriteBlocks(argv[2]);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--write-large-block") {
        WriteLargeBlock(argv[2]);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
