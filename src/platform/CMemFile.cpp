/*
 * A file in memory with one read and write position, over a buffer that is either its own and
 * growing or attached and fixed. owned_ tells the two apart and decides whether Release frees the
 * memory and whether Grow may run. Detach hands an owned buffer to the caller and leaves the file
 * empty and reusable.
 */
#include <Mira3DAppAttribute/CMemFile.h>

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "platform/OutOfMemory.h"

CMemFile::CMemFile(uint32_t growBytes) : growBytes_(growBytes) {}

CMemFile::~CMemFile() { Release(); }

void CMemFile::Release() noexcept {
    if (owned_) std::free(buffer_);
    buffer_ = nullptr;
    length_ = position_ = capacity_ = 0;
    owned_ = true;
}

// Makes room for count bytes from the position, at least doubling while below half of kMaxLength.
// With a step of 1024, capacity 1024, position 1000 and count 3000, needed is 4000, doubling gives
// only 2048, so 4000 is taken and rounded up to 4096.
void CMemFile::Grow(size_t count) {
    // Comparing with the space left, not with position_ + count, keeps a huge count from wrapping
    // around.
    if (!owned_ || growBytes_ == 0 || count > kMaxLength - position_) mira3d::detail::ThrowOutOfMemory();
    const size_t needed = position_ + count;
    size_t target = capacity_ < kMaxLength / 2 ? capacity_ * 2 : kMaxLength;
    if (target < needed) target = needed;
    // Whole grow steps, so the buffer always stays a multiple of the step.
    target = (target + growBytes_ - 1) / growBytes_ * growBytes_;
    // Kept in a separate pointer because a failed realloc leaves the old block allocated, and
    // buffer_ must still own it.
    auto* grown = static_cast<unsigned char*>(std::realloc(buffer_, target));
    if (!grown) mira3d::detail::ThrowOutOfMemory();
    buffer_ = grown;
    capacity_ = target;
}

void CMemFile::Write(const void* data, size_t count) { Append(data, count); }

size_t CMemFile::Read(void* buffer, size_t count) noexcept {
    const size_t n = count <= Remaining() ? count : Remaining();
    if (n) std::memcpy(buffer, Cursor(), n);
    position_ += n;
    return n;
}

// The result is held between 0 and length_: with length 10, -3 from end gives 7 and +5 from end
// gives 10.
uint64_t CMemFile::Seek(int64_t offset, SeekPosition from) noexcept {
    int64_t base = 0;
    if (from == current) base = static_cast<int64_t>(position_);
    if (from == end) base = static_cast<int64_t>(length_);
    int64_t target = base + offset;
    if (target < 0) target = 0;
    // Reading past the end finds nothing; an owned file grows on the next write.
    position_ = static_cast<size_t>(target) <= length_ ? static_cast<size_t>(target) : length_;
    return position_;
}

void CMemFile::Attach(const unsigned char* buffer, size_t size, uint32_t growBytes) noexcept {
    assert(growBytes == 0 && "CMemFile::Attach: attached memory never grows");
    Release();
    // Attached memory is the caller's: it is only ever read.
    buffer_ = const_cast<unsigned char*>(buffer);
    length_ = capacity_ = size;
    growBytes_ = growBytes;
    owned_ = false;
}

// The block comes from realloc, so the caller must release it with std::free; it is null if
// nothing was ever allocated.
unsigned char* CMemFile::Detach() noexcept {
    assert((owned_ || !buffer_) && "CMemFile::Detach: an attached buffer is the caller's own");
    unsigned char* out = buffer_;
    buffer_ = nullptr;
    length_ = position_ = capacity_ = 0;
    owned_ = true;
    return out;
}
