/*
 * Turns the items of an attribute tree into a Python list of Row named tuples. MakeRows collects
 * them as C++ data, and RowsToPy then builds the Python objects, going back to the tree through
 * each row's node when typed values are wanted. BindRows must have run before RowsToPy, as it
 * creates the class the rows are allocated from.
 */
#include "Rows.h"

#include <string>

namespace mira3d_attr {

using Mira3D::DATA::DataAttribute;

namespace {

py::object& RowType() {
    // Never freed, so no Python reference is dropped after the interpreter has shut down.
    static auto* type = new py::object;
    return *type;
}

py::str Text(const std::string& s) { return py::str(s.data(), s.size()); }

}  // namespace

TreeRows MakeRows(const DataAttribute& root) { return {attrtools::ItemRows(root)}; }

py::list RowsToPy(const TreeRows& rows, const py::object& file, bool typed) {
    py::list out(rows.rows.size());
    auto* type = reinterpret_cast<PyTypeObject*>(RowType().ptr());
    // Neighbouring rows mostly share their table, kind and info: one object
    // for a run of equal texts.
    struct Same {
        const std::string* text = nullptr;
        py::object object;
        PyObject* get(const std::string& s) {
            // Only the previous text is compared: tables A, A, B, A make three strings, not two.
            if (!text || *text != s) object = Text(s);
            text = &s;
            return object.inc_ref().ptr();
        }
    } table, kind, info;
    for (size_t i = 0; i < rows.rows.size(); ++i) {
        const attrtools::ItemRow& r = rows.rows[i];
        py::object value = typed ? ValueToPy(*r.node) : py::object(Text(r.value));
        py::object name = Text(r.name);
        // Made as tuple.__new__ makes an instance of a subclass: the named
        // tuple's own __new__ is Python code.
        PyObject* row = type->tp_alloc(type, 6);
        if (!row) throw py::error_already_set();
        // PyTuple_SET_ITEM takes over a reference, hence the inc_ref for the shared file and the
        // release for objects made for this row.
        PyTuple_SET_ITEM(row, 0, file.inc_ref().ptr());
        PyTuple_SET_ITEM(row, 1, table.get(r.table));
        PyTuple_SET_ITEM(row, 2, name.release().ptr());
        PyTuple_SET_ITEM(row, 3, kind.get(r.kind));
        PyTuple_SET_ITEM(row, 4, value.release().ptr());
        PyTuple_SET_ITEM(row, 5, info.get(r.info));
        PyList_SET_ITEM(out.ptr(), i, row);
    }
    return out;
}

void BindRows(py::module_& m) {
    // The module name, with the attribute set below, lets pickle find Row by name.
    RowType() = py::module_::import("collections")
                    .attr("namedtuple")("Row", py::make_tuple("file", "table", "name", "kind", "value", "info"),
                                        py::arg("module") = m.attr("__name__"));
    RowType().attr("__doc__") =
        R"(One item of a tree: the file, the dotted path of its table, its name, kind word, value (the
text that reads back, or with typed=True the Python value) and info.

    >>> r = ma.build_from_pairs({"A.x": "1"}).rows()[0]; r.table, r.name, r.value
    ('A', 'x', '1')
)";
    m.attr("Row") = RowType();
}

}  // namespace mira3d_attr
