#pragma once

#include "TreeJson.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The direct paths of the JSON codec (JsonCodec.h, the one door): the form as
// text without a JSON document in between, for the common text, where building
// and walking the document is most of the cost. Private to the codec and its
// tests.
namespace attrtools {

// The room the text writer takes beyond a string's text while it writes it:
// six bytes a code unit for a stretch of kTextStretch units.
inline constexpr size_t kTextStretch = 4096;
inline constexpr size_t kTextStretchRoom = 6 * kTextStretch + 2;

// Appends exactly TreeToOrderedJson(node, options).dump() (compact), each
// field of narrow (if given) as the object of the bytes a host wrote.
void AppendTreeJsonText(const Mira3D::DATA::DataAttribute& node, const JsonOptions& options, std::string& out,
                        const std::vector<NarrowField>* narrow = nullptr);

// The compact text of a JSON value, as dump() writes it, laid out as
// dump(indent) would lay it out, given to sink in pieces of about 64 KiB:
// the indented form of a large tree is never held whole.
void IndentJsonText(std::string_view compact, int indent, const std::function<void(std::string_view)>& sink);

// Reads compact or indented JSON text of the common shape (the fields of the
// form in any order, plain strings, numbers and GUIDs) straight into node and
// returns true; node then equals what TreeFromJson(ParseJson(text)) gives.
// Returns false, node unspecified, for anything else (an escape \u, the
// string objects, the string forms of numbers, stringList, a non-empty
// binaryValue, a repeated key, deep nesting, any error): the caller then
// takes the full reader, which also gives the error.
bool FastTreeFromJsonText(std::string_view text, Mira3D::DATA::DataAttribute& node);
// The same from a text read in pieces: the buffer holds the longest token,
// not the text.
bool FastTreeFromJsonText(TextSource& text, Mira3D::DATA::DataAttribute& node);

// The same for a line {"file": ..., "tree": {...}} (keys in any order, file
// optional; file receives it) or a bare tree (no file).
bool FastJsonLine(std::string_view text, std::optional<std::string>& file, Mira3D::DATA::DataAttribute& node);

}  // namespace attrtools
