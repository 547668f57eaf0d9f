#pragma once

#include <Mira3DAppAttribute/CString.h>
#include <Mira3DAppAttribute/Export.h>
#include <Mira3DAppAttribute/Guid.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace ZephModel3DView {

// Side data embedded in every attribute node. In a node's own record the
// module keeps its string value list; subExtensions holds the extensions that
// callers attach. Copies are deep and keep every guid.
struct MIRA3D_API DataBinExtention {
    GUID guid{};
    CString displayName;
    CString name;
    uint32_t extType = 0;  // 2 marks a string value list
    std::vector<std::vector<unsigned char>> binBlocks;
    std::vector<DataBinExtention> subExtensions;

    DataBinExtention();
    // The same record as DataBinExtention(), made inline rather than by a
    // call into the module: for code that makes records by the million
    // straight in a vector's storage (the block reader).
    explicit DataBinExtention(std::in_place_t) noexcept {}
    DataBinExtention(const DataBinExtention& other);
    DataBinExtention(DataBinExtention&& other) noexcept;
    // Strong guarantee: on an exception the target is unchanged. Assigning a
    // record from one of its own nested records is safe.
    DataBinExtention& operator=(const DataBinExtention& other);
    DataBinExtention& operator=(DataBinExtention&& other) noexcept;
    ~DataBinExtention();

    void swap(DataBinExtention& other) noexcept;
};

inline void swap(DataBinExtention& a, DataBinExtention& b) noexcept { a.swap(b); }

// Field by field, at every depth.
MIRA3D_API bool operator==(const DataBinExtention& a, const DataBinExtention& b);

// The destructor, the copy constructor and == recurse once per nesting level,
// which a tree built in code (not read from a block) may have by the million.
// These do the same at any depth in bounded stack. ReleaseTree destroys the
// nested records and keeps ext's own fields; it allocates only for records
// nested deeper than a few dozen levels, and should even that fail, destroys
// the rest as the destructor does.
MIRA3D_API void ReleaseTree(DataBinExtention& ext) noexcept;
MIRA3D_API DataBinExtention CopyTree(const DataBinExtention& ext);
MIRA3D_API bool SameTree(const DataBinExtention& a, const DataBinExtention& b);

}  // namespace ZephModel3DView
