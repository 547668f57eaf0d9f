/*
 * Builds plain Python dicts, lists, strings, ints and floats from a node tree or an extension
 * record. TreeToDict sets one entry per field in a fixed order and passes the node's extension to
 * ExtensionToPyDict; both call themselves for nested records. Small helpers turn each field value
 * into a Python object and throw the pending Python error when a C API call fails. The keys come
 * from one table of interned strings, filled on first use. Nothing here limits the recursion, so
 * depth has to be checked before the first call.
 */
#include "Dict.h"

#include <Encoding.h>
#include <JsonCodec.h>

#include <bit>
#include <cmath>
#include <string>

namespace mira3d_attr {

using Mira3D::DATA::DataAttribute;
using ZephModel3DView::DataBinExtention;

namespace {

// The field names, made once: every dict of the form shares them.
struct Keys {
    py::object guid, name, type, flag, byteValue, boolValue, uintValue, ulongValue, intValue, doubleValue, stringValue,
        floatValue, int64Value, guidValue, binaryValue, extension, children, displayName, extType, binBlocks,
        subExtensions, utf16;
};

const Keys& TheKeys() {
    // The table is allocated once and never deleted, so no static destructor drops Python
    // references after the interpreter has shut down. If making a key throws, the static stays
    // uninitialized and the next call tries again.
    static const Keys* keys = [] {
        const auto key = [](const char* text) {
            PyObject* s = PyUnicode_InternFromString(text);
            if (!s) throw py::error_already_set();
            return py::reinterpret_steal<py::object>(s);
        };
        // Aggregate initialization goes by position, so this list must keep the member order of
        // Keys. Two swapped entries would still compile and put values under the wrong names.
        return new Keys{key("guid"),          key("name"),        key("type"),        key("flag"),
                        key("byteValue"),     key("boolValue"),   key("uintValue"),   key("ulongValue"),
                        key("intValue"),      key("doubleValue"), key("stringValue"), key("floatValue"),
                        key("int64Value"),    key("guidValue"),   key("binaryValue"), key("extension"),
                        key("children"),      key("displayName"), key("extType"),     key("binBlocks"),
                        key("subExtensions"), key("utf16")};
    }();
    return *keys;
}

// Takes over a new reference. Null means the C API has already set a Python error, which is
// rethrown as a C++ exception.
py::object Steal(PyObject* object) {
    if (!object) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(object);
}

py::object Ascii(const std::string& text) {
    return Steal(PyUnicode_DecodeASCII(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr));
}

py::object GuidText(const GUID& guid) {
    char text[attrtools::kGuidTextLength];
    attrtools::FormatGuid(guid, text);
    // sizeof text passes the whole array without looking for a terminator, so the formatted GUID
    // has to fill it exactly.
    return Steal(PyUnicode_DecodeASCII(text, sizeof text, nullptr));
}

// Well-formed UTF-16 as str, anything else as {"utf16": code-unit hex}.
py::object Text(const CString& text) {
    const std::u16string_view units(text);
    if (units.empty()) return Steal(PyUnicode_FromStringAndSize("", 0));
    // -1 fixes little-endian order. With 0 the decoder would take a leading U+FEFF as a byte order
    // mark and drop it; here it stays in the text.
    int order = -1;
    PyObject* s = PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(units.data()),
                                        static_cast<Py_ssize_t>(units.size() * 2), "strict", &order);
    if (s) return py::reinterpret_steal<py::object>(s);
    // Only a decoding failure, such as a lone surrogate, leads to the hex form. Other errors, such
    // as lack of memory, go on to the caller.
    if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) throw py::error_already_set();
    PyErr_Clear();
    std::string hex;
    attrtools::AppendUtf16Hex(hex, units);
    py::dict object;
    object[TheKeys().utf16] = Ascii(hex);
    return object;
}

py::object NonFinite(bool nan, uint64_t bits, uint64_t quiet, int digits, double value) {
    // Only the one bit pattern given as quiet becomes "NaN". Other NaNs keep their bits as hex, so
    // a double with bits 0x7ff8000000000001 stays distinct from the plain NaN.
    if (nan) return bits == quiet ? Ascii("NaN") : Ascii(attrtools::HexBits(bits, digits));
    return Ascii(attrtools::FormatDouble(value));  // "Infinity", "-Infinity", "-0.0"
}

