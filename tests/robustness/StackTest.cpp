// Reading recurses into nested records once per level in the format, but
// the reader must not: a host thread may have a small stack. Reading blocks
// at the full nesting limit runs on a thread with a 128 KiB stack that was
// painted beforehand; the deepest byte that changed gives the stack used.

#include "RobustnessUtil.h"

#include <Mira3DAppAttribute/CDataBlockExt.h>
#include <Mira3DAppAttribute/Compiler.h>

#include <pthread.h>
#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using namespace robust;

constexpr size_t kThreadStack = 128 * 1024;
constexpr size_t kReadBudget = 64 * 1024;
constexpr unsigned char kPaint = 0xA5;

void Put(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
Bytes Record() {
    Bytes b;
    EXPECT_TRUE(CAttributeBuilder::SaveAttributeToBuffer(b, DataAttribute()));
    return b;
}

// Node records nested `levels` deep, each announcing the next.
Bytes NodeChain(size_t levels) {
    const Bytes record = Record();
    Bytes out;
    for (size_t i = 0; i < levels; ++i) {
        out.insert(out.end(), record.begin(), record.end() - 4);
        Put(out, i + 1 < levels ? 1 : 0);
    }
    return out;
}

// A root whose extension opens a chain of `levels` extension records.
Bytes ExtensionChain(size_t levels) {
    const Bytes record = Record();
    Bytes out(record.begin(), record.begin() + 85);
    const Bytes ext(record.begin() + 85, record.begin() + 85 + 38);  // up to its block count
    for (size_t i = 0; i < levels; ++i) {
        out.insert(out.end(), ext.begin(), ext.end());
        Put(out, i + 1 < levels ? 1 : 0);
    }
    Put(out, 0);
    return out;
}

// Plain bytes compared outside the sanitizer's view: the frames that were
// there are gone, but their redzones may still be marked.
MIRA3D_NO_SANITIZE_ADDRESS size_t UsedFromTop(const unsigned char* stack, size_t size) {
    size_t i = 0;
    while (i < size && stack[i] == kPaint) ++i;
    return size - i;
}

void* RunJob(void* arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
}

// Stack bytes a thread of kThreadStack used to run job.
size_t StackUsed(const std::function<void()>& job) {
    void* mem = mmap(nullptr, kThreadStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(mem, MAP_FAILED);
    std::memset(mem, kPaint, kThreadStack);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, mem, kThreadStack);
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attr, RunJob, const_cast<std::function<void()>*>(&job)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    const size_t used = UsedFromTop(static_cast<const unsigned char*>(mem), kThreadStack);
    munmap(mem, kThreadStack);
    return used;
}

// The tree is the caller's and outlives the thread: only the read is measured.
size_t StackUsed(const Bytes& block, bool& ok) {
    DataAttribute node;
    return StackUsed([&] { ok = CAttributeBuilder::ReadAttributeFromBuffer(block, node); });
}

TEST(Stack, ReadingAtTheNestingLimitFitsASmallThreadStack) {
    constexpr size_t kMax = CDataBlockExt::kMaxNestingDepth;
    bool ok = false;
    struct Case {
        const char* what;
        Bytes block;
        bool reads;
    } cases[] = {
        // A node at level n has its extension at level n + 1.
        {"node records 999 deep", NodeChain(kMax - 1), true},
        {"node records 1000 deep", NodeChain(kMax), false},
        {"extension records to level 1000", ExtensionChain(kMax - 1), true},
        {"extension records to level 1001", ExtensionChain(kMax), false},
    };
    for (const auto& c : cases) {
        const size_t used = StackUsed(c.block, ok);
        EXPECT_EQ(ok, c.reads) << c.what;
        // All the thread used, its own start included.
        EXPECT_LE(used, kReadBudget) << c.what;
        std::printf("  %-34s block %7zu  stack used %6zu bytes\n", c.what, c.block.size(), used);
    }
}

}  // namespace

namespace {

// Far deeper than a block may nest: only code builds such trees.
constexpr size_t kDeepLevels = 20000;

void HangChain(DataBinExtention& top, size_t levels) {
    DataBinExtention* ext = &top;
    for (size_t j = 0; j < levels; ++j) ext = &ext->subExtensions.emplace_back();
    ext->name = u"deepest";
}

DataAttribute TableChain(size_t levels) {
    DataAttribute root;
    DataAttribute* at = &root;
    for (size_t i = 0; i < levels; ++i) {
        at->children.emplace_back();
        at = &at->children.back();
    }
    // An extension chain hangs from the deepest node as well.
    HangChain(at->extension, levels);
    return root;
}

void OpenDeep(CAttributeBuilder& b) {
    b.Begin();
    for (size_t i = 0; i < kDeepLevels; ++i) b.BeginTable(u"T");
}

TEST(Stack, DeepTreesBuiltInCodeAreReleasedCopiedAndComparedInASmallThreadStack) {
    DataAttribute deep = TableChain(kDeepLevels);
    struct Case {
        const char* what;
        std::function<void()> job;
    } cases[] = {
        {"ReleaseTree",
         [&] {
             DataAttribute copy = TableChain(kDeepLevels);
             ReleaseTree(copy);
             EXPECT_TRUE(copy.children.empty());
         }},
        {"CopyTree and SameTree",
         [&] {
             DataAttribute copy = CopyTree(deep);
             EXPECT_TRUE(SameTree(copy, deep));
             DataAttribute* leaf = &copy;
             while (!leaf->children.empty()) leaf = &leaf->children[0];
             DataBinExtention* ext = &leaf->extension;
             while (!ext->subExtensions.empty()) ext = &ext->subExtensions[0];
             EXPECT_EQ(ext->name, CString(u"deepest"));
             ext->name = u"other";
             EXPECT_FALSE(SameTree(copy, deep));
             ReleaseTree(copy);
         }},
        {"builder destroyed while building",
         [] {
             CAttributeBuilder b;
             OpenDeep(b);
         }},
        {"builder begun again",
         [] {
             CAttributeBuilder b;
             OpenDeep(b);
             b.Begin();
         }},
        {"builder end",
         [] {
             CAttributeBuilder b;
             OpenDeep(b);
             DataAttribute out = TableChain(kDeepLevels);  // replaced by End
             b.End(out);
             EXPECT_EQ(out.children.size(), 1u);
             ReleaseTree(out);
         }},
        {"builder copied and assigned",
         [] {
             CAttributeBuilder b;
             OpenDeep(b);
             CAttributeBuilder copy(b);
             EXPECT_TRUE(copy.SetTableItem(u"leaf", 1, false, DataBinExtention()));
             CAttributeBuilder assigned;
             assigned = b;
         }},
        {"item replacing a deep table",
         [] {
             CAttributeBuilder b;
             OpenDeep(b);
             for (size_t i = 0; i + 1 < kDeepLevels; ++i) b.EndTable();
             EXPECT_TRUE(b.SetTableItem(u"T", 1, false, DataBinExtention()));
         }},
        {"item given a deep extension",
         [] {
             DataBinExtention ext;
             HangChain(ext, kDeepLevels);
             CAttributeBuilder b;
             b.Begin();
             b.BeginTable(u"T");
             EXPECT_TRUE(b.SetTableItem(u"x", 1, false, ext));
             ReleaseTree(ext);
         }},
    };
    for (const auto& c : cases) {
        const size_t used = StackUsed(c.job);
        EXPECT_LE(used, kReadBudget) << c.what;
        std::printf("  %-34s stack used %6zu bytes\n", c.what, used);
    }
    ReleaseTree(deep);
}

}  // namespace
