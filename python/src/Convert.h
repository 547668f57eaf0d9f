#pragma once

#include <Mira3DAppAttribute/CString.h>
#include <Mira3DAppAttribute/DataAttribute.h>
#include <Mira3DAppAttribute/Guid.h>

#include <pybind11/pybind11.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>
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

// The payload values: TypeError for a value of another type, ValueError for
// one out of the kind's range.
template <class T>
T IntegerFromPy(py::handle value, const char* kind) {
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr()))
        throw py::type_error(std::string("a ") + kind + " value must be int");
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0 || v < static_cast<long long>(std::numeric_limits<T>::min()) ||
        (v > 0 && static_cast<unsigned long long>(v) > static_cast<unsigned long long>(std::numeric_limits<T>::max())))
        throw py::value_error(std::string("value out of range for a ") + kind + " (" +
                              std::to_string(std::numeric_limits<T>::min()) + " to " +
                              std::to_string(std::numeric_limits<T>::max()) + ")");
    return static_cast<T>(v);
}
bool BoolFromPy(py::handle value);
double DoubleFromPy(py::handle value);
float FloatFromPy(py::handle value);
std::vector<unsigned char> BytesFromPy(py::handle value);

// The payload field of kind gets value; the node's type is left to the caller.
void SetPayload(Mira3D::DATA::DataAttribute& n, int32_t kind, py::handle value);
// The kind a Python value makes when none is given: what the builder makes.
int32_t InferKind(py::handle value);

}  // namespace mira3d_attr
