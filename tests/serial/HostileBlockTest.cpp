#include "TestUtil.h"

namespace {

using namespace testutil;
using Mira3DAppAttribute::BlockReadFailure;
using Mira3DAppAttribute::CAttributeBuilder;
using Mira3DAppAttribute::InspectAttributeBlock;

// Offsets in a default node record.
constexpr size_t kBlockCountAt = 119;
constexpr size_t kSubCountAt = 123;
constexpr size_t kChildCountAt = 127;

Bytes WithU32(Bytes b, size_t at, uint32_t v) {
    const Bytes le = U32(v);
    std::copy(le.begin(), le.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
}

BlockReadFailure Inspect(const Bytes& block) {
    DataAttribute node;
    BlockReadFailure failure;
    EXPECT_FALSE(InspectAttributeBlock(block, node, nullptr, &failure, nullptr));
    EXPECT_TRUE(failure.failed);
    return failure;
}

TEST(HostileBlock, HugeCountsSizeNoMoreThanTheBytesHold) {
    const Bytes base = Save(DataAttribute());
    struct Case {
        size_t at;
        uint32_t count;
        const char* brokeAt;
        const char* counted;
    } cases[] = {
        {kChildCountAt, 0xFFFFFFFF, "root.children[0].guid", "root.children"},
        // the child and sub-extension counts behind it read as two empty blocks
        {kBlockCountAt, 0xFFFFFFFF, "root.extension.binBlocks[2]", "root.extension.binBlocks"},
        {kSubCountAt, 0x80000000, "root.extension.subExtensions[0].guid", "root.extension.subExtensions"},
    };
    for (const auto& c : cases) {
        DataAttribute node;
        EXPECT_FALSE(CAttributeBuilder::ReadAttributeFromBuffer(WithU32(base, c.at, c.count), node));
        // Only the records that the bytes hold, and the one reading broke in.
        EXPECT_LE(node.children.size(), 1u);
        EXPECT_LE(node.extension.binBlocks.size(), 3u);
        EXPECT_LE(node.extension.subExtensions.size(), 1u);
        const BlockReadFailure f = Inspect(WithU32(base, c.at, c.count));
        EXPECT_EQ(f.path, c.brokeAt);
        EXPECT_NE(f.reason.find(std::string(c.counted) + " at byte " + std::to_string(c.at)), std::string::npos)
            << f.reason;
    }
}

TEST(HostileBlock, APlausibleCountMeetingTheEndIsATruncation) {
    const BlockReadFailure f = Inspect(WithU32(Save(DataAttribute()), kChildCountAt, 1));
    EXPECT_EQ(f.path, "root.children[0].guid");
    EXPECT_EQ(f.offset, 131u);
    EXPECT_EQ(f.reason, "needed 16 bytes, 0 remain");
}

TEST(HostileBlock, CountsMayNotSpendBytesPromisedToEarlierRecords) {
    // Two children announced and exactly two child records present; the first
    // child then claims one child of its own, which only the bytes of the
    // second could hold. Reading breaks off where that grandchild would begin,
    // and nothing is read twice over the same bytes.
    DataAttribute root;
    root.children.resize(2);
    Bytes block = Save(root);
    EXPECT_TRUE(CAttributeBuilder::ReadAttributeFromBuffer(block, root));
    block = WithU32(block, 131 + kChildCountAt, 1);
    const BlockReadFailure f = Inspect(block);
    EXPECT_EQ(f.path, "root.children[0].children[0]");
    EXPECT_EQ(f.offset, 262u);
    EXPECT_EQ(f.reason, "the bytes that remain belong to records announced earlier");
    DataAttribute node;
    EXPECT_FALSE(CAttributeBuilder::ReadAttributeFromBuffer(block, node));
    ASSERT_EQ(node.children.size(), 2u);
    // The grandchild stands as announced, a default node: nothing was read into it.
    ASSERT_EQ(node.children[0].children.size(), 1u);
    EXPECT_EQ(node.children[0].children[0], DataAttribute());
}

TEST(HostileBlock, HugeLengthsFailWithoutAllocating) {
    Bytes base = Save(DataAttribute());
    const Bytes strings[] = {WithU32(base, 17, 0xFFFFFFFF), WithU32(base, 51, 0xFFFFFFF0)};
    for (const auto& block : strings) {
        DataAttribute node;
        EXPECT_FALSE(CAttributeBuilder::ReadAttributeFromBuffer(block, node));
    }
    EXPECT_EQ(Inspect(strings[0]).path, "root.name");

    DataAttribute withBlock;
    withBlock.extension.binBlocks = {{1, 2, 3}};
    Bytes b = Save(withBlock);
    b = WithU32(b, kBlockCountAt + 4, 0xFFFFFFFF);
    const BlockReadFailure f = Inspect(b);
    EXPECT_EQ(f.path, "root.extension.binBlocks[0]");
    EXPECT_EQ(f.offset, kBlockCountAt + 8);
}

Bytes NestedChain(size_t depth) {
    // Each record announces one child; the innermost announces none.
    const Bytes record = Save(DataAttribute());
    Bytes out;
    out.reserve(record.size() * depth);
    for (size_t i = 0; i < depth; ++i) {
        Bytes r = WithU32(record, kChildCountAt, i + 1 < depth ? 1 : 0);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

TEST(HostileBlock, NestingIsBounded) {
    DataAttribute node;
    EXPECT_TRUE(CAttributeBuilder::ReadAttributeFromBuffer(NestedChain(CDataBlockExt::kMaxNestingDepth - 1), node));
    const Bytes tooDeep = NestedChain(CDataBlockExt::kMaxNestingDepth + 5);
    EXPECT_FALSE(CAttributeBuilder::ReadAttributeFromBuffer(tooDeep, node));
    EXPECT_NE(Inspect(tooDeep).reason.find("nested deeper"), std::string::npos);

    // Nested extension records count as levels too.
    Bytes ext;
    const Bytes emptyExt = Concat({Zeros(16), {1, 2, 0, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0, 0}, Zeros(8)});
    for (int i = 0; i < 3000; ++i) ext = Concat({ext, emptyExt, U32(1)});
    const Bytes record = Save(DataAttribute());
    const Bytes head(record.begin(), record.begin() + 85);
    EXPECT_FALSE(CAttributeBuilder::ReadAttributeFromBuffer(Concat({head, ext}), node));
}

// A block cut at or inside the last of two announced records, read into a
// default node: both elements are there, the second as far as the bytes
// reached (here: a default, or its first guid bytes).
TEST(HostileBlock, ACutBlockLeavesAsManyElementsAsAnnounced) {
    const struct {
        const char* what;
        void (*grow)(DataAttribute&);                             // adds one element
        size_t (*elements)(const DataAttribute&);                 // how many there are
        bool (*secondFrom)(const DataAttribute&, unsigned char);  // element 1 default but its first bytes
        size_t tail;                                              // bytes of the record behind the elements
    } cases[] = {
        {"children", [](DataAttribute& n) { n.children.emplace_back(); },
         [](const DataAttribute& n) { return n.children.size(); },
         [](const DataAttribute& n, unsigned char b) {
             DataAttribute expected;
             expected.guid.Data1 = b ? 0x01010101u * b : 0;
             return n.children[1] == expected;
         },
         0},
        {"subExtensions", [](DataAttribute& n) { n.extension.subExtensions.emplace_back(); },
         [](const DataAttribute& n) { return n.extension.subExtensions.size(); },
         [](const DataAttribute& n, unsigned char b) {
             DataBinExtention expected;
             expected.guid.Data1 = b ? 0x01010101u * b : 0;
             return n.extension.subExtensions[1] == expected;
         },
         4},
        {"binBlocks",
         [](DataAttribute& n) {
             n.extension.binBlocks.push_back({9, 9, 9});
         },
         [](const DataAttribute& n) { return n.extension.binBlocks.size(); },
         [](const DataAttribute& n, unsigned char) { return n.extension.binBlocks[1].empty(); }, 8},
    };
    for (const auto& c : cases) {
        DataAttribute one, two;
        c.grow(one);
        c.grow(two);
        c.grow(two);
        const Bytes whole = Save(two);
        const size_t second = Save(one).size() - c.tail;
        // Cut where the second record begins, and 4 bytes into it.
        for (const size_t cut : {second, second + 4}) {
            SCOPED_TRACE(std::string(c.what) + " cut at " + std::to_string(cut));
            Bytes block(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            if (cut > second) std::fill(block.begin() + static_cast<std::ptrdiff_t>(second), block.end(), 0xAB);
            DataAttribute node;
            EXPECT_FALSE(CAttributeBuilder::ReadAttributeFromBuffer(block, node));
            ASSERT_EQ(c.elements(node), 2u);
            const bool blocks = std::string(c.what) == "binBlocks";
            EXPECT_TRUE(c.secondFrom(node, cut > second && !blocks ? 0xAB : 0));
        }
    }
}

// A read that breaks off keeps what it never reached: elements past the ones
// the remaining bytes could hold stay in place, unchanged.
TEST(HostileBlock, AFailedReadKeepsTheElementsItNeverReached) {
    DataAttribute target;
    target.extension.binBlocks = {{1}, {2, 2}, {3, 3, 3}};
    target.extension.subExtensions.resize(3);
    target.children.resize(3);
    for (int i = 0; i < 3; ++i) {
        target.extension.subExtensions[i].extType = 10u + i;
        target.children[i].name = u"kept";
        target.children[i].intValue = 20 + i;
    }
    const Bytes record = Save(DataAttribute());
    // Each count says 3, and the block ends right behind it.
    for (const size_t at : {kBlockCountAt, kSubCountAt, kChildCountAt}) {
        Bytes block = WithU32(record, at, 3);
        block.resize(at + 4);
        if (at == kBlockCountAt) block.resize(at + 8);  // the sub-extension count as block 0's length
        DataAttribute node = target;
        EXPECT_FALSE(CAttributeBuilder::ReadAttributeFromBuffer(block, node)) << at;
        if (at == kBlockCountAt) {
            EXPECT_EQ(node.extension.binBlocks, (std::vector<Bytes>{{}, {2, 2}, {3, 3, 3}}));
        } else {
            EXPECT_EQ(node.extension.binBlocks, std::vector<Bytes>()) << at;
        }
        if (at <= kSubCountAt) {
            EXPECT_EQ(node.extension.subExtensions, target.extension.subExtensions) << at;
        } else {
            EXPECT_EQ(node.extension.subExtensions.size(), 0u);
        }
        EXPECT_EQ(node.children.size(), 3u) << at;
        if (at == kChildCountAt) {
            EXPECT_EQ(node.children, target.children);
        }
    }
}

// The fuzz invariant: a failed read leaves a tree that saves and reads back,
// also when it fails at the nesting limit.
TEST(HostileBlock, AReadFailingAtTheNestingLimitLeavesATreeThatSaves) {
    // 999 nested extension records (the root's own and 998 below it) whose
    // innermost announces one more, with the smallest string fields: 38 KB.
    const Bytes record = Save(DataAttribute());
    Bytes extensions(record.begin(), record.begin() + 85);
    const Bytes smallest = Concat({Zeros(16), {1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, Zeros(8)});
    for (size_t i = 0; i + 1 < CDataBlockExt::kMaxNestingDepth; ++i)
        extensions = Concat({extensions, smallest, U32(1)});
    extensions = Concat({extensions, Zeros(4096)});
    const Bytes cases[] = {extensions, NestedChain(CDataBlockExt::kMaxNestingDepth),
                           NestedChain(CDataBlockExt::kMaxNestingDepth + 1)};
    for (const Bytes& block : cases) {
        DataAttribute node;
        EXPECT_FALSE(CAttributeBuilder::ReadAttributeFromBuffer(block, node));
        EXPECT_NE(Inspect(block).reason.find("nested deeper"), std::string::npos);
        Bytes saved;
        ASSERT_TRUE(CAttributeBuilder::SaveAttributeToBuffer(saved, node)) << block.size();
        DataAttribute back;
        ASSERT_TRUE(CAttributeBuilder::ReadAttributeFromBuffer(saved, back));
        EXPECT_EQ(back, node);
    }
}

TEST(HostileBlock, BitFlipsNeverBreakTheReader) {
    std::mt19937_64 rng(5);
    DataAttribute tree = RandomTree(rng);
    tree.extension.binBlocks = {{1, 2, 3, 4}};
    const Bytes block = Save(tree);
    for (size_t i = 0; i < block.size(); ++i) {
        for (int bit = 0; bit < 8; bit += 3) {
            Bytes damaged = block;
            damaged[i] ^= static_cast<unsigned char>(1 << bit);
            DataAttribute node;
            if (CAttributeBuilder::ReadAttributeFromBuffer(damaged, node)) {
                DataAttribute again;
                EXPECT_TRUE(CAttributeBuilder::ReadAttributeFromBuffer(Save(node), again));
                EXPECT_EQ(again, node);
            }
        }
    }
}

// Without diagnostics the reader takes a fast path that hands every unusual
// record (short, narrow text, a count past the bytes, the nesting limit) to
// the checked reader: on any block both give the same result, the same bytes
// consumed and the same tree, into an empty target or one holding a tree.
TEST(HostileBlock, TheFastReaderAgreesWithTheCheckedOne) {
    std::mt19937_64 rng(11);
    DataAttribute tree = RandomTree(rng, 3);
    tree.children.resize(std::max<size_t>(tree.children.size(), 2));
    tree.extension.binBlocks = {{1, 2, 3, 4}, {}};
    tree.extension.subExtensions.resize(2);
    tree.extension.subExtensions[1].subExtensions.resize(1);
    // Byte blocks where the fast reader reads them: in children and their
    // sub-extensions.
    tree.children[0].extension.binBlocks = {{1, 2}, {3}};
    tree.children[1].extension.subExtensions.resize(1);
    tree.children[1].extension.subExtensions[0].binBlocks = {{4, 5, 6}};
    Bytes block = Save(tree);
    // A narrow string field in the middle: the root's name (flag 0).
    Bytes narrow = block;
    narrow[16] = 0;
    // Elements the reader overwrites and, past them, makes: more byte blocks
    // and sub-extensions than the block has in some places, fewer in others.
    DataAttribute populated;
    populated.children.resize(5);
    populated.extension.subExtensions.resize(3);
    populated.children[2].name = u"kept";
    populated.children[0].extension.binBlocks = {{9}, {9}, {9}, {9}};
    populated.children[1].extension.subExtensions.resize(3);
    populated.children[1].extension.subExtensions[0].binBlocks = {{8, 8}, {8}};
    populated.children[1].extension.binBlocks = {{7}};
    const auto agree = [&](const Bytes& b) {
        for (const DataAttribute& target : {DataAttribute(), populated}) {
            DataAttribute fast = target, checked = target;
            uint64_t fastAt = 0, checkedAt = 0;
            BlockReadFailure failure;
            const bool ok = InspectAttributeBlock(b, fast, nullptr, nullptr, &fastAt);
            ASSERT_EQ(InspectAttributeBlock(b, checked, nullptr, &failure, &checkedAt), ok);
            ASSERT_EQ(fastAt, checkedAt);
            ASSERT_EQ(fast, checked);
        }
    };
    for (const Bytes* whole : {&block, &narrow}) {
        for (size_t cut = 0; cut <= whole->size(); ++cut) agree(Bytes(whole->begin(), whole->begin() + cut));
        for (size_t i = 0; i < whole->size(); ++i) {
            for (unsigned char value : {0x00, 0xFF}) {
                Bytes damaged = *whole;
                damaged[i] = value;
                agree(damaged);
            }
        }
    }
}

// The plain read notes narrow text wherever it lies (the fast reader hands
// such records over), and only there: tools rely on it to skip a second,
// observed read for the many blocks without any.
TEST(HostileBlock, TheReadNotesNarrowTextInEveryStringField) {
    std::mt19937_64 rng(5);
    DataAttribute tree = RandomTree(rng, 3);
    tree.children.resize(std::max<size_t>(tree.children.size(), 2));
    tree.children[1].extension.subExtensions.resize(2);
    const Bytes block = Save(tree);
    struct Strings : Mira3DAppAttribute::BlockReadObserver {
        void OnField(const Mira3DAppAttribute::BlockFieldEvent& e) override {
            if (e.kind == Mira3DAppAttribute::BlockFieldKind::String) begins.push_back(e.begin);
        }
        std::vector<uint64_t> begins;
    } strings;
    DataAttribute scratch;
    ASSERT_TRUE(InspectAttributeBlock(block, scratch, &strings, nullptr, nullptr));
    ASSERT_GE(strings.begins.size(), 20u);
    Mira3DAppAttribute::BlockReadNotes notes;
    notes.narrowText = true;
    ASSERT_TRUE(InspectAttributeBlock(block.data(), block.size(), scratch, nullptr, nullptr, nullptr, &notes));
    EXPECT_FALSE(notes.narrowText);
    for (const uint64_t begin : strings.begins) {
        for (const unsigned char flag : {0x00, 0x02}) {
            Bytes narrow = block;
            narrow[begin] = flag;
            DataAttribute read;
            ASSERT_TRUE(InspectAttributeBlock(narrow.data(), narrow.size(), read, nullptr, nullptr, nullptr, &notes));
            EXPECT_TRUE(notes.narrowText) << "string field at byte " << begin << ", flag " << int{flag};
        }
    }
}

TEST(HostileBlock, InspectionReportsEveryFieldInOrder) {
    struct Collect : Mira3DAppAttribute::BlockReadObserver {
        void OnField(const Mira3DAppAttribute::BlockFieldEvent& e) override {
            EXPECT_EQ(e.begin, end);
            end = e.end;
            paths.emplace_back(e.path);
        }
        uint64_t end = 0;
        std::vector<std::string> paths;
    } collect;
    DataAttribute tree;
    tree.children.resize(1);
    tree.children[0].extension.binBlocks = {{9}};
    Bytes block = Save(tree);
    block.push_back(0);
    DataAttribute node;
    uint64_t consumed = 0;
    ASSERT_TRUE(InspectAttributeBlock(block, node, &collect, nullptr, &consumed));
    EXPECT_EQ(consumed, block.size() - 1);
    EXPECT_EQ(collect.end, consumed);
    EXPECT_EQ(collect.paths.front(), "root.guid");
    EXPECT_NE(std::find(collect.paths.begin(), collect.paths.end(), "root.children[0].extension.binBlocks[0]"),
              collect.paths.end());
    EXPECT_EQ(collect.paths.back(), "root.children[0].children");
}

TEST(HostileBlock, TruncationIsReportedAtTheFieldThatRanShort) {
    const Bytes block = Save(DataAttribute());
    struct Case {
        size_t size;
        uint64_t offset;
        const char* path;
    } cases[] = {
        {10, 0, "root.guid"},        {18, 16, "root.name"},           {25, 23, "root.type"},
        {60, 57, "root.floatValue"}, {90, 85, "root.extension.guid"}, {129, 127, "root.children"},
    };
    for (const auto& c : cases) {
        const BlockReadFailure f = Inspect(Bytes(block.begin(), block.begin() + static_cast<long>(c.size)));
        EXPECT_EQ(f.offset, c.offset) << c.size;
        EXPECT_EQ(f.path, c.path) << c.size;
    }
}

}  // namespace
