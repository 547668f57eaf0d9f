#pragma once

#include "Batch.h"

#include <cstddef>
#include <memory>
#include <string>

namespace attrblock {

// What rows --sqlite writes: a table of blocks and one of their items, built
// under a temporary name and put in place by Commit() when whole.
class RowsDatabase {
public:
    virtual ~RowsDatabase() = default;
    virtual void Add(size_t id, const std::string& file, const ItemResult& result) = 0;
    virtual void Commit() = 0;
};

// Throws a usage ToolError when the database cannot be made, or where this
// build of the tool has no SQLite (sqlite/ or nosqlite/, chosen by CMake).
std::unique_ptr<RowsDatabase> OpenRowsDatabase(const std::string& path);

}  // namespace attrblock
