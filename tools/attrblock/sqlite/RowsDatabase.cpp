// rows --sqlite through the SQLite C API.
#include "RowsDatabase.h"

#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace attrblock {

namespace {

// The database, built under a temporary name and put in place when whole.
class Database final : public RowsDatabase {
public:
    // A leftover of an earlier run is removed first: SQLite would open it as an existing database,
    // and CREATE TABLE would fail on its tables.
    explicit Database(const std::string& path) : path_(path), temp_(path + ".partial") {
        ::unlink(temp_.c_str());
        if (sqlite3_open(temp_.c_str(), &db_) != SQLITE_OK) Fail("cannot open");
        // Neither a journal nor syncing is needed while the file has only its temporary name, as a
        // broken one is not put in place. The BEGIN stays open over all calls of Add until Commit,
        // which spares a transaction per row.
        Exec(
            "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"
            "CREATE TABLE blocks (id INTEGER PRIMARY KEY, file TEXT NOT NULL, status TEXT NOT NULL,"
            " message TEXT, bytes INTEGER, items INTEGER);"
            "CREATE TABLE items (block INTEGER NOT NULL REFERENCES blocks(id), seq INTEGER NOT NULL,"
            " path TEXT NOT NULL, name TEXT NOT NULL, kind TEXT NOT NULL, value TEXT NOT NULL, info TEXT NOT NULL);");
        Prepare("INSERT INTO blocks VALUES (?,?,?,?,?,?)", block_);
        Prepare("INSERT INTO items VALUES (?,?,?,?,?,?,?)", item_);
    }
    ~Database() override {
        // Statements go before the connection, since sqlite3_close refuses to close while one is
        // left. After Commit the pointers are null, and these calls do nothing.
        sqlite3_finalize(block_);
        sqlite3_finalize(item_);
        sqlite3_close(db_);
        if (!committed_) ::unlink(temp_.c_str());
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Writes one blocks row and then its items. The id is the primary key, so a second Add with
    // the same id fails.
    void Add(size_t id, const std::string& file, const ItemResult& result) override {
        static const char* const kStatus[] = {"ok", "damaged", "unreadable"};
        const auto sid = static_cast<sqlite3_int64>(id);
        sqlite3_bind_int64(block_, 1, sid);
        Text(block_, 2, file);
        // Statuses outside the table are clamped: 5 is stored as "unreadable". SQLITE_STATIC lets
        // SQLite keep the pointer, which is fine for string literals.
        sqlite3_bind_text(block_, 3, kStatus[std::clamp(result.status, 0, 2)], -1, SQLITE_STATIC);
        std::string message = result.err;
        // The first message loses its tool prefix, 11 characters, and the trailing line breaks go:
        // "attrblock: a.bin: cannot open\n" is stored as "a.bin: cannot open". No message at all
        // becomes NULL.
        if (message.rfind("attrblock: ", 0) == 0) message.erase(0, 11);
        while (!message.empty() && message.back() == '\n') message.pop_back();
        if (message.empty())
            sqlite3_bind_null(block_, 4);
        else
            Text(block_, 4, message);
        sqlite3_bind_int64(block_, 5, static_cast<sqlite3_int64>(result.bytes));
        sqlite3_bind_int64(block_, 6, static_cast<sqlite3_int64>(result.rows.size()));
        Step(block_);
        // Numbers the items from 0 anew in each block, to keep their order.
        sqlite3_int64 seq = 0;
        for (const auto& row : result.rows) {
            sqlite3_bind_int64(item_, 1, sid);
            sqlite3_bind_int64(item_, 2, seq++);
            Text(item_, 3, row.table);
            Text(item_, 4, row.name);
            Text(item_, 5, row.kind);
            Text(item_, 6, row.value);
            Text(item_, 7, row.info);
            Step(item_);
        }
    }

    void Commit() override {
        // Building the indexes once over the full table costs less than updating them at each
        // insert.
        Exec(
            "CREATE INDEX items_path ON items(path); CREATE INDEX items_name ON items(name);"
            "CREATE INDEX items_block ON items(block); COMMIT;");
        sqlite3_finalize(block_);
        sqlite3_finalize(item_);
        block_ = item_ = nullptr;
        // When closing fails, db_ is still set, so Fail can read its message and the destructor
        // can close it.
        if (sqlite3_close(db_) != SQLITE_OK) Fail("cannot write");
        db_ = nullptr;
        if (std::rename(temp_.c_str(), path_.c_str()) != 0) throw ToolError(kExitUsage, path_ + ": cannot replace");
        // Set only after the rename; until then the destructor deletes the temporary file.
        committed_ = true;
    }

private:
    [[noreturn]] void Fail(const char* what) const {
        // sqlite3_open leaves a null handle when it cannot allocate one, and then there is no
        // connection to ask for a message.
        throw ToolError(kExitUsage, path_ + ": " + what + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory"));
    }
    void Exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail("cannot write");
    }
    void Prepare(const char* sql, sqlite3_stmt*& statement) {
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) Fail("cannot write");
    }
    static void Text(sqlite3_stmt* statement, int column, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the string may change before the step.
        // An empty string still has a non-null data pointer and is stored as '', not as NULL,
        // which the NOT NULL columns would reject.
        sqlite3_bind_text(statement, column, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void Step(sqlite3_stmt* statement) {
        if (sqlite3_step(statement) != SQLITE_DONE) Fail("cannot write");
        // A statement must be reset before it can be bound again. Reset keeps the old bindings, so
        // callers bind every column for each row.
        sqlite3_reset(statement);
    }

    std::string path_, temp_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* block_ = nullptr;
    sqlite3_stmt* item_ = nullptr;
    bool committed_ = false;
};

}  // namespace

std::unique_ptr<RowsDatabase> OpenRowsDatabase(const std::string& path) { return std::make_unique<Database>(path); }

}  // namespace attrblock
