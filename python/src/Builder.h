#pragma once

#include <pybind11/pybind11.h>

namespace mira3d_attr {

// Builder and build_from_pairs.
void BindBuilder(pybind11::module_& m);

}  // namespace mira3d_attr
