#pragma once

#include <Mira3DAppAttribute/Export.h>

#include <algorithm>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// A UTF-16 string with value semantics. Lengths and positions count UTF-16
// code units; comparison is ordinal, code unit by code unit.
class CString {
public:
    CString() = default;
    CString(const char16_t* text) : text_(text ? text : u"") {}
    CString(std::u16string_view text) : text_(text) {}
    CString(std::u16string text) noexcept : text_(std::move(text)) {}
    CString(const char16_t* text, int length) : text_(text, static_cast<size_t>(length)) {}

    int GetLength() const noexcept { return static_cast<int>(text_.size()); }
    bool IsEmpty() const noexcept { return text_.empty(); }
    char16_t GetAt(int index) const { return text_.at(static_cast<size_t>(index)); }
    char16_t operator[](int index) const { return GetAt(index); }
    void Empty() noexcept { text_.clear(); }

    void MakeReverse() noexcept { std::reverse(text_.begin(), text_.end()); }

    // Position of the first occurrence at or after start, or -1.
    int Find(char16_t ch, int start = 0) const noexcept { return ToIndex(text_.find(ch, Clamp(start))); }
    int Find(std::u16string_view sub, int start = 0) const noexcept { return ToIndex(text_.find(sub, Clamp(start))); }

    CString Left(int count) const { return CString(text_.substr(0, Clamp(count))); }
    CString Mid(int first) const { return Mid(first, GetLength()); }
    CString Mid(int first, int count) const {
        const size_t from = Clamp(first);
        return from >= text_.size() ? CString() : CString(text_.substr(from, Clamp(count)));
    }

    CString& operator+=(const CString& other) {
        text_ += other.text_;
        return *this;
    }
    CString& operator+=(char16_t ch) {
        text_ += ch;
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

    friend bool operator==(const CString& a, const CString& b) noexcept { return a.text_ == b.text_; }
    friend std::strong_ordering operator<=>(const CString& a, const CString& b) noexcept {
        return a.text_.compare(b.text_) <=> 0;
    }

    // The code units followed by a terminating NUL.
    const char16_t* GetString() const noexcept { return text_.c_str(); }
    operator std::u16string_view() const noexcept { return text_; }
    const std::u16string& str() const noexcept { return text_; }
    std::u16string& str() noexcept { return text_; }

    // UTF-8 conversions for tools and tests. Invalid UTF-8 and lone surrogates
    // become U+FFFD.
    MIRA3D_API static CString FromUtf8(std::string_view utf8);
    MIRA3D_API std::string ToUtf8() const;

private:
    static size_t Clamp(int v) noexcept { return v < 0 ? 0 : static_cast<size_t>(v); }
    static int ToIndex(size_t pos) noexcept { return pos == std::u16string::npos ? -1 : static_cast<int>(pos); }

    std::u16string text_;
};
