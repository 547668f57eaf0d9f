// A build without SQLite (no SQLite for the target platform): rows --sqlite
// says so; every other form of rows works.
#include "RowsDatabase.h"

namespace attrblock {

std::unique_ptr<RowsDatabase> OpenRowsDatabase(const std::string& path) {
    throw ToolError(kExitUsage, path + ": cannot write: this attrblock was built without SQLite");
}

}  // namespace attrblock
