#pragma once

#include "Convert.h"

#include <Mira3DAppAttribute/DataAttribute.h>
#include <TreeRows.h>

#include <vector>

// Item rows as Python's Row named tuples, made in two steps so that the text
// can be made on a batch's threads and only the Python objects under the GIL.
namespace mira3d_attr {

// The tree must outlive them: each row names its item for the typed value.
struct TreeRows {
    std::vector<attrtools::ItemRow> rows;
};

// Without the GIL.
TreeRows MakeRows(const Mira3D::DATA::DataAttribute& root);
// Row(file, table, name, kind, value, info); typed gives the item's value as
// a Python value in place of its text.
py::list RowsToPy(const TreeRows& rows, const py::object& file, bool typed);

void BindRows(py::module_& m);

}  // namespace mira3d_attr
