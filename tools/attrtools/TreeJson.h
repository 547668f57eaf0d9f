#pragma once

#include "JsonCodec.h"

#include <string>
#include <string_view>
#include <vector>

// The document paths of the JSON codec (JsonCodec.h, the one door): a tree
// to and from an nlohmann document, and the full text reader that builds no
// document. Private to the codec and its tests.
namespace attrtools {

nlohmann::json TreeToJson(const Mira3D::DATA::DataAttribute& node);
// The same, with the keys in the record's field order, for people to read.
nlohmann::ordered_json TreeToOrderedJson(const Mira3D::DATA::DataAttribute& node);
nlohmann::ordered_json TreeToOrderedJson(const Mira3D::DATA::DataAttribute& node, const JsonOptions& options);
nlohmann::json ExtensionToJson(const ZephModel3DView::DataBinExtention& ext);

// Replaces node with the tree that json describes. Throws JsonError naming
// the offending value; node is then unchanged. forBlock refuses what an
// attribute block cannot carry, rather than lose it on saving: a non-empty
// binaryValue and a string holding U+0000. narrow, if given, receives the
// narrow string fields ({"narrow": hex, ...}) as their block holds them.
void TreeFromJson(const nlohmann::json& json, Mira3D::DATA::DataAttribute& node, bool forBlock = false,
                  std::vector<NarrowField>* narrow = nullptr);
void TreeFromJson(const nlohmann::ordered_json& json, Mira3D::DATA::DataAttribute& node, bool forBlock = false,
                  std::vector<NarrowField>* narrow = nullptr);
// The same from JSON text, read in one pass without building a document, so
// that memory stays near the size of the tree; the checks of ParseJson apply.
void TreeFromJsonText(std::string_view text, Mira3D::DATA::DataAttribute& node, bool forBlock = false,
                      std::vector<NarrowField>* narrow = nullptr);
// The same from a text read in pieces, in two passes from its start (the
// first bounds the nesting and sizes the lists). The text is to hold no NUL
// byte (RefuseNulBytes, from where the text stands, says so first); one met
// is refused.
void TreeFromJsonSource(TextSource& text, Mira3D::DATA::DataAttribute& node, bool forBlock = false,
                        std::vector<NarrowField>* narrow = nullptr);
void RefuseNulBytes(TextSource& text);
void ExtensionFromJson(const nlohmann::json& json, ZephModel3DView::DataBinExtention& ext);

// "/children/0/extension/name" -> "root.children[0].extension.name": the
// block reader's name of the field at a JSON pointer of the form.
std::string FieldPath(std::string_view pointer);

}  // namespace attrtools
