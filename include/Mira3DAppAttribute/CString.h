#pragma once

#include <Mira3DAppAttribute/Export.h>

#include <algorithm>
#include <cassert>
#include <compare>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

// A UTF-16 string with value semantics. Lengths and positions count UTF-16
// code units; comparison is ordinal, code unit by code unit.
//
// Up to kInlineLength code units live inside the object, without an
// allocation: names and values of attribute trees are mostly that short (on
// the benchmark trees 88-92 % of the non-empty ones, against 17-58 % for the
// 7 of a std::u16string), and 14 is what fits in the same 32 bytes.
class CString {
public:
    static constexpr size_t kInlineLength = 14;

    CString() noexcept { SetLocal(0); }
    CString(const char16_t* text) : CString(text ? std::u16string_view(text) : std::u16string_view()) {}
    CString(std::u16string_view text) : CString() { Assign(text.data(), text.size()); }
    CString(const std::u16string& text) : CString(std::u16string_view(text)) {}
    CString(const char16_t* text, int length) : CString(std::u16string_view(text, Clamp(length))) {}
    CString(const CString& other) : CString(other.View()) {}
    CString(CString&& other) noexcept { Take(other); }
    CString& operator=(const CString& other) {
        if (this != &other) Assign(other.Data(), other.Size());
        return *this;
    }
    CString& operator=(CString&& other) noexcept {
        if (this != &other) {
            Free();
            Take(other);
        }
        return *this;
    }
    ~CString() { Free(); }
    void swap(CString& other) noexcept {
        CString t(std::move(other));
        other = std::move(*this);
        *this = std::move(t);
    }

    int GetLength() const noexcept { return static_cast<int>(Size()); }
    bool IsEmpty() const noexcept { return Size() == 0; }
    // An index out of range is the caller's fault: asserted in debug builds,
    // std::out_of_range otherwise.
    char16_t GetAt(int index) const {
        assert(index >= 0 && static_cast<size_t>(index) < Size() && "CString::GetAt: index out of range");
        if (index < 0 || static_cast<size_t>(index) >= Size()) throw std::out_of_range("CString::GetAt");
        return Data()[index];
    }
    char16_t operator[](int index) const { return GetAt(index); }
    void Empty() noexcept { SetSize(0); }

    void MakeReverse() noexcept { std::reverse(Data(), Data() + Size()); }

    // Position of the first occurrence at or after start, or -1.
    int Find(char16_t ch, int start = 0) const noexcept { return ToIndex(View().find(ch, Clamp(start))); }
    int Find(std::u16string_view sub, int start = 0) const noexcept { return ToIndex(View().find(sub, Clamp(start))); }

    CString Left(int count) const { return CString(View().substr(0, Clamp(count))); }
    CString Mid(int first) const { return Mid(first, GetLength()); }
    CString Mid(int first, int count) const {
        const size_t from = Clamp(first);
        return from >= Size() ? CString() : CString(View().substr(from, Clamp(count)));
    }

    CString& operator+=(const CString& other) {
        Append(other.Data(), other.Size());
        return *this;
    }
    CString& operator+=(char16_t ch) {
        Append(&ch, 1);
        return *this;
    }
    friend CString operator+(CString a, const CString& b) {
        a += b;
        return a;
    }
    friend CString operator+(CString a, const char16_t* b) {
        a += CString(b);
        return a;
    }
    friend CString operator+(const char16_t* a, const CString& b) { return CString(a) + b; }
    friend CString operator+(CString a, char16_t b) {
        a += b;
        return a;
    }

    friend bool operator==(const CString& a, const CString& b) noexcept { return a.View() == b.View(); }
    friend std::strong_ordering operator<=>(const CString& a, const CString& b) noexcept {
        return a.View().compare(b.View()) <=> 0;
    }

    // The code units followed by a terminating NUL.
    const char16_t* GetString() const noexcept { return Data(); }
    operator std::u16string_view() const noexcept { return View(); }

