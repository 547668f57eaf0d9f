/*
 * Wraps a std::vector of CString behind signed sizes and indexes; element reads and the setters by
 * index go through Index and then the vector's checked at(), while iteration is read-only.
 */
#pragma once

// Code: this header alone.
#include <Mira3DAppAttribute/CString.h>

#include <cassert>
#include <cstdint>
#include <vector>

// The growable string array that SplitString fills.
class CStringArray {
public:
    intptr_t GetSize() const noexcept { return static_cast<intptr_t>(items_.size()); }
    intptr_t GetCount() const noexcept { return GetSize(); }
    bool IsEmpty() const noexcept { return items_.empty(); }
    // A negative size counts as 0 and empties the array.
    void SetSize(intptr_t size) { items_.resize(static_cast<size_t>(size < 0 ? 0 : size)); }
    void RemoveAll() noexcept { items_.clear(); }

    // An index out of range is the caller's fault: asserted in debug builds,
    // std::out_of_range otherwise.
    const CString& GetAt(intptr_t index) const { return items_.at(Index(index)); }
    CString& ElementAt(intptr_t index) { return items_.at(Index(index)); }
    const CString& operator[](intptr_t index) const { return GetAt(index); }
    CString& operator[](intptr_t index) { return ElementAt(index); }

    void SetAt(intptr_t index, const CString& value) { ElementAt(index) = value; }
    void SetAtGrow(intptr_t index, const CString& value) {
        // Growing fills the gap with empty strings: index 5 in an array of 2 gives size 6, with 2
        // to 4 empty.
        if (index >= GetSize()) SetSize(index + 1);
        ElementAt(index) = value;
    }
    intptr_t Add(const CString& value) {
        items_.push_back(value);
        return GetSize() - 1;
    }

    auto begin() const noexcept { return items_.begin(); }
    auto end() const noexcept { return items_.end(); }

private:
    size_t Index(intptr_t index) const noexcept {
        assert(index >= 0 && index < GetSize() && "CStringArray: index out of range");
        // Without the assert, a negative index turns into a huge size_t here, so at() still
        // throws.
        return static_cast<size_t>(index);
    }

    std::vector<CString> items_;
};
