/*
 * Converts between Python objects and the C++ values that nodes hold: text, GUIDs, numbers, byte
 * buffers and kinds, and also turns Python data into JSON. The functions taking Python values
 * check the type first, then report a wrong type as TypeError and most unfit values as ValueError.
 * ValueToPy reads the payload of a node and SetPayload writes it, both by way of the smaller
 * converters. InitKinds must run once at module setup, as it fills the table that KindToPy reads.
 * Everything here touches Python objects, so the caller must hold the GIL.
 */
#include "Convert.h"

#include <JsonCodec.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>

namespace mira3d_attr {

namespace {

// Created once and never destroyed: the interpreter may be gone by the time
// static destructors run.
py::object& UuidClass() {
    // The import happens on the first call. If it throws, the static stays uninitialised and the
    // next call tries again.
    static auto* cls = new py::object(py::module_::import("uuid").attr("UUID"));
    return *cls;
}

// Maps a kind number to its Kind member. Empty until InitKinds fills it, and left undestroyed for
// the same reason as the class above.
std::map<int32_t, py::object>& KindMembers() {
    static auto* members = new std::map<int32_t, py::object>;
    return *members;
}

}  // namespace

// pybind11 has no ready-made C++ exception for LookupError, so the error is set through the C API
// and error_already_set carries it out.
[[noreturn]] void RaiseLookupError(const std::string& message) {
    PyErr_SetString(PyExc_LookupError, message.c_str());
    throw py::error_already_set();
}

// Lone surrogates pass through in both directions, here and in StringFromPy, so text that is not
// valid UTF-16 still survives a round trip. With the byte order fixed, a leading U+FEFF stays in
// the text as a character instead of being taken as a byte order mark.
py::str ToPy(const CString& text) {
    int order = -1;  // little-endian, as char16_t is here
    PyObject* s =
        PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(std::u16string_view(text).data()),
                              static_cast<Py_ssize_t>(std::u16string_view(text).size() * 2), "surrogatepass", &order);
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

// The argument what names the value in the error messages, so it should read well before "must be
// str".
CString StringFromPy(py::handle value, const char* what) {
    if (!PyUnicode_Check(value.ptr())) throw py::type_error(std::string(what) + " must be str");
    // A block keeps a string only up to its first NUL.
    if (PyUnicode_FindChar(value.ptr(), 0, 0, PyUnicode_GET_LENGTH(value.ptr()), 1) >= 0)
        throw py::value_error(std::string(what) + " holds U+0000, which a block cannot keep");
    // Naming the byte order keeps Python from putting a byte order mark in front, which plain
    // "utf-16" would do.
    PyObject* bytes = PyUnicode_AsEncodedString(value.ptr(), "utf-16-le", "surrogatepass");
    if (!bytes) throw py::error_already_set();
    const auto guard = py::reinterpret_steal<py::bytes>(bytes);
    const char* data = PyBytes_AS_STRING(bytes);
    // Counts UTF-16 units, not characters: "A" is 2 bytes and 1 unit, U+1F600 is 4 bytes and 2
    // units.
    const size_t units = static_cast<size_t>(PyBytes_GET_SIZE(bytes)) / 2;
    std::u16string text(units, u'\0');
    std::memcpy(text.data(), data, units * 2);
    return CString(std::move(text));
}

// Replaces whatever the vector held with the bytes of the buffer, in C order. For
// memoryview(b"abcdef")[::2] the length is 3 and the result is "ace".
void CopyBuffer(py::handle value, std::vector<unsigned char>& to, const char* what) {
    if (!PyObject_CheckBuffer(value.ptr()))
        throw py::type_error(std::string(what) + " must be bytes-like, not " + Py_TYPE(value.ptr())->tp_name);
    Py_buffer view;
    // Strides and suboffsets asked for: a view that skips or reverses is
    // copied element by element, never read as if it were contiguous.
    if (PyObject_GetBuffer(value.ptr(), &view, PyBUF_FULL_RO) != 0) throw py::error_already_set();
    // Py_buffer has no destructor, and the exporter stays locked until it is released, so a failed
    // allocation must release it before going on.
    try {
        to.resize(static_cast<size_t>(view.len));
    } catch (...) {
        PyBuffer_Release(&view);
        throw;
    }
    // An empty buffer skips the copy, as data() of an empty vector may be null.
    const int copied = view.len ? PyBuffer_ToContiguous(to.data(), &view, view.len, 'C') : 0;
    PyBuffer_Release(&view);
    if (copied != 0) throw py::error_already_set();
}

py::object GuidToPy(const GUID& guid) {
    // Data1..Data3 little-endian and Data4 as is: the layout of bytes_le.
    unsigned char bytes[16];
    // Shifts give the same bytes on any host: a Data1 of 0x00112233 becomes 33 22 11 00.
    bytes[0] = static_cast<unsigned char>(guid.Data1);
    bytes[1] = static_cast<unsigned char>(guid.Data1 >> 8);
    bytes[2] = static_cast<unsigned char>(guid.Data1 >> 16);
    bytes[3] = static_cast<unsigned char>(guid.Data1 >> 24);
    bytes[4] = static_cast<unsigned char>(guid.Data2);
    bytes[5] = static_cast<unsigned char>(guid.Data2 >> 8);
    bytes[6] = static_cast<unsigned char>(guid.Data3);
    bytes[7] = static_cast<unsigned char>(guid.Data3 >> 8);
    std::memcpy(bytes + 8, guid.Data4, 8);
    return UuidClass()(py::arg("bytes_le") = py::bytes(reinterpret_cast<const char*>(bytes), 16));
}

// Takes a UUID as it is and lets the uuid module parse text, so the accepted spellings are those
// of uuid.UUID. Raw bytes are refused.
GUID GuidFromPy(py::handle value) {
    py::object uuid;
    if (py::isinstance(value, UuidClass()))
        uuid = py::reinterpret_borrow<py::object>(value);
    else if (PyUnicode_Check(value.ptr()))
        uuid = UuidClass()(value);  // ValueError for malformed text
    else
        throw py::type_error("a GUID must be a uuid.UUID or its text");
    const std::string b = uuid.attr("bytes_le").cast<std::string>();
    const auto* p = reinterpret_cast<const unsigned char*>(b.data());
    GUID guid{};
    // Each byte is widened to uint32_t before the shift, because a byte of 0x80 or more shifted by
    // 24 would not fit a signed int. The 16-bit fields below shift by 8 only and need no widening.
    guid.Data1 = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
                 static_cast<uint32_t>(p[3]) << 24;
    guid.Data2 = static_cast<uint16_t>(p[4] | p[5] << 8);
    guid.Data3 = static_cast<uint16_t>(p[6] | p[7] << 8);
    std::memcpy(guid.Data4, p + 8, 8);
    return guid;
}

// The visitor gets the payload in its C++ type, and the second callable answers with None for a
// node without a value.
py::object ValueToPy(const Mira3D::DATA::DataAttribute& n) {
    return Mira3D::DATA::VisitItemValue(
        n,
        [](const auto& v) -> py::object {
            using T = std::decay_t<decltype(v)>;
            // Must come before the integral branch, since bool is an integral type too and would
            // otherwise reach Python as an int.
            if constexpr (std::is_same_v<T, bool>) {
                return py::bool_(v);
            } else if constexpr (std::is_floating_point_v<T>) {
                // Widening a float is exact, so a stored 0.1f shows up in Python as
                // 0.10000000149011612.
                return py::float_(static_cast<double>(v));
            } else if constexpr (std::is_integral_v<T>) {
                return py::int_(v);
            } else if constexpr (std::is_same_v<T, CString>) {
                return ToPy(v);
            } else if constexpr (std::is_same_v<T, GUID>) {
                return GuidToPy(v);
            } else {
                // What is left is the binary payload, copied into a new bytes object.
                return py::bytes(reinterpret_cast<const char*>(v.data()), v.size());
            }
        },
        [] { return py::object(py::none()); });
}

namespace {

// Depth counts values, not just containers: in [1] the list is at level 1 and the number at level
// 2. The limit also ends the recursion for a list that contains itself.
nlohmann::json JsonFromPyAt(py::handle value, int depth) {
    if (depth > attrtools::kMaxJsonDepth)
        throw py::value_error("nested deeper than " + std::to_string(attrtools::kMaxJsonDepth) + " levels");
    if (value.is_none()) return nullptr;
    // Tested before int, because Python's bool is a subclass of int.
    if (PyBool_Check(value.ptr())) return value.ptr() == Py_True;
    if (PyLong_Check(value.ptr())) {
        int overflow = 0;
        // Tries signed 64 bits first and unsigned only above that range: 2**63 overflows here and
        // is then returned as uint64_t, while anything below -2**63 is refused.
        const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
        if (overflow == 0) {
            if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
            return static_cast<int64_t>(v);
        }
        const unsigned long long u = overflow > 0 ? PyLong_AsUnsignedLongLong(value.ptr()) : 0;
        // 2**64 - 1 legitimately equals the error value, so only a pending exception marks a
        // failure. That exception is cleared so that the ValueError can replace it.
        if (overflow < 0 || (u == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
            PyErr_Clear();
            throw py::value_error("an integer beyond 64 bits: " + py::repr(value).cast<std::string>());
        }
        return static_cast<uint64_t>(u);
    }
    if (PyFloat_Check(value.ptr())) return PyFloat_AS_DOUBLE(value.ptr());
    if (PyUnicode_Check(value.ptr())) {
        Py_ssize_t size = 0;
        // Strict UTF-8: unlike StringFromPy, a lone surrogate raises here. The buffer belongs to
        // the str object, so it is copied, with its size so that embedded NULs are kept.
        const char* utf8 = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
        if (!utf8) throw py::error_already_set();
        return std::string(utf8, static_cast<size_t>(size));
    }
    if (PyDict_Check(value.ptr())) {
        nlohmann::json object = nlohmann::json::object();
        // nlohmann::json sorts object keys by default, so the order of the dict is not carried
        // over.
        for (auto [k, v] : py::reinterpret_borrow<py::dict>(value)) {
            if (!PyUnicode_Check(k.ptr())) throw py::type_error("dict keys must be str");
            object[k.cast<std::string>()] = JsonFromPyAt(v, depth + 1);
        }
        return object;
    }
    if (PyList_Check(value.ptr()) || PyTuple_Check(value.ptr())) {
        nlohmann::json array = nlohmann::json::array();
        for (auto item : value) array.push_back(JsonFromPyAt(item, depth + 1));
        return array;
    }
    throw py::type_error(std::string("cannot take a ") + Py_TYPE(value.ptr())->tp_name + " into the tree form");
}

}  // namespace

nlohmann::json JsonFromPy(py::handle value) { return JsonFromPyAt(value, 1); }

void InitKinds(py::module_& m) {
    py::list members;
    for (const auto& [kind, word] : Mira3D::DATA::kKindWords) members.append(py::make_tuple(std::string(word), kind));
    // The module name lets pickle find the enum again by module and name, which is also why it is
    // stored below under the same name, Kind.
    py::object kindEnum =
        py::module_::import("enum").attr("IntEnum")("Kind", members, py::arg("module") = m.attr("__name__"));
    kindEnum.attr("__doc__") = R"(Node kinds, named by their kind words.

    >>> ma.Kind.string == 1006, ma.Kind(1004).name, ma.Kind["bytes"]
    (True, 'int', <Kind.bytes: 1010>)
)";
    m.attr("Kind") = kindEnum;
    for (const auto& entry : Mira3D::DATA::kKindWords) KindMembers()[entry.kind] = kindEnum(entry.kind);
}

// A number with no kind word comes back as a plain int instead of failing. Kind members are ints
// too, so comparing with a number works either way.
py::object KindToPy(int32_t kind) {
    const auto& members = KindMembers();
    const auto it = members.find(kind);
    return it != members.end() ? it->second : py::int_(kind);
}

// Kind members take the int path, being ints. The number is checked only for its 32-bit range, not
// against the known kinds, so 7777 is returned as it is.
int32_t KindFromPy(py::handle value) {
    if (PyUnicode_Check(value.ptr())) {
        const auto word = value.cast<std::string>();
        const auto kind = Mira3D::DATA::KindFromWord(word);
        if (!kind) throw py::value_error("unknown kind word \"" + word + "\"");
        return *kind;
    }
    if (PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr())) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
        if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
        // On overflow the C API returns -1 without setting an exception, so the flag has to be
        // tested besides the range.
        if (overflow != 0 || v < INT32_MIN || v > INT32_MAX) throw py::value_error("a kind is a 32-bit integer");
        return static_cast<int32_t>(v);
    }
    throw py::type_error("a kind is a Kind, an int or a kind word");
}

