#pragma once

#include "Views.h"

// The classes of the records in a tree: Node with its Children, Extension
// with its SubExtensions.
namespace mira3d_attr {

// The four classes, made before any method is bound: each names the others
// in its signatures.
void DeclareViews(py::module_& m);
void BindNodes(py::module_& m);
void BindExtensions(py::module_& m);

}  // namespace mira3d_attr
