#pragma once

#include <Mira3DAppAttribute/CString.h>
#include <Mira3DAppAttribute/Guid.h>

#include <cstdint>
#include <string>
#include <vector>

// Text forms that the simulated host records and prints.
namespace simhost {

std::string Utf8(const CString& text);
CString Wide(const std::string& utf8);
std::string GuidText(const GUID& guid);
std::string Hex32(uint32_t value);
std::string Hex64(uint64_t value);
// A JSON-style quoted string (", \ and control characters escaped).
std::string Quoted(const std::string& utf8);
std::string QuotedList(const std::vector<CString>& list);

}  // namespace simhost
