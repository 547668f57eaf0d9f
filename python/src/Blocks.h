#pragma once

#include "Views.h"

#include <Mira3DAppAttribute/BlockDiagnostics.h>

#include <locale.h>

#include <cstdint>
#include <string>

// Blocks in and out, and what the batch calls share with read.
namespace mira3d_attr {

// The compiled module, mira3d_attr._core.
py::object& CoreModule();

py::object& BlockErrorType();
// A BlockError with the message of attrblock check.
py::object BlockError(uint64_t offset, const std::string& path, const std::string& reason);
[[noreturn]] void RaiseBlockError(uint64_t offset, const std::string& path, const std::string& reason);

// How a read decodes narrow text fields: a code page number through the
// library's code page setting (its code set, as Windows decodes it; no locale
// needed), a locale name through that locale, or by default the thread's
// LC_CTYPE.
struct NarrowDecoding {
    uint32_t codePage = 0;
    locale_t locale = static_cast<locale_t>(0);
};
// Of a codepage argument: None, a code page number or a locale name (made
// once and kept); LookupError for what this system cannot decode.
NarrowDecoding DecodingFor(py::handle codepage);

// The calling thread decodes as told while this lives.
class ThreadDecoding {
public:
    explicit ThreadDecoding(const NarrowDecoding& decoding);
    ~ThreadDecoding();
    ThreadDecoding(const ThreadDecoding&) = delete;
    ThreadDecoding& operator=(const ThreadDecoding&) = delete;

private:
    uint32_t codePageBefore_;
    locale_t localeBefore_;
    bool pageSet_ = false;
};

py::detail::type_info*& NodeTypeInfo();
// The Python object of a Node, without pybind11's lookups of its type.
PyObject* NodeObject(Node&& node);
// The Node of a Python object; TypeError naming function for anything else.
const Node& NodeOf(PyObject* object, const char* function);

// What reading a block gave, made without the GIL.
struct BlockRead {
    bool whole = false;
    uint64_t consumed = 0;
    Mira3DAppAttribute::BlockReadFailure failure;
};
BlockRead ReadBlockInto(const unsigned char* bytes, size_t size, DataAttribute& tree);
// The BlockError of a read that failed, or left bytes behind that are not
// allowed; None for a good one.
py::object ReadError(const BlockRead& read, size_t size, bool allowTrailing);

// The block size from which read gives up the GIL while it reads: below
// it, giving the GIL up and taking it back costs more than the read
// (bench/python_threads.py, which builds the module with other values).
#ifdef MIRA3D_RELEASE_GIL_FROM
inline constexpr size_t kReleaseGilFrom = MIRA3D_RELEASE_GIL_FROM;
#else
inline constexpr size_t kReleaseGilFrom = size_t{64} << 10;
#endif

// The block of a tree, as a new bytes object.
PyObject* Save(const Node& node);
// What pickle calls for a Node.
py::tuple ReduceNode(const Node& node);

// BlockError first, as the classes refer to it; read and save once the
// classes exist.
void BindBlockError(py::module_& m);
void BindBlockFunctions(py::module_& m);

}  // namespace mira3d_attr
