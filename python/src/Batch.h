#pragma once

#include <pybind11/pybind11.h>

namespace mira3d_attr {

// read_many, read_files, rows_many and rows_files.
void BindBatch(pybind11::module_& m);

}  // namespace mira3d_attr
