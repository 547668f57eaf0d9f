#pragma once

#include "JsonCodec.h"

#include <algorithm>
#include <string>

namespace attrblock_test {

// The written variants of the JSON form, one bit of mask each; the 32 masks
// give every combination.
inline attrtools::JsonOptions JsonFormOf(unsigned mask) {
    attrtools::JsonOptions form;
    form.kindWords = mask & 1;
    form.int64AsString = mask & 2;
    form.stringLists = mask & 4;
    form.omitDefaults = mask & 8;
    form.indent = mask & 16 ? 2 : -1;
    return form;
}

// A text handed out at most piece bytes a read, as a file or a pipe may, and
// read again from its start after Rewind; counts the passes after the first.
class TextPieces : public attrtools::TextSource {
public:
    explicit TextPieces(std::string text, size_t piece = 5) : text_(std::move(text)), piece_(piece) {}
    size_t Read(char* to, size_t size) override {
        const size_t n = std::min({size, piece_, text_.size() - at_});
        std::copy_n(text_.data() + at_, n, to);
        at_ += n;
        return n;
    }
    void Rewind() override {
        at_ = 0;
        ++rewinds;
    }
    int rewinds = 0;

private:
    std::string text_;
    size_t piece_;
    size_t at_ = 0;
};

}  // namespace attrblock_test