py::object Double(double v) {
    // -0.0 compares equal to 0, so signbit is needed to tell it apart; it leaves as the string
    // "-0.0" while 0.0 stays a float.
    if (std::isfinite(v) && !(v == 0 && std::signbit(v))) return Steal(PyFloat_FromDouble(v));
    return NonFinite(std::isnan(v), std::bit_cast<uint64_t>(v), 0x7ff8000000000000ull, 16, v);
}

py::object Float(float v) {
    if (std::isfinite(v) && !(v == 0 && std::signbit(v)))
        return Steal(PyFloat_FromDouble(attrtools::FloatJsonNumber(v)));
    // The bits are taken from the 32-bit value before widening, so they can be compared with the
    // float pattern and written in 8 digits.
    return NonFinite(std::isnan(v), std::bit_cast<uint32_t>(v), 0x7fc00000u, 8, static_cast<double>(v));
}

py::object Hex(const std::vector<unsigned char>& bytes) { return Ascii(attrtools::HexEncode(bytes)); }

void Set(PyObject* dict, const py::object& key, py::object value) {
    // PyDict_SetItem takes references of its own, so key and value still release theirs as usual.
    if (PyDict_SetItem(dict, key.ptr(), value.ptr()) != 0) throw py::error_already_set();
}

py::object Int(long long v) { return Steal(PyLong_FromLongLong(v)); }
py::object Bool(bool v) { return py::reinterpret_borrow<py::object>(v ? Py_True : Py_False); }

}  // namespace

py::object ExtensionToPyDict(const DataBinExtention& ext) {
    // Dicts keep insertion order, so the order of these calls is the field order of the output;
    // displayName comes before name here.
    const Keys& k = TheKeys();
    py::dict out;
    Set(out.ptr(), k.guid, GuidText(ext.guid));
    Set(out.ptr(), k.displayName, Text(ext.displayName));
    Set(out.ptr(), k.name, Text(ext.name));
    Set(out.ptr(), k.extType, Int(ext.extType));
    // The list starts with empty slots, and PyList_SET_ITEM steals the reference it is given,
    // hence release(). Python code must not see the list before every slot is filled.
    py::list blocks(ext.binBlocks.size());
    for (size_t i = 0; i < ext.binBlocks.size(); ++i)
        PyList_SET_ITEM(blocks.ptr(), i, Hex(ext.binBlocks[i]).release().ptr());
    Set(out.ptr(), k.binBlocks, std::move(blocks));
    py::list subs(ext.subExtensions.size());
    for (size_t i = 0; i < ext.subExtensions.size(); ++i)
        PyList_SET_ITEM(subs.ptr(), i, ExtensionToPyDict(ext.subExtensions[i]).release().ptr());
    Set(out.ptr(), k.subExtensions, std::move(subs));
    return out;
}

// Recursive: the callers bound the depth (the form's own bound, 1000 levels).
py::object TreeToDict(const DataAttribute& n) {
    // All payload fields are written whatever n.type says, so values outside the node's own kind
    // are kept too.
    const Keys& k = TheKeys();
    py::dict out;
    PyObject* d = out.ptr();
    Set(d, k.guid, GuidText(n.guid));
    Set(d, k.name, Text(n.name));
    Set(d, k.type, Int(n.type));
    Set(d, k.flag, Bool(n.flag));
    Set(d, k.byteValue, Int(n.byteValue));
    Set(d, k.boolValue, Bool(n.boolValue));
    Set(d, k.uintValue, Int(n.uintValue));
    Set(d, k.ulongValue, Int(n.ulongValue));
    Set(d, k.intValue, Int(n.intValue));
    Set(d, k.doubleValue, Double(n.doubleValue));
    Set(d, k.stringValue, Text(n.stringValue));
    Set(d, k.floatValue, Float(n.floatValue));
    Set(d, k.int64Value, Int(n.int64Value));
    Set(d, k.guidValue, GuidText(n.guidValue));
    Set(d, k.binaryValue, Hex(n.binaryValue));
    Set(d, k.extension, ExtensionToPyDict(n.extension));
    py::list children(n.children.size());
    for (size_t i = 0; i < n.children.size(); ++i)
        PyList_SET_ITEM(children.ptr(), i, TreeToDict(n.children[i]).release().ptr());
    Set(d, k.children, std::move(children));
    return out;
}

}  // namespace mira3d_attr
