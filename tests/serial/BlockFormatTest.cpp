/*
 * Checks the byte layout of a saved attribute tree and the rules for reading and writing it.
 * Expected blocks are put together by hand from small pieces, so a layout change that the writer
 * and the reader share still shows up. The other tests build on these blocks or on generated
 * trees: they cut them short, read them over nodes already filled, nest them to the depth bound,
 * and save them into vectors or memory supplied through a callback. Several tests also pin what a
 * refused call leaves behind, which differs between saving and reading.
 */
#include "FailsAndKeeps.h"
#include "TestUtil.h"
#include "serial/RecordWriter.h"

#include <functional>
#include <string_view>

namespace {

using namespace testutil;
using Mira3DAppAttribute::CAttributeBuilder;

// A string is a 0x01 byte, a 32-bit little-endian length, then UTF-16 units. The length is in
// bytes and counts the two-byte terminator, so an empty string has length 2 and takes 1 + 4 + 2 =
// 7 bytes.
const Bytes kEmptyString = {0x01, 0x02, 0, 0, 0, 0, 0};
// 42 bytes: a 16-byte GUID, two strings of 7, then three 32-bit fields, which are the type, the
// count of byte blocks and the count of nested extensions.
const Bytes kDefaultExtension = Concat({Zeros(16), kEmptyString, kEmptyString, Zeros(12)});

// The pieces add up to 16 + 7 + 27 + 7 + 28 + 42 + 4 = 131 bytes. The extension therefore starts
// at offset 85 and ends at 127, and the last four bytes are the child count; other tests slice
// records at these offsets.
Bytes DefaultNodeRecord() {
    return Concat(
        {Zeros(16), kEmptyString, Zeros(4 + 3 + 12 + 8), kEmptyString, Zeros(4 + 8 + 16), kDefaultExtension, Zeros(4)});
}

// Built from the leaf upwards because push_back stores a copy: the item must be complete before it
// goes into the table, and the table before it goes into the root.
DataAttribute WorkedExample() {
    DataAttribute root, table, item;
    table.type = kNodeTable;
    table.name = u"AB";
    item.type = kItemInt;
    item.name = u"N";
    item.intValue = 5;
    table.children.push_back(item);
    root.children.push_back(table);
    return root;
}

// The three records follow each other parent first, each child right after its parent's child
// count. Their sizes are 131 for the root, 135 for the table (its name is 4 bytes longer than an
// empty one) and 133 for the item, 399 in all.
Bytes WorkedExampleBytes() {
    const Bytes root = DefaultNodeRecord();
    // The tails reuse the default record where a node has nothing of its own. Offset 27 lies just
    // past the type (16 + 7 + 4) and offset 42 just past the int value; both stop at 127, ahead of
    // the child count, which differs from node to node.
    const Bytes rootFrom27(root.begin() + 27, root.begin() + 127);
    const Bytes rootFrom42(root.begin() + 42, root.begin() + 127);
    // Text units are stored last to first, with the terminator still at the end: the name AB
    // appears as 0x42, 0x41, 0. The 11 zeros after the item's type are its three one-byte fields
    // and two 32-bit values, which bring the 5 to the place of the int value.
    return Concat({
        Zeros(16),
        kEmptyString,
        Zeros(4),
        Zeros(3),
        Zeros(12),
        Zeros(8),
        kEmptyString,
        Zeros(4),
        Zeros(8),
        Zeros(16),
        kDefaultExtension,
        U32(1),
        Zeros(16),
        {0x01, 0x06, 0, 0, 0, 0x42, 0, 0x41, 0, 0, 0},
        U32(1),
        rootFrom27,
        U32(1),
        Zeros(16),
        {0x01, 0x04, 0, 0, 0, 0x4E, 0, 0, 0},
        U32(kItemInt),
        Zeros(11),
        U32(5),
        rootFrom42,
        U32(0),
    });
}

TEST(BlockFormat, DefaultNodeIs131Bytes) {
    const Bytes block = Save(DataAttribute());
    EXPECT_EQ(block.size(), 131u);
    EXPECT_EQ(Hex(block), Hex(DefaultNodeRecord()));
}

TEST(BlockFormat, WorkedExampleIs399Bytes) {
    const Bytes expected = WorkedExampleBytes();
    ASSERT_EQ(expected.size(), 399u);
    EXPECT_EQ(Hex(Save(WorkedExample())), Hex(expected));
}

TEST(BlockFormat, WorkedExampleReadsBackWithOrWithoutTrailingBytes) {
    for (int extra : {0, 1}) {
        // The second pass appends a byte that belongs to no record. The reader stops after the
        // last child it was told of, so 400 bytes give the same tree as 399.
        Bytes block = WorkedExampleBytes();
        if (extra) block.push_back(0xEE);
        DataAttribute node;
        ASSERT_TRUE(CAttributeBuilder::ReadAttributeFromBuffer(block, node));
        EXPECT_EQ(node, WorkedExample());
    }
}

// Offsets are written as the place in a record with zero-length text plus Ln and Ls, the byte
// lengths of the two strings with terminators. The type, for example, sits at 16 + 1 + 4 + Ln = 27
// here. Distinct values in each field make swapped neighbours or a wrong byte order visible.
TEST(BlockFormat, EveryFieldLandsAtItsOffset) {
    DataAttribute n;
    n.name = u"nm";  // Ln = 6
    n.type = 0x11223344;
    n.flag = true;
    n.byteValue = 0xB1;
    n.boolValue = true;
    n.uintValue = 0x01020304;
    n.ulongValue = 0x05060708;
    n.intValue = -2;
    n.doubleValue = 1.0;
    n.stringValue = u"s";  // Ls = 4
    n.floatValue = 1.0f;
    n.int64Value = 0x0102030405060708;
    n.guidValue.Data1 = 0xDDCCBBAA;
    n.extension.extType = 2;
    const Bytes b = Save(n);
    const size_t Ln = 6, Ls = 4;
    // The slice is not bounds-checked, so off + len must stay within the block.
    auto at = [&](size_t off, size_t len) { return Hex(Bytes(b.begin() + off, b.begin() + off + len)); };
    EXPECT_EQ(at(21 + Ln, 4), Hex(U32(0x11223344)));
    EXPECT_EQ(at(25 + Ln, 3), Hex({1, 0xB1, 1}));
    EXPECT_EQ(at(28 + Ln, 4), Hex(U32(0x01020304)));
    EXPECT_EQ(at(32 + Ln, 4), Hex(U32(0x05060708)));
    EXPECT_EQ(at(36 + Ln, 4), Hex(U32(0xFFFFFFFE)));
    EXPECT_EQ(at(40 + Ln, 8), Hex({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    EXPECT_EQ(at(48 + Ln, 9), Hex({1, 4, 0, 0, 0, 's', 0, 0, 0}));
    EXPECT_EQ(at(53 + Ln + Ls, 4), Hex({0, 0, 0x80, 0x3F}));
    EXPECT_EQ(at(57 + Ln + Ls, 8), Hex({8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(at(65 + Ln + Ls, 4), Hex({0xAA, 0xBB, 0xCC, 0xDD}));
    EXPECT_EQ(at(81 + Ln + Ls + 26 + 4, 4), Hex(U32(2)));  // extType behind two empty captions
    // The 131 bytes already include the terminators of an empty name and an empty string value, 2
    // bytes each, hence the minus 4: 131 + 6 + 4 - 4 = 137.
    EXPECT_EQ(b.size(), 131u + Ln + Ls - 4);
}

// Each byte block is a 32-bit length followed by its bytes, so the empty one is four zero bytes
// and still counts towards the 2. The nested extension follows the count of nested ones and has
// the same layout as its owner.
TEST(BlockFormat, ExtensionBlocksAndNesting) {
    DataAttribute n;
    n.extension.binBlocks = {{}, {0xAA, 0xBB}};
    n.extension.subExtensions.resize(1);
    n.extension.subExtensions[0].extType = 9;
    const Bytes b = Save(n);
    // Cuts out the extension alone: it starts at 85 because the name and string value are empty,
    // and the last four bytes are the node's child count.
    const Bytes ext(b.begin() + 85, b.end() - 4);
    EXPECT_EQ(Hex(ext), Hex(Concat({Zeros(16),
                                    kEmptyString,
                                    kEmptyString,
                                    U32(0),
                                    U32(2),
                                    U32(0),
                                    U32(2),
                                    {0xAA, 0xBB},
                                    U32(1),
                                    Zeros(16),
                                    kEmptyString,
                                    kEmptyString,
                                    U32(9),
                                    U32(0),
                                    U32(0)})));
    DataAttribute back;
    ASSERT_TRUE(CAttributeBuilder::ReadAttributeFromBuffer(b, back));
    EXPECT_EQ(back, n);
    ASSERT_EQ(back.extension.binBlocks.size(), 2u);
    EXPECT_TRUE(back.extension.binBlocks[0].empty());
}

// The blob is a 32-bit count followed by the strings in list order, each with its units reversed
// like a name: bc is stored as 0x63, 0x62. An empty list is just the zero count.
TEST(BlockFormat, StringListBlob) {
    Bytes blob;
    ASSERT_TRUE(SaveStringListToBuffer(blob, {CString(u"a"), CString(u"bc")}));
    EXPECT_EQ(Hex(blob), Hex({2, 0, 0, 0, 1, 4, 0, 0, 0, 0x61, 0, 0, 0, 1, 6, 0, 0, 0, 0x63, 0, 0x62, 0, 0, 0}));

    CDataBlockExt s;
    s.Attach(blob.data(), blob.size());
    // The list starts with an entry to show that reading appends to it and does not replace it.
    std::vector<CString> list = {CString(u"x")};
    ASSERT_TRUE(s.ReadStringList(list));
    EXPECT_EQ(list, (std::vector<CString>{CString(u"x"), CString(u"a"), CString(u"bc")}));

    ASSERT_TRUE(SaveStringListToBuffer(blob, {}));
    EXPECT_EQ(Hex(blob), Hex(Zeros(4)));
}

// Vectors of fewer than four bytes must be refused before the node is changed. Longer blocks that
// turn out to be cut short give no such promise, as the next test shows.
TEST(BlockFormat, ShortVectorsLeaveTheNodeAlone) {
    std::mt19937_64 rng(3);
    const DataAttribute before = RandomTree(rng);
    for (size_t n : {0, 1, 3}) {
        DataAttribute node = before;
        EXPECT_TRUE(
            FailsAndKeeps([&] { return CAttributeBuilder::ReadAttributeFromBuffer(Bytes(n, 0x55), node); }, node))
            << n;
    }
}

// A failed read is not rolled back. The ten bytes present overwrite the first ten of the node's
// GUID, and the remaining six keep their 0xEE, so a caller cannot count on the old node after a
// failure.
TEST(BlockFormat, TruncatedBlockReplacesTheFirstGuidBytes) {
    const Bytes block = WorkedExampleBytes();
    Bytes first10(block.begin(), block.begin() + 10);
    first10[0] = 0x77;
    first10[9] = 0x99;
    DataAttribute node;
    node.guid = {0xEEEEEEEE, 0xEEEE, 0xEEEE, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}};
    EXPECT_FALSE(CAttributeBuilder::ReadAttributeFromBuffer(first10, node));
    const auto* g = reinterpret_cast<const unsigned char*>(&node.guid);
    EXPECT_EQ(g[0], 0x77);
    EXPECT_EQ(g[9], 0x99);
    EXPECT_EQ(g[10], 0xEE);
    EXPECT_EQ(g[15], 0xEE);
}

// Each proper prefix has to fail, including those that end exactly between two fields or two
// records, because the counts already read still announce more.
TEST(BlockFormat, EveryTruncationFailsAndNoneCrashes) {
    std::mt19937_64 rng(11);
    const Bytes block = Save(RandomTree(rng));
    for (size_t n = 0; n < block.size(); ++n) {
        DataAttribute node;
        EXPECT_FALSE(CAttributeBuilder::ReadAttributeFromBuffer(Bytes(block.begin(), block.begin() + n), node)) << n;
    }
}

// binaryValue exists in memory only. Saving leaves it out, so the block equals the one without it,
// and reading does not touch it: a fresh node has it empty, while a node that already held 1, 2, 3
// keeps them.
TEST(BlockFormat, BinaryValueIsNotCarried) {
    DataAttribute tree = WorkedExample();
    tree.children[0].children[0].binaryValue = {1, 2, 3};
    const Bytes block = Save(tree);
    EXPECT_EQ(block, WorkedExampleBytes());

    DataAttribute fresh;
    ASSERT_TRUE(CAttributeBuilder::ReadAttributeFromBuffer(block, fresh));
    EXPECT_TRUE(fresh.children[0].children[0].binaryValue.empty());

    ASSERT_TRUE(CAttributeBuilder::ReadAttributeFromBuffer(block, tree));
    EXPECT_EQ(tree.children[0].children[0].binaryValue, (Bytes{1, 2, 3}));
}

// Reading fills existing children in place. Three old children shrink to one, and the survivor
// takes the block's name and value and loses its own two children, yet its binaryValue of 0 shows
// it is still the first old child and not a new one.
TEST(BlockFormat, ReadingResizesChildrenAndKeepsTheFirst) {
    DataAttribute block;
    DataAttribute child;
    child.name = u"new";
    child.intValue = 42;
    block.children.push_back(child);

    DataAttribute target;
    for (int i = 0; i < 3; ++i) {
        DataAttribute old;
        old.name = u"old";
        old.binaryValue = {static_cast<unsigned char>(i)};
        old.children.resize(2);
        target.children.push_back(old);
    }
    ASSERT_TRUE(CAttributeBuilder::ReadAttributeFromBuffer(Save(block), target));
    ASSERT_EQ(target.children.size(), 1u);
    EXPECT_EQ(target.children[0].name, CString(u"new"));
    EXPECT_EQ(target.children[0].intValue, 42);
    EXPECT_TRUE(target.children[0].children.empty());
    EXPECT_EQ(target.children[0].binaryValue, (Bytes{0}));
}

TEST(BlockFormat, SaveReplacesWhatTheVectorHeld) {
    Bytes out(1000, 0xCC);
    ASSERT_TRUE(CAttributeBuilder::SaveAttributeToBuffer(out, DataAttribute()));
    EXPECT_EQ(out, DefaultNodeRecord());
}

TEST(BlockFormat, GeneratedTreesRoundTripByteForByte) {
    std::mt19937_64 rng(2024);
    for (int i = 0; i < 200; ++i) {
        const DataAttribute tree = RandomTree(rng);
        const Bytes block = Save(tree);
        DataAttribute back;
        ASSERT_TRUE(CAttributeBuilder::ReadAttributeFromBuffer(block, back)) << i;
        EXPECT_EQ(back, tree) << i;
        // Saving again compares the bytes themselves, which would also reveal a difference that
        // the comparison of nodes does not look at.
        EXPECT_EQ(Save(back), block) << i;
    }
}

// Makes node the top of a chain of single children as deep as a block may
// nest; gives the deepest, whose extension is already one level too far.
DataAttribute* DeepestOfChain(DataAttribute& node) {
    // The node passed in is level 1 and each pass adds one level, so a bound of 4 would give three
    // passes, four nodes and a deepest extension at level 5. The pointer returned stays valid only
    // while the chain above it is left alone.
    DataAttribute* at = &node;
    for (unsigned i = 1; i < CDataBlockExt::kMaxNestingDepth; ++i) {
        at->children.resize(1);
        at = &at->children[0];
    }
    return at;
}

TEST(BlockFormat, TreesTooDeepToReadBackAreNotSaved) {
    DataAttribute root;
    DataAttribute* at = DeepestOfChain(root);
    // The deepest node's extension is one level below it: one more node would
    // put that extension past the bound. Refused into a vector that holds
    // bytes, and into empty ones that are written as the walk goes, with room
    // for a whole block and with room for a few records only (the rest is
    // then sized): they are emptied again, their storage kept.
    Bytes out(3, 0x11);
    EXPECT_TRUE(FailsAndKeeps([&] { return CAttributeBuilder::SaveAttributeToBuffer(out, root); }, out));
    // 512 bytes hold three default records of 131 bytes but not a fourth, so the storage runs out
    // long before the depth bound is met.
    for (size_t room : {size_t{1} << 20, size_t{512}}) {
        Bytes empty;
        empty.reserve(room);
        const unsigned char* const storage = empty.data();
        EXPECT_TRUE(FailsAndKeeps([&] { return CAttributeBuilder::SaveAttributeToBuffer(empty, root); }, empty));
        EXPECT_EQ(empty.data(), storage);
        EXPECT_EQ(empty.capacity(), room);
    }
    // Starting at 2 makes one step fewer than the chain has, so this stops at the deepest node's
    // parent. Dropping its child puts the last extension exactly at the bound, which must save and
    // read back.
    at = &root;
    for (unsigned i = 2; i < CDataBlockExt::kMaxNestingDepth; ++i) at = &at->children[0];
    at->children.clear();
    ASSERT_TRUE(CAttributeBuilder::SaveAttributeToBuffer(out, root));
    DataAttribute back;
    EXPECT_TRUE(CAttributeBuilder::ReadAttributeFromBuffer(out, back));
}

// A caller's memory, asked for once: it starts as filler so that a byte the
// writer leaves out shows.
struct CallerMemory {
    Bytes bytes;
    // Counts the calls of Hand, refused ones included, so a test can tell whether memory was
    // requested at all.
    int asked = 0;
    bool give = true;
    // The context must point to a CallerMemory that outlives the save. The pointer handed out is
    // into bytes and holds until bytes is next changed, for instance by a second call.
    static unsigned char* Hand(void* context, size_t n) {
        auto& self = *static_cast<CallerMemory*>(context);
        ++self.asked;
        self.bytes.assign(n, 0xCC);
        return self.give ? self.bytes.data() : nullptr;
    }
};

TEST(BlockFormat, SavedIntoCallerMemoryAsIntoAVector) {
    std::mt19937_64 rng(77);
    std::vector<DataAttribute> trees = {DataAttribute(), WorkedExample()};
    for (int i = 0; i < 100; ++i) trees.push_back(RandomTree(rng));
    for (size_t i = 0; i < trees.size(); ++i) {
        CallerMemory memory;
        ASSERT_TRUE(Mira3DAppAttribute::SaveAttributeInto(trees[i], &CallerMemory::Hand, &memory)) << i;
        // One request means the full length has to be known before the first byte is written.
        EXPECT_EQ(memory.asked, 1) << i;
        EXPECT_EQ(memory.bytes, Save(trees[i])) << i;
    }
    CallerMemory refusing;
    refusing.give = false;
    EXPECT_FALSE(Mira3DAppAttribute::SaveAttributeInto(WorkedExample(), &CallerMemory::Hand, &refusing));
    // A null answer ends the save with false, and the callback is not tried a second time.
    EXPECT_EQ(refusing.asked, 1);
}

TEST(BlockFormat, TreesTooDeepAreNotSavedIntoCallerMemory) {
    DataAttribute root;
    DeepestOfChain(root);
    CallerMemory memory;
    EXPECT_FALSE(Mira3DAppAttribute::SaveAttributeInto(root, &CallerMemory::Hand, &memory));
    // The depth is checked before memory is requested, so the callback is not reached for a tree
    // that will be refused.
    EXPECT_EQ(memory.asked, 0);
    // A nested extension counts as a level as well.
    DataAttribute ext;
    DataBinExtention* e = &ext.extension;
    // The node is level 1 and its own extension level 2, so adding one nested extension less than
    // the bound ends one level past it.
    for (unsigned i = 1; i < CDataBlockExt::kMaxNestingDepth; ++i) {
        e->subExtensions.resize(1);
        e = &e->subExtensions[0];
    }
    EXPECT_FALSE(Mira3DAppAttribute::SaveAttributeInto(ext, &CallerMemory::Hand, &memory));
    EXPECT_EQ(memory.asked, 0);
}

// A block goes straight into a vector whose storage holds it, so saving a
// tree into the same vector again allocates nothing; a refusal still leaves
// that vector as it was.
TEST(BlockFormat, LargeBlocksAreWrittenIntoTheStorageTheVectorHas) {
    // Compared by digest, so that no more than two blocks' worth is held.
    const auto digest = [](const Bytes& b) {
        return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    };
    DataAttribute wide;
    wide.children.resize(3);
    wide.children[1].extension.binBlocks.emplace_back(size_t{3} << 20, 0x3C);
    CallerMemory expected;
    ASSERT_TRUE(Mira3DAppAttribute::SaveAttributeInto(wide, &CallerMemory::Hand, &expected));
    const size_t length = expected.bytes.size();
    const size_t expectedDigest = digest(expected.bytes);
    // Swapping with an empty vector gives the storage back, which clear would not do. The length
    // and digest are kept for the comparison.
    Bytes().swap(expected.bytes);

    Bytes out(7, 0x5A);
    // The block is four records of 131 bytes, a 4-byte length and 3 MiB, 3146256 bytes in all. The
    // room reserved exceeds that, so the data pointer must be the same after the save.
    out.reserve(length + 64);
    const unsigned char* const storage = out.data();
    ASSERT_TRUE(CAttributeBuilder::SaveAttributeToBuffer(out, wide));
    EXPECT_EQ(out.size(), length);
    EXPECT_EQ(digest(out), expectedDigest);
    EXPECT_EQ(out.data(), storage);

    // As large, and one level too deep: refused before the vector is touched.
    DataAttribute deep;
    DataAttribute* at = DeepestOfChain(deep);
    // Moved, not copied, so the large block exists once; wide has lost it from here on. The assign
    // below keeps the vector's capacity, so the refusal is tested with storage that would have
    // held the large block.
    at->extension.binBlocks = std::move(wide.children[1].extension.binBlocks);
    out.assign(7, 0x5A);
    EXPECT_TRUE(FailsAndKeeps([&] { return CAttributeBuilder::SaveAttributeToBuffer(out, deep); }, out));
}

// The vector saved into may be one of the tree's own byte blocks, with room
// to spare for the block: the result is the block of the tree as it was when
// the call began, also where that block was empty (and the vector would be
// written as the walk goes), with room for the whole block or too little.
// Large blocks are compared by digest.
TEST(BlockFormat, SavedIntoOneOfItsOwnBlocks) {
    const auto digest = [](const Bytes& b) {
        return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    };
    enum Where { NodeBlock, NestedBlock, BinaryValue };
    const struct {
        size_t bytes;
        Where where;
        size_t spare = 65536;
    } cases[] = {{100, NodeBlock}, {100, NestedBlock}, {100, BinaryValue}, {size_t{300} << 20, NodeBlock},
                 {0, NodeBlock},   {0, NestedBlock},   {0, BinaryValue},   {0, NestedBlock, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes, case " + std::to_string(c.where) + ", room " +
                     std::to_string(c.spare));
        DataAttribute tree = WorkedExample();
        // Bytes enough ahead of the item that a vector written as the walk
        // goes has grown before the item is reached.
        tree.extension.binBlocks.emplace_back(20000, 0x5E);
        DataAttribute& item = tree.children[0].children[0];
        item.extension.subExtensions.resize(1);
        item.extension.subExtensions[0].subExtensions.resize(1);
        // Taken after the resizes above, and nothing is added to the vectors on its path later, so
        // the pointer stays good up to the save.
        Bytes* own = c.where == NodeBlock ? &item.extension.binBlocks.emplace_back()
                     : c.where == NestedBlock
                         ? &item.extension.subExtensions[0].subExtensions[0].binBlocks.emplace_back()
                         : &item.binaryValue;
        // For 100 bytes this reserves 100 + 25 + 65536, well above the 20591 bytes of the largest
        // such block. The last case has 1024 bytes of room for a block of 20491, so the vector
        // must grow while it is also part of the tree.
        own->reserve(c.bytes + (c.bytes >> 2) + c.spare);
        own->assign(c.bytes, 0xA7);
        CallerMemory expected;
        // The expected block has to be made first: the save below overwrites one of the tree's own
        // vectors, and the tree is no longer the same afterwards.
        ASSERT_TRUE(Mira3DAppAttribute::SaveAttributeInto(tree, &CallerMemory::Hand, &expected));
        const size_t length = expected.bytes.size();
        const size_t expectedDigest = digest(expected.bytes);
        Bytes().swap(expected.bytes);

        ASSERT_TRUE(CAttributeBuilder::SaveAttributeToBuffer(*own, tree));
        EXPECT_EQ(own->size(), length);
        EXPECT_EQ(digest(*own), expectedDigest);
    }
}

// A block inside a larger buffer: the reader takes the bytes it is given and
// no more, as the vector's reader takes the vector's.
TEST(BlockFormat, ReadFromMemoryThatIsNoVector) {
    const Bytes block = WorkedExampleBytes();
    Bytes around = Concat({Bytes(7, 0xEE), block, Bytes(9, 0xEE)});
    const unsigned char* data = around.data() + 7;
    // With 9 bytes more than the block, the size reaches exactly to the end of the surrounding
    // buffer; consumed must still be 399. One byte less than the block, or nothing, must fail with
    // an offset no greater than the size given.
    const struct {
        size_t size;
        bool whole;
    } cases[] = {{block.size(), true}, {block.size() + 9, true}, {block.size() - 1, false}, {3, false}, {0, false}};
    for (const auto& c : cases) {
        DataAttribute node;
        uint64_t consumed = 0;
        Mira3DAppAttribute::BlockReadFailure failure;
        EXPECT_EQ(Mira3DAppAttribute::InspectAttributeBlock(data, c.size, node, nullptr, &failure, &consumed), c.whole)
            << c.size;
        if (c.whole) {
            EXPECT_EQ(consumed, block.size());
            EXPECT_EQ(node, WorkedExample());
        } else {
            EXPECT_TRUE(failure.failed) << c.size;
            EXPECT_LE(failure.offset, c.size);
        }
    }
}

// The limit is inclusive: the 399-byte example fits a limit of 399 and is refused at 398.
TEST(BlockFormat, BlocksBeyondTheLengthLimitAreRefused) {
    CDataBlockExt s;
    s.SetLengthLimit(398);
    EXPECT_FALSE(s.WriteAttribute(WorkedExample()));
    CDataBlockExt exact;
    exact.SetLengthLimit(399);
    EXPECT_TRUE(exact.WriteAttribute(WorkedExample()));
}

}  // namespace
