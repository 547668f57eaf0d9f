#pragma once

#include <Mira3DAppAttribute/CString.h>
#include <Mira3DAppAttribute/CStringArray.h>
#include <Mira3DAppAttribute/Export.h>

#include <cstdint>
#include <vector>

// Dotted table paths: 'A.B' names table A below the root and B below A.
// Separators are single code units; nothing is escaped or trimmed.
namespace Mira3DAppAttribute {

// Appends every segment split at '.', empty ones included; an empty path gives
// none, a path with n dots n + 1.
MIRA3D_API void SplitPathSegments(const CString& path, std::vector<CString>& segments);
// Fills array (emptied first) with the segments split at separator, without an
// empty last one; returns their number.
MIRA3D_API intptr_t SplitString(char16_t separator, CStringArray& array, CString text);
// The last segment that SplitString gives, or the text when it gives none.
MIRA3D_API CString GetLastSegmentName(CString text);
// The last segment up to its first '_' when that stands after position 0.
MIRA3D_API CString GetLastSegmentStem(CString text);

}  // namespace Mira3DAppAttribute
