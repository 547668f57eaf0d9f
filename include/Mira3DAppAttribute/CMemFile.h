#pragma once

#include <Mira3DAppAttribute/Export.h>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

// A file in memory. Written data grows the buffer geometrically, its capacity
// always a multiple of the grow step, so writing n bytes copies O(n) bytes.
// An attached buffer is read in place: not copied, not owned, never grown.
class MIRA3D_API CMemFile {
public:
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    // The largest length any memory file reaches; a write beyond it fails as a
    // buffer that cannot grow.
    static constexpr size_t kMaxLength = SIZE_MAX / 4;

    explicit CMemFile(uint32_t growBytes = 1024);
    CMemFile(const CMemFile&) = delete;
    CMemFile& operator=(const CMemFile&) = delete;
    virtual ~CMemFile();

    // Throws std::bad_alloc when the buffer cannot grow (also for an attached
    // buffer, which never grows).
    virtual void Write(const void* data, size_t count);
    // Copies min(count, bytes remaining), advances by as much, returns it.
    virtual size_t Read(void* buffer, size_t count) noexcept;
    // New position; positions before the start clamp to 0.
    virtual uint64_t Seek(int64_t offset, SeekPosition from) noexcept;
    virtual uint64_t GetLength() const noexcept { return length_; }
    virtual uint64_t GetPosition() const noexcept { return position_; }

    // Reads the caller's buffer in place; growBytes must be 0 (asserted in
    // debug builds).
    void Attach(const unsigned char* buffer, size_t size, uint32_t growBytes = 0) noexcept;
    // Hands the buffer to the caller, who frees it with std::free. The file is
    // empty afterwards. An attached buffer stays the caller's own and is not
    // handed over (asserted in debug builds).
    unsigned char* Detach() noexcept;

    // Lowers the length a write may reach (tests of size limits).
    void SetLengthLimit(size_t limit) noexcept { limit_ = limit < kMaxLength ? limit : kMaxLength; }

protected:
    size_t Remaining() const noexcept { return length_ - position_; }
    size_t Position() const noexcept { return position_; }
    const unsigned char* Cursor() const noexcept { return buffer_ + position_; }
    void Advance(size_t n) noexcept {
        assert(n <= Remaining() && "CMemFile: advanced past the end");
        position_ += n;
    }

    // Appends at the position; inline fast path for the block writers.
    void Append(const void* data, size_t count) {
        if (count == 0) return;
        if (count > capacity_ - position_) Grow(count);
        std::memcpy(buffer_ + position_, data, count);
        position_ += count;
        if (position_ > length_) length_ = position_;
    }
    // Whether count more bytes keep the file within its length limit.
    bool Fits(size_t count) const noexcept { return count <= limit_ - position_; }
    // Room for count bytes at the position, for writers that fill a whole
    // record at once; null, with nothing changed, when the buffer cannot grow.
    unsigned char* Reserve(size_t count) noexcept {
        if (count > capacity_ - position_) {
            try {
                Grow(count);
            } catch (...) {
                return nullptr;
            }
        }
        return buffer_ + position_;
    }
    // Takes the count bytes just filled through Reserve.
    void Commit(size_t count) noexcept {
        assert(count <= capacity_ - position_ && "CMemFile: committed more than reserved");
        position_ += count;
        if (position_ > length_) length_ = position_;
    }

private:
    void Grow(size_t count);
    void Release() noexcept;

    unsigned char* buffer_ = nullptr;
    size_t length_ = 0;
    size_t position_ = 0;
    size_t capacity_ = 0;
    size_t limit_ = kMaxLength;
    uint32_t growBytes_;
    bool owned_ = true;
};
