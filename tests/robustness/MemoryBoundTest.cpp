// The reader's memory is bounded by the block: every announced record must
// fit in the bytes that remain less those promised to earlier records, so the
// elements it allocates are bounded by block bytes / smallest record size.
// Measured as the peak of live usable bytes (what malloc really hands out)
// while ReadAttributeFromBuffer reads crafted blocks into a default node.
//
// A byte is counted at most twice: once when a count sizes a vector for the
// records it may hold, and once more when a length (a byte block's or a
// string's) reads over it. The worst comes from byte blocks of one byte under
// a count sized for empty blocks: a vector element (24 bytes) per 4 bytes,
// and per 5 bytes read the smallest heap chunk (24 usable bytes), 10.8 times
// the block. Alone, blocks of one byte give 9.6 times; then records (a node
// record of 123 bytes becomes one DataAttribute, an extension record of 38
// bytes one DataBinExtention), and narrow text (a payload of L bytes keeps
// at most 6L bytes live while it is decoded).

#include "AllocHooks.h"
#include "FailsAndKeeps.h"
#include "RobustnessUtil.h"
#include "serial/RecordWriter.h"

#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace {

using namespace robust;

// The bound stated for readers of the module: peak <= K * block size + C.
constexpr double kBoundFactor = 11.0;
constexpr int64_t kBoundConstant = 64 * 1024;

