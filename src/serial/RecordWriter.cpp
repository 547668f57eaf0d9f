#include "serial/RecordWriter.h"

using Mira3D::DATA::DataAttribute;
using mira3d::detail::kRefused;
using mira3d::detail::RecordWriter;

// Two walks: the tree is sized whole, then written once, without a check per
// record, into storage of exactly the block's length. Every refusal (nesting,
// a length past 32 bits, the block past the limit) comes from the sizing,
// before anything is allocated or written; the one failure after it is
// std::bad_alloc while fresh storage is made, which reaches the caller with
// the vector as it was. Nothing outlives the call.
//
// The caller's storage is written in place when it holds the block and is
// none of the tree's byte blocks (the block would overwrite bytes still to be
// read). Otherwise the block goes into fresh storage that then replaces the
// vector's, so the vector ends up holding the block of the tree as it was
// when the call began, with a capacity of the block's length.
bool mira3d::detail::SaveTree(std::vector<unsigned char>& buffer, const DataAttribute& root, size_t limit) {
    BlockWatch watch{&buffer};
    const size_t bytes = BlockBytes(root, 1, &watch);
    if (bytes == kRefused || bytes > limit) return false;
    if (!watch.met && bytes <= buffer.capacity()) {
        buffer.resize(bytes);
        RecordWriter::PutTree(buffer.data(), root);
        return true;
    }
    std::vector<unsigned char> fresh(bytes);
    RecordWriter::PutTree(fresh.data(), root);
    buffer.swap(fresh);
    return true;
}

// Sized whole first: the caller's memory is asked for once, exactly, and the
// records then go in without a check each.
bool mira3d::detail::SaveTreeInto(const DataAttribute& root, size_t limit, unsigned char* (*memory)(void*, size_t),
                                  void* context) {
    const size_t bytes = BlockBytes(root, 1);
    if (bytes == kRefused || bytes > limit) return false;
    unsigned char* const at = memory(context, bytes);
    if (!at) return false;
    RecordWriter::PutTree(at, root);
    return true;
}
