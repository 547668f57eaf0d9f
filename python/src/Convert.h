#pragma once

#include <Mira3DAppAttribute/CString.h>
#include <Mira3DAppAttribute/DataAttribute.h>
#include <Mira3DAppAttribute/Guid.h>

#include <pybind11/pybind11.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

// Python values for the record's fields, and the JSON tree form as Python
// objects.
namespace mira3d_attr {

namespace py = pybind11;
namespace K = Mira3D::DATA;

// UTF-16 with lone surrogates kept as the code points of the same value.
py::str ToPy(const CString& text);
CString StringFromPy(py::handle value, const char* what);

// The bytes of any buffer, strided or not, in C order. TypeError for an
// object without the buffer protocol.
void CopyBuffer(py::handle value, std::vector<unsigned char>& to, const char* what);

py::object GuidToPy(const GUID& guid);
// A uuid.UUID, or text that uuid.UUID reads (braces allowed).
GUID GuidFromPy(py::handle value);

// The payload of the node's own kind; None for roots and tables.
py::object ValueToPy(const Mira3D::DATA::DataAttribute& node);

nlohmann::json JsonFromPy(py::handle value);

// A kind given as Kind, int or kind word.
int32_t KindFromPy(py::handle value);
// Kind for the kinds with a word, else the int.
py::object KindToPy(int32_t kind);
void InitKinds(py::module_& m);

[[noreturn]] void RaiseLookupError(const std::string& message);

}  // namespace mira3d_attr
