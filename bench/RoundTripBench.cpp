// Read and save of the same blocks without Python in the loop: the C++ side
// of bench/python_bench.py, which writes the blocks to a file and runs this.
//
//     round_trip_bench BLOCKS REPEAT
//
// BLOCKS holds each block after its size (4 bytes, little-endian). Prints the
// best of REPEAT passes two ways, in seconds: "dropped", every block saved
// into one reused vector, and "kept", every block saved into a vector of its
// own, all kept to the end of the pass as a Python list keeps the bytes of
// save (the heap then grows by the blocks and gives the memory back
// afterwards, as it does under Python).
#include <Mira3DAppAttribute/CAttributeBuilder.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Mira3DAppAttribute::CAttributeBuilder;
using Blocks = std::vector<std::vector<unsigned char>>;

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "round_trip_bench: %s\n", message.c_str());
    std::exit(2);
}

Blocks ReadBlocks(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(std::string("cannot open ") + path);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Blocks blocks;
    for (size_t at = 0; at < bytes.size();) {
        if (bytes.size() - at < 4) Fail("a size is cut short at byte " + std::to_string(at));
        const size_t size = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | size_t{bytes[at + 3]} << 24;
        at += 4;
        if (size > bytes.size() - at) Fail("a block is cut short at byte " + std::to_string(at));
        blocks.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    }
    return blocks;
}

double Pass(const Blocks& blocks, bool keep) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<unsigned char> out;
    {
        Blocks kept;  // freed inside the timing, as the list of save's bytes is
        if (keep) kept.reserve(blocks.size());
        for (const auto& block : blocks) {
            Mira3D::DATA::DataAttribute tree;
            out.clear();
            if (!CAttributeBuilder::ReadAttributeFromBuffer(block, tree) ||
                !CAttributeBuilder::SaveAttributeToBuffer(keep ? kept.emplace_back() : out, tree))
                Fail("a block does not round-trip");
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each figure the best of its own passes in a row, so that each meets the
// heap that its own passes leave behind.
double Best(const Blocks& blocks, int repeat, bool keep) {
    double best = Pass(blocks, keep);
    for (int r = 1; r < repeat; ++r) best = std::min(best, Pass(blocks, keep));
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) Fail("usage: round_trip_bench BLOCKS REPEAT");
    const int repeat = std::atoi(argv[2]);
    if (repeat < 1) Fail("REPEAT is a count of at least 1");
    const Blocks blocks = ReadBlocks(argv[1]);
    std::printf("dropped %.9f\nkept %.9f\n", Best(blocks, repeat, false), Best(blocks, repeat, true));
    return 0;
}
