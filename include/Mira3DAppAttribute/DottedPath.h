#pragma once

#include <Mira3DAppAttribute/CString.h>
#include <Mira3DAppAttribute/CStringArray.h>
#include <Mira3DAppAttribute/DataAttribute.h>
#include <Mira3DAppAttribute/Export.h>

#include <cstddef>
#include <cstdint>
#include <optional>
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

// The node at a full dotted path below root: the leading segments name tables
// as the visitor seeks them (the first table of each name), the last segment
// the first child of that name and kind in the table reached. Without a kind,
// the first item of any kind (a node neither root nor table). Null for an
// empty path or when nothing matches. tablesFound, when given, receives how
// many of the leading tables were there (all of them when a node is found).
MIRA3D_API const Mira3D::DATA::DataAttribute* FindItem(const Mira3D::DATA::DataAttribute& root,
                                                       const CString& dottedPath, std::optional<int32_t> kind,
                                                       size_t* tablesFound = nullptr);
MIRA3D_API Mira3D::DATA::DataAttribute* FindItem(Mira3D::DATA::DataAttribute& root, const CString& dottedPath,
                                                 std::optional<int32_t> kind, size_t* tablesFound = nullptr);

}  // namespace Mira3DAppAttribute
