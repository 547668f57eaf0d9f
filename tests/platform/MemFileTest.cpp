/*
 * Checks that a memory file grows over repeated writes, gives its buffer away on Detach, and reads
 * attached memory up to its end.
 */
#include "TestUtil.h"

#include <cstdlib>

namespace {

TEST(MemFile, GrowsInWholeStepsAndReadsInPlace) {
    CMemFile f(1024);
    std::vector<unsigned char> chunk(700, 0x5A);
    for (int i = 0; i < 10; ++i) f.Write(chunk.data(), chunk.size());
    EXPECT_EQ(f.GetLength(), 7000u);
    // The caller now owns the buffer and must release it with std::free.
    unsigned char* p = f.Detach();
    EXPECT_EQ(p[6999], 0x5A);
    std::free(p);
    EXPECT_EQ(f.GetLength(), 0u);

    const unsigned char data[] = {1, 2, 3};
    CMemFile attached;
    attached.Attach(data, sizeof data);
    unsigned char out[5] = {};
    EXPECT_EQ(attached.Read(out, 5), 3u);
    EXPECT_EQ(out[2], 3);
    EXPECT_THROW(attached.Write(data, 1), std::bad_alloc);  // attached memory never grows
}

}  // namespace
