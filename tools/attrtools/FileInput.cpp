#include "FileInput.h"

namespace attrtools {

size_t InputFile::Count(size_t n) {
    // A file may grow while it is read, and a pipe has no size up front.
    if (n > limit_ - read_) throw InputError(InputFault::kTooLong, "cannot read");
    read_ += n;
    return n;
}

std::vector<unsigned char> ReadRest(InputFile& input) {
    std::vector<unsigned char> data;
    data.reserve(static_cast<size_t>(input.Size()));
    ReadBuffer buffer(size_t{1} << 16);
    while (const size_t n = input.Read(buffer.data(), buffer.size()))
        data.insert(data.end(), buffer.data(), buffer.data() + n);
    return data;
}

}  // namespace attrtools
