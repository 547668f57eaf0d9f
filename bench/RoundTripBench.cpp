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
#include <string>
#include <vector>

namespace {

using Mira3DAppAttribute::CAttributeBuilder;
using Blocks = std::vector<std::vector<unsigned char>>;

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "round_trip_bench: %s\n", message.c_str());
    std::exit(2);
}

// Block by block, into a vector each: one buffer of the whole file would be
// large enough for malloc to take it from mmap, and its free would raise the
// heap's trim threshold above the kept blocks, which a Python process's heap
// gives back between passes.
Blocks ReadBlocks(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(std::string("cannot open ") + path);
    in.seekg(0, std::ios::end);
    const auto length = static_cast<size_t>(in.tellg());
    in.seekg(0);
    Blocks blocks;
    unsigned char size[4];
    while (in.read(reinterpret_cast<char*>(size), 4)) {
        const size_t n = size[0] | size[1] << 8 | size[2] << 16 | size_t{size[3]} << 24;
        if (n > length - static_cast<size_t>(in.tellg()))
            Fail("block " + std::to_string(blocks.size() + 1) + " is cut short");
        auto& block = blocks.emplace_back(n);
        if (!in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(n)))
            Fail("block " + std::to_string(blocks.size()) + " is cut short");
    }
    if (in.gcount() != 0) Fail("a size is cut short after block " + std::to_string(blocks.size()));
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