    // Room for `length` code units, the first of them those held so far, and
    // the terminating NUL behind them; the string then has that length. On
    // std::bad_alloc it is as it was.
    char16_t* GetBufferSetLength(size_t n) {
        char16_t* out = Room(n, true);
        SetSize(n);
        return out;
    }

    // The lossy UTF-8 conversions of TextCodec.h: invalid UTF-8 and lone
    // surrogates become U+FFFD.
    MIRA3D_API static CString FromUtf8(std::string_view utf8);
    MIRA3D_API std::string ToUtf8() const;

private:
    static size_t Clamp(int v) noexcept { return v < 0 ? 0 : static_cast<size_t>(v); }
    static int ToIndex(size_t pos) noexcept { return pos == std::u16string_view::npos ? -1 : static_cast<int>(pos); }

    // Inline: the units and their NUL in buf_, the length in tag_. On the
    // heap (tag_ == kHeap): pointer, length and capacity stored in buf_.
    static constexpr uint16_t kHeap = 0xFFFF;
    struct Heap {
        char16_t* data;
        size_t size;
        size_t capacity;
    };
    static_assert(sizeof(Heap) <= (kInlineLength + 1) * sizeof(char16_t));

    bool OnHeap() const noexcept { return tag_ == kHeap; }
    Heap GetHeap() const noexcept {
        Heap h;
        std::memcpy(&h, buf_, sizeof h);
        return h;
    }
    void SetHeap(const Heap& h) noexcept {
        std::memcpy(buf_, &h, sizeof h);
        tag_ = kHeap;
    }
    void SetLocal(size_t n) noexcept {
        tag_ = static_cast<uint16_t>(n);
        buf_[n] = 0;
    }
    const char16_t* Data() const noexcept { return OnHeap() ? GetHeap().data : buf_; }
    char16_t* Data() noexcept { return OnHeap() ? GetHeap().data : buf_; }
    size_t Size() const noexcept { return OnHeap() ? GetHeap().size : tag_; }
    size_t Capacity() const noexcept { return OnHeap() ? GetHeap().capacity : kInlineLength; }
    std::u16string_view View() const noexcept { return {Data(), Size()}; }

    void SetSize(size_t n) noexcept {
        if (OnHeap()) {
            Heap h = GetHeap();
            h.size = n;
            h.data[n] = 0;
            SetHeap(h);
        } else {
            SetLocal(n);
        }
    }
    void Free() noexcept {
        if (OnHeap()) delete[] GetHeap().data;
    }
    void Take(CString& other) noexcept {
        std::memcpy(buf_, other.buf_, sizeof buf_);
        tag_ = other.tag_;
        other.SetLocal(0);
    }
    // Room for n units (and the NUL); `keep` copies the units held so far.
    // Changes nothing when the allocation fails.
    char16_t* Room(size_t n, bool keep) {
        if (n <= Capacity()) return Data();
        return Grow(n, keep);
    }
    char16_t* Grow(size_t n, bool keep) {
        const size_t capacity = std::max(n, 2 * Capacity());
        auto* data = new char16_t[capacity + 1];
        if (keep) std::memcpy(data, Data(), Size() * sizeof(char16_t));
        const size_t size = keep ? Size() : 0;
        Free();
        SetHeap({data, size, capacity});
        data[size] = 0;
        return data;
    }
    void Assign(const char16_t* text, size_t n) {
        char16_t* out = Room(n, false);
        if (n) std::memmove(out, text, n * sizeof(char16_t));
        SetSize(n);
    }
    void Append(const char16_t* text, size_t n) {
        const size_t size = Size();
        if (size + n > Capacity()) {
            // Into new room, from where text is now: it may be this string.
            const size_t capacity = std::max(size + n, 2 * Capacity());
            auto* data = new char16_t[capacity + 1];
            std::memcpy(data, Data(), size * sizeof(char16_t));
            std::memcpy(data + size, text, n * sizeof(char16_t));
            Free();
            SetHeap({data, size, capacity});
        } else if (n) {
            std::memmove(Data() + size, text, n * sizeof(char16_t));
        }
        SetSize(size + n);
    }

    alignas(8) char16_t buf_[kInlineLength + 1];
    uint16_t tag_;
};
