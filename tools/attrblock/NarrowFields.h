#pragma once

// Narrow string fields (text in a code page, not UTF-16) through JSON: kept
// as their bytes, so that a block made from the JSON holds them as written.

#include "BlockReport.h"
#include "FileIo.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace attrblock {

// Into the JSON of a tree as their bytes, and back into a block made from
// such JSON.
void KeepNarrowFields(nlohmann::ordered_json& json, const Bytes& block,
                      const std::vector<NarrowFieldCheck::Field>& fields);
Bytes RestoreNarrowFields(const nlohmann::json& json, Bytes block, const std::string& source);
// LoadTree for the JSON forms, which need the narrow string fields (narrow
// receives them): the plain reader, and the diagnostic one only for a block
// that may hold such fields or does not read.
Mira3D::DATA::DataAttribute LoadTreeFindingNarrow(const Bytes& block, const std::string& file, uint64_t& consumed,
                                                  std::vector<NarrowFieldCheck::Field>& narrow);

// JSON text that may hold narrow string fields.
inline constexpr std::string_view kNarrowKey = "\"narrow\"";
inline bool MayHoldNarrow(std::string_view text) { return text.find(kNarrowKey) != std::string_view::npos; }

}  // namespace attrblock