void Put(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void PutZeros(Bytes& b, size_t n) { b.insert(b.end(), n, 0); }
// The smallest string field a damaged block may carry: flag 1, L = 0.
void PutEmptyField(Bytes& b) {
    b.push_back(1);
    Put(b, 0);
}
void PutField(Bytes& b, uint8_t flag, const Bytes& payload) {
    b.push_back(flag);
    Put(b, static_cast<uint32_t>(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
}

// Extension record head up to and including its block count.
void PutExtensionHead(Bytes& b, uint32_t blocks) {
    PutZeros(b, 16);
    PutEmptyField(b);
    PutEmptyField(b);
    Put(b, 0);
    Put(b, blocks);
}
void PutMinimalExtension(Bytes& b) {
    PutExtensionHead(b, 0);
    Put(b, 0);
}

// Node record up to and including its extension's guid, with the given name
// field; the caller adds the rest of the extension and the child count.
void PutNodeHead(Bytes& b, const Bytes* nameField = nullptr) {
    PutZeros(b, 16);
    if (nameField)
        b.insert(b.end(), nameField->begin(), nameField->end());
    else
        PutEmptyField(b);
    PutZeros(b, 4 + 3 + 12 + 8);  // type, flag, byte, bool, uint, ulong, int, double
    PutEmptyField(b);             // stringValue
    PutZeros(b, 4 + 8 + 16);      // float, int64, guidValue
}
void PutMinimalNode(Bytes& b) {
    PutNodeHead(b);
    PutMinimalExtension(b);
    Put(b, 0);
}

struct Measured {
    bool ok;
    int64_t peak;
};

Measured Measure(const Bytes& block) {
    DataAttribute node;
    allochooks::ResetPeak();
    const int64_t base = allochooks::LiveBytes();
    const bool ok = CAttributeBuilder::ReadAttributeFromBuffer(block, node);
    return {ok, allochooks::PeakBytes() - base};
}

class MemoryBound : public ::testing::Test {
protected:
    void SetUp() override {
        if (!allochooks::Available()) GTEST_SKIP() << "the sanitizer owns the allocator";
    }
    void ExpectWithinBound(const char* what, const Bytes& block, bool shouldRead) {
        const Measured m = Measure(block);
        EXPECT_EQ(m.ok, shouldRead) << what;
        const double factor = static_cast<double>(m.peak) / static_cast<double>(block.size());
        EXPECT_LE(static_cast<double>(m.peak), kBoundFactor * static_cast<double>(block.size()) + kBoundConstant)
            << what << ": " << m.peak << " bytes for a block of " << block.size();
        RecordProperty(what, std::to_string(m.peak) + " bytes for " + std::to_string(block.size()) + " (x" +
                                 std::to_string(factor) + ")");
        std::printf("  %-40s block %10zu  peak %11lld  x%.2f\n", what, block.size(), static_cast<long long>(m.peak),
                    factor);
        worst_ = std::max(worst_, factor);
    }
    double worst_ = 0;
};

TEST_F(MemoryBound, CountsAndLengthsNearTwoToThe32) {
    Bytes base;
    ASSERT_TRUE(CAttributeBuilder::SaveAttributeToBuffer(base, DataAttribute()));
    base.resize(base.size() + 4096, 0);  // a page of slack behind the record
    const size_t childCount = 127, blockCount = 119, subCount = 123, nameLength = 17, valueLength = 51;
    for (uint32_t value : {0xFFFFFFFFu, 0xFFFFFFFEu, 0x80000000u, 0x7FFFFFFFu, 0x01000000u}) {
        for (size_t at : {childCount, blockCount, subCount, nameLength, valueLength}) {
            Bytes block = base;
            std::memcpy(block.data() + at, &value, 4);
            ExpectWithinBound(("u32 " + std::to_string(value) + " at " + std::to_string(at)).c_str(), block, false);
        }
    }
    // One byte block announced with a length near 2^32.
    Bytes block;
    PutNodeHead(block);
    PutExtensionHead(block, 1);
    Put(block, 0xFFFFFFF0u);
    PutZeros(block, 4096);
    ExpectWithinBound("byte block length 2^32-16", block, false);
}

TEST_F(MemoryBound, LongRunsOfSmallestRecords) {
    constexpr uint32_t kChildren = 100000;
    {
        Bytes block;
        PutNodeHead(block);
        PutMinimalExtension(block);
        Put(block, kChildren);
        for (uint32_t i = 0; i < kChildren; ++i) PutMinimalNode(block);
        ExpectWithinBound("100000 smallest children", block, true);
        block.pop_back();
        ExpectWithinBound("the same, one byte short", block, false);
    }
    for (uint32_t size : {0u, 1u, 2u, 8u, 24u, 25u}) {
        constexpr uint32_t kBlocks = 500000;
        Bytes block;
        PutNodeHead(block);
        PutExtensionHead(block, kBlocks);
        for (uint32_t i = 0; i < kBlocks; ++i) {
            Put(block, size);
            PutZeros(block, size);
        }
        Put(block, 0);
        Put(block, 0);
        ExpectWithinBound(("500000 byte blocks of " + std::to_string(size)).c_str(), block, true);
    }
    {
        constexpr uint32_t kSubs = 200000;
        Bytes block;
        PutNodeHead(block);
        PutExtensionHead(block, 0);
        Put(block, kSubs);
        for (uint32_t i = 0; i < kSubs; ++i) PutMinimalExtension(block);
        Put(block, 0);
        ExpectWithinBound("200000 empty extension records", block, true);
    }
    {
        // Counts that promise exactly the bytes present, with nothing valid
        // in them: the vectors are sized, then the first record fails.
        Bytes block;
        PutNodeHead(block);
        PutMinimalExtension(block);
        Put(block, kChildren);
        Bytes garbage(static_cast<size_t>(kChildren) * 123, 0xFF);
        block.insert(block.end(), garbage.begin(), garbage.end());
        ExpectWithinBound("100000 children announced, garbage", block, false);
    }
}

// Damaged counts that the bytes cannot back: one record more than the bytes
// hold, more records than the bytes hold at the size they come in, and
// records or lengths read from bytes promised to records announced earlier
// (a sub-extension or child whose own records or name lie over its later
// siblings). No vector may grow past what was sized from the count, and the
// worst of these is the worst of all blocks.
TEST_F(MemoryBound, CountsThatTheBytesCannotBack) {
    constexpr uint32_t kBlocks = 500000, kSubs = 200000, kChildren = 100000;
    const auto blocks = [](Bytes& b, uint32_t n, uint32_t size) {
        for (uint32_t i = 0; i < n; ++i) {
            Put(b, size);
            PutZeros(b, size);
        }
    };
    struct Case {
        std::string what;
        Bytes block;
    };
    std::vector<Case> cases;
    for (uint32_t size : {0u, 1u}) {
        Case c{"one more byte block of " + std::to_string(size) + " than the bytes hold", {}};
        PutNodeHead(c.block);
        PutExtensionHead(c.block, kBlocks + 1);
        blocks(c.block, kBlocks, size);
        cases.push_back(std::move(c));
    }
    {
        // Sized for empty blocks, read as blocks of one byte: the vector holds
        // an element per 4 bytes while each read block takes 5 and a chunk.
        Case c{"one-byte blocks under a count for empty ones", {}};
        PutNodeHead(c.block);
        PutExtensionHead(c.block, kBlocks * 5 / 4);
        blocks(c.block, kBlocks, 1);
        cases.push_back(std::move(c));
    }
    {
        Case c{"one more extension record than the bytes hold", {}};
        PutNodeHead(c.block);
        PutExtensionHead(c.block, 0);
        Put(c.block, kSubs + 1);
        for (uint32_t i = 0; i < kSubs; ++i) PutMinimalExtension(c.block);
        cases.push_back(std::move(c));
    }
    {
        Case c{"one more child than the bytes hold", {}};
        PutNodeHead(c.block);
        PutMinimalExtension(c.block);
        Put(c.block, kChildren + 1);
        for (uint32_t i = 0; i < kChildren; ++i) PutMinimalNode(c.block);
        cases.push_back(std::move(c));
    }
    for (uint32_t size : {0u, 1u}) {
        // Sub-extensions announced for all the bytes behind; the first one
        // announces byte blocks over its siblings' bytes.
        Case c{"byte blocks of " + std::to_string(size) + " over promised extension records", {}};
        Bytes sub;
        PutExtensionHead(sub, kBlocks);
        blocks(sub, kBlocks, size);
        PutNodeHead(c.block);
        PutExtensionHead(c.block, 0);
        Put(c.block, static_cast<uint32_t>(sub.size() / 38));
        c.block.insert(c.block.end(), sub.begin(), sub.end());
        cases.push_back(std::move(c));
    }
    for (uint8_t flag : {0, 2}) {
        // Extension records announced for all the bytes behind; the first one
        // holds a narrow name over its siblings' bytes.
        Case c{"a narrow name (flag " + std::to_string(flag) + ") over promised extension records", {}};
        Bytes sub(16, 0);
        PutField(sub, flag, Bytes(4 << 20, 'a'));
        PutEmptyField(sub);
        PutZeros(sub, 12);
        PutNodeHead(c.block);
        PutExtensionHead(c.block, 0);
        Put(c.block, static_cast<uint32_t>(sub.size() / 38));
        c.block.insert(c.block.end(), sub.begin(), sub.end());
        cases.push_back(std::move(c));
    }
    {
        Case c{"extension records over promised children", {}};
        Bytes child;
        PutNodeHead(child);
        PutExtensionHead(child, 0);
        Put(child, kSubs);
        for (uint32_t i = 0; i < kSubs; ++i) PutMinimalExtension(child);
        PutNodeHead(c.block);
        PutMinimalExtension(c.block);
        Put(c.block, static_cast<uint32_t>(child.size() / 123));
        c.block.insert(c.block.end(), child.begin(), child.end());
        cases.push_back(std::move(c));
    }
    for (const auto& c : cases) ExpectWithinBound(c.what.c_str(), c.block, false);
}

TEST_F(MemoryBound, NestingAMillionLevelsDeep) {
    constexpr uint32_t kLevels = 1000000;
    {
        Bytes block;
        block.reserve(static_cast<size_t>(kLevels) * 123);
        for (uint32_t i = 0; i < kLevels; ++i) {
            PutNodeHead(block);
            PutMinimalExtension(block);
            Put(block, i + 1 < kLevels ? 1 : 0);
        }
        ExpectWithinBound("children a million deep", block, false);
    }
    {
        Bytes block;
        PutNodeHead(block);
        for (uint32_t i = 0; i < kLevels; ++i) {
            PutExtensionHead(block, 0);
            Put(block, i + 1 < kLevels ? 1 : 0);
        }
        Put(block, 0);
        ExpectWithinBound("extensions a million deep", block, false);
    }
}

TEST_F(MemoryBound, LongAndNarrowStrings) {
    constexpr size_t kLength = 4 << 20;
    for (uint8_t flag : {uint8_t{1}, uint8_t{0}, uint8_t{2}}) {
        Bytes payload(kLength, 'a');
        payload.back() = 0;
        Bytes name;
        PutField(name, flag, payload);
        Bytes block;
        PutNodeHead(block, &name);
        PutMinimalExtension(block);
        Put(block, 0);
        ExpectWithinBound(("a 4 MiB name with flag " + std::to_string(flag)).c_str(), block, true);
    }
    {
        // Many children with short narrow names, just past the small-string
        // buffer.
        constexpr uint32_t kChildren = 50000;
        Bytes name;
        PutField(name, 0, Bytes{'a', 'b', 'c', 'd', 0});
        Bytes block;
        PutNodeHead(block);
        PutMinimalExtension(block);
        Put(block, kChildren);
        for (uint32_t i = 0; i < kChildren; ++i) {
            PutNodeHead(block, &name);
            PutMinimalExtension(block);
            Put(block, 0);
        }
        ExpectWithinBound("50000 children with narrow names", block, true);
    }
}

TEST_F(MemoryBound, FlippedBytesOfARealBlock) {
    Bytes sample;
    ASSERT_TRUE(CAttributeBuilder::SaveAttributeToBuffer(sample, SampleTree()));
    std::mt19937_64 rng(6);
    double worst = 0;
    for (int i = 0; i < 3000; ++i) {
        Bytes block = sample;
        for (int flips = 1 + static_cast<int>(rng() % 4); flips > 0; --flips)
            block[rng() % block.size()] ^= static_cast<unsigned char>(1u << (rng() % 8));
        const Measured m = Measure(block);
        EXPECT_LE(static_cast<double>(m.peak), kBoundFactor * static_cast<double>(block.size()) + kBoundConstant);
        worst = std::max(worst, static_cast<double>(m.peak) / static_cast<double>(block.size()));
    }
    std::printf("  worst of 3000 flipped blocks: x%.2f of %zu bytes\n", worst, sample.size());
}

// A tree whose block would pass the limit is refused from its size alone:
// no allocation, no byte written, the vector as it was. The limit is lowered
// to a small block here; the public function passes 2^32 - 1.
TEST(SaveLimit, ARefusedTreeCostsNothing) {
    DataAttribute tree = SampleTree();
    tree.extension.binBlocks.insert(tree.extension.binBlocks.begin(), Bytes(5000, 7));
    Bytes block;
    ASSERT_TRUE(CAttributeBuilder::SaveAttributeToBuffer(block, tree));
    // Into one of the tree's own blocks the block is written aside first.
    DataAttribute aliased = tree;
    Bytes own(100, 1);
    // Empty, with room for the block and with too little: written in one
    // walk, or given up for the two walks.
    Bytes roomy, scant;
    roomy.reserve(2 * block.size());
    scant.reserve(block.size() - 1);
    const std::pair<Bytes*, const DataAttribute*> cases[] = {
        {&own, &tree}, {&aliased.extension.binBlocks.front(), &aliased}, {&roomy, &tree}, {&scant, &tree}};
    for (const auto& [buffer, root] : cases) {
        uint64_t allocations = 0;
        EXPECT_TRUE(testutil::FailsAndKeeps(
            [&] {
                const uint64_t start = allochooks::Allocations();
                const bool saved = mira3d::detail::SaveTree(*buffer, *root, block.size() - 1);
                allocations = allochooks::Allocations() - start;
                return saved;
            },
            *buffer));
        if (allochooks::Available()) {
            EXPECT_EQ(allocations, 0u);
        }
        EXPECT_TRUE(mira3d::detail::SaveTree(*buffer, *root, block.size()));
        EXPECT_EQ(*buffer, block);
    }
}

// An empty vector whose storage the block outgrows keeps the records
// written and has only the rest of the tree sized: wherever the walk stops
// (a shallow record or a deep one, with later siblings at every level above
// it or none), the block is the tree's, and a refusal found in the rest
// leaves the vector empty with its storage and allocates nothing.
TEST(SaveLimit, AnEmptyVectorOutgrownAnywhere) {
    DataAttribute tree = SampleTree();
    tree.children.front().extension.binBlocks.emplace_back(1500, 7);
    Bytes block;
    ASSERT_TRUE(CAttributeBuilder::SaveAttributeToBuffer(block, tree));
    std::vector<size_t> rooms;
    for (size_t room = 1; room < block.size(); room += 11) rooms.push_back(room);
    rooms.push_back(block.size() - 1);
    for (size_t room : rooms) {
        Bytes out;
        out.reserve(room);
        ASSERT_TRUE(mira3d::detail::SaveTree(out, tree, UINT32_MAX)) << room;
        EXPECT_EQ(out, block) << room;

        Bytes refused;
        refused.reserve(room);
        const size_t capacity = refused.capacity();
        const uint64_t before = allochooks::Allocations();
        const bool saved = mira3d::detail::SaveTree(refused, tree, block.size() - 1);
        const uint64_t allocations = allochooks::Allocations() - before;
        EXPECT_FALSE(saved) << room;
        EXPECT_TRUE(refused.empty()) << room;
        EXPECT_EQ(refused.capacity(), capacity) << room;
        if (allochooks::Available()) {
            EXPECT_EQ(allocations, 0u) << room;
        }
    }
}

// Into the caller's memory the limit is met exactly too, and a refused tree
// asks for none.
TEST(SaveLimit, CallerMemoryIsAskedForOnlyWithinTheLimit) {
    DataAttribute tree = SampleTree();
    tree.extension.binBlocks.insert(tree.extension.binBlocks.begin(), Bytes(5000, 7));
    Bytes block;
    ASSERT_TRUE(CAttributeBuilder::SaveAttributeToBuffer(block, tree));
    struct Memory {
        Bytes bytes;
        int asked = 0;
    };
    const auto hand = [](void* context, size_t n) -> unsigned char* {
        auto& m = *static_cast<Memory*>(context);
        ++m.asked;
        m.bytes.assign(n, 0xCC);
        return m.bytes.data();
    };
    for (size_t limit : {size_t{0}, block.size() - 1, block.size(), block.size() + 1}) {
        Memory memory;
        const bool fits = limit >= block.size();
        EXPECT_EQ(mira3d::detail::SaveTreeInto(tree, limit, hand, &memory), fits) << limit;
        EXPECT_EQ(memory.asked, fits ? 1 : 0) << limit;
        EXPECT_EQ(memory.bytes, fits ? block : Bytes()) << limit;
    }
}

// A save keeps nothing once it returns: the storage it made is the vector's,
// of about the block's length, and freeing the vector gives back all it took.
TEST(SaveLimit, NothingOutlivesASave) {
    DataAttribute big = SampleTree();
    big.extension.binBlocks.insert(big.extension.binBlocks.begin(), Bytes(size_t{1} << 20, 7));
    const int64_t live = allochooks::LiveAllocations();
    const int64_t liveBytes = allochooks::LiveBytes();
    {
        Bytes out;
        ASSERT_TRUE(CAttributeBuilder::SaveAttributeToBuffer(out, big));
        ASSERT_TRUE(CAttributeBuilder::SaveAttributeToBuffer(out, big));
        EXPECT_EQ(out.capacity(), out.size());
    }
    Bytes small;
    const bool saved = CAttributeBuilder::SaveAttributeToBuffer(small, DataAttribute());
    const size_t size = small.size(), capacity = small.capacity();
    Bytes().swap(small);
    // Counted before any failure report allocates.
    const int64_t liveAfter = allochooks::LiveAllocations();
    const int64_t liveBytesAfter = allochooks::LiveBytes();
    ASSERT_TRUE(saved);
    EXPECT_EQ(size, 131u);
    EXPECT_LE(capacity, 2 * size);
    if (allochooks::Available()) {
        EXPECT_EQ(liveAfter, live);
        EXPECT_EQ(liveBytesAfter, liveBytes);
    }
}

// Whether the block goes into the vector's own storage (it holds the block)
// or into fresh storage (it is too short), the limit is met exactly and a
// failed save leaves the vector as it was. An empty vector is written in one
// walk while its storage lasts, and given up for the two walks where the
// block outgrows it: neither a vector that holds the block nor a refusal
// costs an allocation, whatever the vector held. The larger tree's first
// record is longer than the steps by which that walk raises the size.
TEST(SaveLimit, ExactWhateverStorageTheVectorHas) {
    DataAttribute tree = SampleTree();
    tree.extension.binBlocks.insert(tree.extension.binBlocks.begin(), Bytes(5000, 7));
    DataAttribute big = tree;
    big.extension.binBlocks.front().resize(300000);
    for (const DataAttribute* root : {&tree, &big}) {
        Bytes block;
        ASSERT_TRUE(CAttributeBuilder::SaveAttributeToBuffer(block, *root));
        for (const Bytes& start : {Bytes{1, 2, 3}, Bytes{}}) {
            for (size_t room : {size_t{0}, block.size() - 1, block.size(), 4 * block.size()}) {
                for (size_t limit : {block.size() - 1, block.size(), block.size() + 1}) {
                    SCOPED_TRACE(std::to_string(block.size()) + " bytes, " + std::to_string(start.size()) +
                                 " held, room " + std::to_string(room) + ", limit " + std::to_string(limit));
                    Bytes out = start;
                    out.reserve(room);
                    const size_t capacity = out.capacity();
                    const bool fits = limit >= block.size();
                    const uint64_t before = allochooks::Allocations();
                    EXPECT_EQ(mira3d::detail::SaveTree(out, *root, limit), fits);
                    const uint64_t allocations = allochooks::Allocations() - before;
                    EXPECT_EQ(out, fits ? block : start);
                    if (!fits || room >= block.size()) {
                        EXPECT_EQ(out.capacity(), capacity);
                        if (allochooks::Available()) {
                            EXPECT_EQ(allocations, 0u);
                        }
                    }
                }
            }
        }
    }
    Bytes block;
    ASSERT_TRUE(CAttributeBuilder::SaveAttributeToBuffer(block, tree));
    // Saved again and again into the same vector, and into fresh ones.
    Bytes again;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(CAttributeBuilder::SaveAttributeToBuffer(again, i == 1 ? big : tree));
        Bytes fresh;
        ASSERT_TRUE(CAttributeBuilder::SaveAttributeToBuffer(fresh, i == 1 ? big : tree));
        EXPECT_EQ(again, fresh);
        if (i != 1) {
            EXPECT_EQ(again, block);
        }
    }
}

}  // namespace
