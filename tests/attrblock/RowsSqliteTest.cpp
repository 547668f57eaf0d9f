// rows --sqlite, in builds of the tool that have SQLite.
#include "AttrBlock.h"
#include "ToolFixture.h"
#include "TreeSamples.h"

#include <sqlite3.h>

#include <string>

namespace {

using namespace attrblock_test;

// The database holds the rows that the text formats show, with its indexes.
TEST_F(AttrBlockTool, RowsIntoAnSqliteDatabase) {
    WriteRowsSamples();

    // No absent.blk is written, so the three arguments cover a good, a damaged and an unreadable
    // block in one run.
    const Result db = Run({"rows", "--sqlite", "items.db", "pipe.blk", "cut.blk", "absent.blk"});
    EXPECT_EQ(db.status, 2) << db.err;
    EXPECT_NE(db.err.find("1 ok, 1 damaged, 1 unreadable"), std::string::npos) << db.err;
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Path("items.db").c_str(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const auto query = [&](const char* sql) {
        std::string text;
        // Columns are joined with "|" and each row ends in a newline. SQLite passes a null pointer
        // for an SQL NULL, which must not reach std::string.
        sqlite3_exec(
            handle, sql,
            [](void* out, int n, char** values, char**) {
                auto& s = *static_cast<std::string*>(out);
                for (int i = 0; i < n; ++i) s += std::string(values[i] ? values[i] : "NULL") + (i + 1 < n ? "|" : "\n");
                return 0;
            },
            &text, nullptr);
        return text;
    };
    // The nine items are DN, Material, Grade, Rating, Welded, Note, Slope, the odd node and Lone;
    // the root and the two tables are not counted.
    EXPECT_EQ(query("SELECT id, file, status, items FROM blocks ORDER BY id"),
              "1|pipe.blk|ok|9\n2|cut.blk|damaged|0\n3|absent.blk|unreadable|0\n");
    EXPECT_EQ(query("SELECT value FROM items WHERE path = 'Pipe.Flange' AND name = 'Rating'"), "16\n");
    EXPECT_EQ(query("SELECT value FROM items WHERE name = 'Note'"), "a\tb\nc,\"d\\\n");
    EXPECT_EQ(query("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"),
              "items_block\nitems_name\nitems_path\n");
    // An index can exist and still go unused, so the query plan has to name it.
    EXPECT_EQ(query("EXPLAIN QUERY PLAN SELECT * FROM items WHERE name = 'DN'").find("USING INDEX items_name") !=
                  std::string::npos,
              true);
    // Close before TearDown, because Windows cannot delete a file that is open.
    sqlite3_close(handle);
}

}  // namespace
