#pragma once

#include <pybind11/pybind11.h>

namespace mira3d_attr {

// Walk, and Node's walk, seek, get and set: the tree by dotted paths.
void BindVisitor(pybind11::module_& m);

}  // namespace mira3d_attr