// Strict on purpose of type: 0, 1 and None are refused, not read by truthiness.
bool BoolFromPy(py::handle value) {
    if (!PyBool_Check(value.ptr())) throw py::type_error("a bool value must be bool");
    return value.ptr() == Py_True;
}

// An int is accepted and rounded to the nearest double, so 2**53 + 1 becomes 9007199254740992.0.
// One too large, such as 10**400, has its OverflowError turned into ValueError.
double DoubleFromPy(py::handle value) {
    if (PyBool_Check(value.ptr()) || !(PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr())))
        throw py::type_error("a double value must be float or int");
    const double d = PyFloat_AsDouble(value.ptr());
    if (d == -1.0 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
        PyErr_Clear();
        throw py::value_error("value out of range for a double");
    }
    return d;
}

float FloatFromPy(py::handle value) {
    const double d = DoubleFromPy(value);
    const auto f = static_cast<float>(d);
    // Only a finite value that becomes infinite is refused, such as 1e39. Infinity and NaN given
    // as such pass, and a loss of precision is accepted.
    if (std::isinf(f) && std::isfinite(d)) throw py::value_error("value out of range for a float");
    return f;
}

std::vector<unsigned char> BytesFromPy(py::handle value) {
    std::vector<unsigned char> bytes;
    CopyBuffer(value, bytes, "a bytes value");
    return bytes;
}

