#pragma once

#include "Convert.h"

#include <Mira3DAppAttribute/DataAttribute.h>
#include <Mira3DAppAttribute/DataBinExtention.h>

// The JSON form of a tree made straight into Python objects: what
// json.loads of TreeToOrderedJson(node).dump() gives, without the text or a
// document between.
namespace mira3d_attr {

py::object TreeToDict(const Mira3D::DATA::DataAttribute& node);
py::object ExtensionToPyDict(const ZephModel3DView::DataBinExtention& ext);

}  // namespace mira3d_attr
