// rows --sqlite, in builds of the tool that have SQLite.
#include "AttrBlock.h"
#include "ToolFixture.h"
#include "TreeSamples.h"

#include <sqlite3.h>

#include <string>

namespace {

using namespace attrblock_test;

// A query's rows, "|" between the columns, a line each.
std::string Query(sqlite3* handle, const char* sql) {
    std::string text;
    const int status = sqlite3_exec(
        handle, sql,
        [](void* out, int n, char** values, char**) {
            auto& s = *static_cast<std::string*>(out);
            for (int i = 0; i < n; ++i) s += std::string(values[i] ? values[i] : "NULL") + (i + 1 < n ? "|" : "\n");
            return 0;
        },
        &text, nullptr);
    return status == SQLITE_OK ? text : "error: " + std::string(sqlite3_errmsg(handle));
}

class Db {
public:
    explicit Db(const std::string& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &handle_), SQLITE_OK); }
    ~Db() { sqlite3_close(handle_); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    std::string operator()(const char* sql) const { return Query(handle_, sql); }

private:
    sqlite3* handle_ = nullptr;
};

// The database holds the rows that the text formats show, with its indexes.
TEST_F(AttrBlockTool, RowsIntoAnSqliteDatabase) {
    WriteRowsSamples();

    const Result db = Run({"rows", "--sqlite", "items.db", "pipe.blk", "cut.blk", "absent.blk"});
    EXPECT_EQ(db.status, 2) << db.err;
    EXPECT_NE(db.err.find("1 ok, 1 damaged, 1 unreadable"), std::string::npos) << db.err;
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Path("items.db").c_str(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const auto query = [&](const char* sql) { return Query(handle, sql); };
    EXPECT_EQ(query("SELECT id, file, status, items FROM blocks ORDER BY id"),
              "1|pipe.blk|ok|9\n2|cut.blk|damaged|0\n3|absent.blk|unreadable|0\n");
    // A damaged block's size is that of its file; an unreadable one has none.
    EXPECT_EQ(query("SELECT bytes FROM blocks WHERE id > 1 ORDER BY id"), "10\nNULL\n");
    EXPECT_EQ(query("SELECT value FROM items WHERE path = 'Pipe.Flange' AND name = 'Rating'"), "16\n");
    EXPECT_EQ(query("SELECT value FROM items WHERE name = 'Note'"), "a\tb\nc,\"d\\\n");
    EXPECT_EQ(query("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"),
              "items_block\nitems_name\nitems_path_name\n");
    EXPECT_EQ(query("EXPLAIN QUERY PLAN SELECT * FROM items WHERE name = 'DN'").find("USING INDEX items_name") !=
                  std::string::npos,
              true);
    EXPECT_NE(query("EXPLAIN QUERY PLAN SELECT * FROM items WHERE path = 'Pipe' AND name = 'DN'")
                  .find("USING INDEX items_path_name (path=? AND name=?)"),
              std::string::npos);
    sqlite3_close(handle);
}

// What another connection left at DB: the run goes through SQLite's locks and
// recovery, so the database that results is whole and only the run's own.
TEST_F(AttrBlockTool, RowsIntoAnSqliteDatabaseThatAnotherWriterLeft) {
    WriteRowsSamples();
    // A crashed writer's state, taken as copies of a live writer's files:
    // the database half changed and the journal (or WAL) that mends it.
    const auto crashed = [&](const char* journalMode, const char* suffix) {
        fs::remove_all(dir() / "live");
        fs::create_directories(dir() / "live");
        const std::string live = Path("live/old.db");
        Db writer(live);
        writer((std::string("PRAGMA journal_mode=") + journalMode +
                "; PRAGMA cache_size=2;"
                "PRAGMA wal_autocheckpoint=0; CREATE TABLE old(x); INSERT INTO old VALUES(1);")
                   .c_str());
        writer(
            "BEGIN; CREATE TABLE torn(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
            "WHERE i < 3000) INSERT INTO torn SELECT randomblob(200) FROM n;");
        if (std::string(journalMode) == "WAL") writer("COMMIT;");
        for (const char* part : {"", suffix})
            fs::copy_file(live + part, Path(std::string("items.db") + part), fs::copy_options::overwrite_existing);
        writer("ROLLBACK;");
    };
    struct Case {
        const char* what;
        const char* journalMode;
        const char* suffix;
    };
    for (const Case& c : {Case{"hot journal", "DELETE", "-journal"}, Case{"stale WAL", "WAL", "-wal"}}) {
        crashed(c.journalMode, c.suffix);
        const Result r = Run({"rows", "--sqlite", "items.db", "pipe.blk"});
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        Db db(Path("items.db"));
        EXPECT_EQ(db("PRAGMA integrity_check"), "ok\n") << c.what;
        EXPECT_EQ(db("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"), "blocks\nitems\n") << c.what;
        EXPECT_EQ(db("SELECT count(*) FROM items"), "9\n") << c.what;
    }
}

TEST_F(AttrBlockTool, RowsLeaveAnSqliteDatabaseInUseAsItWas) {
    WriteRowsSamples();
    ASSERT_EQ(Run({"rows", "--sqlite", "items.db", "cut.blk"}).status, 1);
    // Another connection writing: the run must neither wait for ever nor
    // write under it.
    Db other(Path("items.db"));
    ASSERT_EQ(other("BEGIN IMMEDIATE; INSERT INTO blocks(id, file, status) VALUES (7, 'mine', 'ok');"), "");
    const Result busy = Run({"rows", "--sqlite", "items.db", "pipe.blk"});
    EXPECT_EQ(busy.status, 2);
    EXPECT_EQ(busy.err, "attrblock: items.db: in use by another connection; left as it was\n");
    ASSERT_EQ(other("COMMIT;"), "");
    EXPECT_EQ(other("PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(other("SELECT id, file FROM blocks ORDER BY id"), "1|cut.blk\n7|mine\n");
    EXPECT_EQ(Files(), (std::vector<std::string>{"cut.blk", "items.db", "pipe.blk"}));

    // A file that is no database is not taken for one.
    Write("notes.db", "some notes\n");
    const Result text = Run({"rows", "--sqlite", "notes.db", "pipe.blk"});
    EXPECT_EQ(text.status, 2);
    EXPECT_NE(text.err.find("notes.db: not an SQLite database; left as it was"), std::string::npos) << text.err;
    EXPECT_TRUE(Read("notes.db") == "some notes\n");
}

// DB is a file name whatever it looks like, the temporary one is the run's
// own and goes when the run ends, and no other file is touched.
TEST_F(AttrBlockTool, RowsIntoAnSqliteDatabaseNamedAsGiven) {
    WriteRowsSamples();
    Write("items.db.partial", "someone's\n");
    for (const char* name : {"items.db", "file:items.db", ":memory:", "file:x.db?mode=memory"}) {
        const Result r = Run({"rows", "--sqlite", name, "pipe.blk"});
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        Db db(Path(name));
        EXPECT_EQ(db("SELECT count(*) FROM items"), "9\n") << name;
    }
    EXPECT_EQ(Read("items.db.partial"), "someone's\n");
    EXPECT_EQ(Files(), (std::vector<std::string>{":memory:", "cut.blk", "file:items.db", "file:x.db?mode=memory",
                                                 "items.db", "items.db.partial", "pipe.blk"}));
}

// Each value with its SQLite type, so that SQL compares numbers as numbers,
// and beside it the text that reads back as the same value.
TEST_F(AttrBlockTool, RowsIntoAnSqliteDatabaseKeepValuesTyped) {
    using namespace Mira3D::DATA;
    DataAttribute root;
    const auto add = [&root](int32_t type, const char16_t* name, auto set) {
        DataAttribute item;
        item.type = type;
        item.name = CString(name);
        set(item);
        root.children.push_back(item);
    };
    add(kItemByte, u"byte", [](DataAttribute& n) { n.byteValue = 255; });
    add(kItemBool, u"bool", [](DataAttribute& n) { n.boolValue = true; });
    add(kItemUInt, u"uint", [](DataAttribute& n) { n.uintValue = 4294967295u; });
    add(kItemULong, u"ulong", [](DataAttribute& n) { n.ulongValue = 7; });
    add(kItemInt, u"int", [](DataAttribute& n) { n.intValue = -100; });
    add(kItemInt64, u"int64", [](DataAttribute& n) { n.int64Value = std::numeric_limits<int64_t>::min(); });
    add(kItemDouble, u"double", [](DataAttribute& n) { n.doubleValue = 0.1; });
    add(kItemDouble, u"negzero", [](DataAttribute& n) { n.doubleValue = -0.0; });
    add(kItemDouble, u"nan", [](DataAttribute& n) { n.doubleValue = std::numeric_limits<double>::quiet_NaN(); });
    add(kItemFloat, u"float", [](DataAttribute& n) { n.floatValue = 0.1f; });
    add(kItemString, u"string", [](DataAttribute& n) { n.stringValue = CString(u"80"); });
    add(kItemGuid, u"guid", [](DataAttribute& n) { n.guidValue.Data1 = 0xabcdef01; });
    add(4242, u"other", [](DataAttribute&) {});
    Write("kinds.blk", Save(root));
    ASSERT_EQ(Run({"rows", "--sqlite", "kinds.db", "kinds.blk"}).status, 0);
    Db db(Path("kinds.db"));
    EXPECT_EQ(db("SELECT name, typeof(value), quote(value), text FROM items ORDER BY seq"),
              "byte|integer|255|255\n"
              "bool|integer|1|true\n"
              "uint|integer|4294967295|4294967295\n"
              "ulong|integer|7|7\n"
              "int|integer|-100|-100\n"
              "int64|integer|-9223372036854775808|-9223372036854775808\n"
              "double|real|0.1|0.1\n"
              "negzero|real|0.0|-0.0\n"
              "nan|null|NULL|NaN\n"
              "float|real|1.00000001490116119384e-01|0.1\n"
              "string|text|'80'|80\n"
              "guid|text|'{ABCDEF01-0000-0000-0000-000000000000}'|{ABCDEF01-0000-0000-0000-000000000000}\n"
              "other|null|NULL|\n");
    // Numbers compare as numbers; text, as SQLite has it, after every number.
    EXPECT_EQ(db("SELECT name FROM items WHERE value > 100 ORDER BY seq"), "byte\nuint\nstring\nguid\n");
    EXPECT_EQ(db("SELECT max(value) FROM items WHERE kind = 'int64' OR kind = 'int'"), "-100\n");
    EXPECT_EQ(db("SELECT file, path, name, kind, text FROM block_items WHERE name = 'int'"),
              "kinds.blk||int|int|-100\n");
}

// A block of more items than a result holds: the rest come in turn, numbered
// on.
TEST_F(AttrBlockTool, RowsIntoAnSqliteDatabaseOfALargeBlock) {
    DataAttribute root;
    for (int32_t i = 0; i < 10000; ++i) {
        DataAttribute item;
        item.type = Mira3D::DATA::kItemInt;
        item.name = CString(u"n");
        item.intValue = i;
        root.children.push_back(item);
    }
    Write("many.blk", Save(root));
    ASSERT_EQ(Run({"rows", "-j", "2", "--sqlite", "many.db", "many.blk", "many.blk"}).status, 0);
    Db db(Path("many.db"));
    EXPECT_EQ(db("SELECT id, items FROM blocks ORDER BY id"), "1|10000\n2|10000\n");
    EXPECT_EQ(db("SELECT block, count(*), min(seq), max(seq), sum(seq = value) FROM items GROUP BY block"),
              "1|10000|0|9999|10000\n2|10000|0|9999|10000\n");
}

}  // namespace