// Writes only the field that belongs to kind and does not set the kind of the node, so the caller
// must keep the two in step. Each conversion finishes before its assignment, so a failed one
// leaves the old value.
void SetPayload(Mira3D::DATA::DataAttribute& n, int32_t kind, py::handle value) {
    switch (kind) {
        case K::kItemByte:
            n.byteValue = IntegerFromPy<uint8_t>(value, "byte");
            break;
        case K::kItemBool:
            n.boolValue = BoolFromPy(value);
            break;
        case K::kItemUInt:
            n.uintValue = IntegerFromPy<uint32_t>(value, "uint");
            break;
        case K::kItemULong:
            n.ulongValue = IntegerFromPy<uint32_t>(value, "ulong");
            break;
        case K::kItemInt:
            n.intValue = IntegerFromPy<int32_t>(value, "int");
            break;
        case K::kItemDouble:
            n.doubleValue = DoubleFromPy(value);
            break;
        case K::kItemString:
            n.stringValue = StringFromPy(value, "a string value");
            break;
        case K::kItemFloat:
            n.floatValue = FloatFromPy(value);
            break;
        case K::kItemInt64:
            n.int64Value = IntegerFromPy<int64_t>(value, "int64");
            break;
        case K::kItemGuid:
            n.guidValue = GuidFromPy(value);
            break;
        case K::kItemBinary:
            n.binaryValue = BytesFromPy(value);
            break;
        // Covers kinds without a payload and also unknown numbers that KindFromPy lets through;
        // None is the one value they accept.
        default:
            if (!value.is_none()) throw py::value_error("a node of this kind has no value");
    }
}

// The order matters, as True would otherwise be taken for an int. The size of an int plays no
// part: 2**40 also gives kItemInt, so wider values need an explicit kind. So do bytes, UUIDs and
// None, which end in the TypeError.
int32_t InferKind(py::handle value) {
    if (PyBool_Check(value.ptr())) return K::kItemBool;
    if (PyLong_Check(value.ptr())) return K::kItemInt;
    if (PyFloat_Check(value.ptr())) return K::kItemDouble;
    if (PyUnicode_Check(value.ptr())) return K::kItemString;
    throw py::type_error("give a kind for a value of type " + std::string(Py_TYPE(value.ptr())->tp_name));
}

}  // namespace mira3d_attr
