#pragma once

#include "Views.h"

#include <cstddef>
#include <utility>
#include <vector>

// Node.to_json with the tool's options, Node.from_json, Node.to_dict.
namespace mira3d_attr {

// Levels along the deepest path below the extensions given with their levels.
size_t ExtensionDepth(std::vector<std::pair<const DataBinExtention*, size_t>> exts);
// ValueError for a tree nested deeper than the JSON form takes (the block's
// bound), which the writers of the form recurse through.
void RequireJsonDepth(const DataAttribute& root);
// ValueError when depth is beyond most.
void RequireDepth(size_t depth, size_t most);
// ValueError naming the first string (its JSON pointer) that holds U+0000.
void RequireNoNul(const DataAttribute* root, const DataBinExtention* ext);

// The extension as the "extension" field of its node's JSON form, and back.
py::object ExtensionToDict(const Extension& e);
Extension ExtensionFromDict(py::handle dict);

void BindJson(py::class_<Node>& node);

}  // namespace mira3d_attr
