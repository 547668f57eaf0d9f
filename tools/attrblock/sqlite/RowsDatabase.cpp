// rows --sqlite through the SQLite C API.
#include "RowsDatabase.h"

#include "FileIo.h"
#include "FileLayer.h"

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace attrblock {

namespace {

// How long a run waits for a lock that another connection holds on DB.
constexpr int kBusyMilliseconds = 2000;

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The name as SQLite must see it to take it as a file: a relative name gets
// "./", so that "file:..." is no URI and ":memory:" no memory database.
std::string FileName(const std::string& path) { return !path.empty() && path[0] == '/' ? path : "./" + path; }

// A new file beside path, of a name no other run has; removed with the object.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& path);
    ~TemporaryFile() {
        removal_.reset();
        ::unlink(name_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::optional<RemovedOnSignal> removal_;
};

TemporaryFile::TemporaryFile(const std::string& path) {
    // The signals wait until the name is known to their handler, so that no
    // moment passes with the file on disk and nobody to remove it.
    HandleEndingSignals();
    sigset_t cleaned, before;
    sigemptyset(&cleaned);
    for (const int signal : kCleanedSignals) sigaddset(&cleaned, signal);
    ::pthread_sigmask(SIG_BLOCK, &cleaned, &before);
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    // Short enough for any name that path may have.
    const std::string base = path.substr(dir.size()).substr(0, 100);
    std::string name = dir + "." + base + ".XXXXXX.partial";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = ::mkstemps(buffer.data(), 8);
    const int error = errno;
    if (fd >= 0) {
        ::close(fd);
        name_ = buffer.data();
        removal_.emplace(name_);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) throw OutputError(path + ": cannot make a temporary database: " + std::strerror(error));
}

class Connection {
public:
    Connection(const std::string& path, const std::string& name, int flags) : path_(path) {
        if (sqlite3_open_v2(FileName(name).c_str(), &db_, flags, nullptr) != SQLITE_OK) Fail("cannot open");
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, kBusyMilliseconds);
    }
    ~Connection() { sqlite3_close_v2(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* get() const { return db_; }

    void Exec(const std::string& sql, const char* what = "cannot write") {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(what);
    }
    sqlite3_int64 Number(const char* sql, const char* what) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) Fail(what);
        const int step = sqlite3_step(statement);
        const sqlite3_int64 value = step == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
        sqlite3_finalize(statement);
        if (step != SQLITE_ROW) Fail(what);
        return value;
    }
    void Close() {
        if (sqlite3_close(db_) != SQLITE_OK) Fail("cannot write");
        db_ = nullptr;
    }

    // The error of the last call, said for the user: a database in use and
    // a file that is none are left as they are.
    [[noreturn]] void Fail(const char* what) const { Fail(what, db_ ? sqlite3_extended_errcode(db_) : SQLITE_NOMEM); }
    [[noreturn]] void Fail(const char* what, int code) const {
        const int primary = code & 0xff;
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
            throw OutputError(path_ + ": in use by another connection; left as it was");
        if (primary == SQLITE_NOTADB)
            throw OutputError(path_ + ": not an SQLite database; left as it was (remove it or name another)");
        throw OutputError(path_ + ": " + what + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code)));
    }

private:
    std::string path_;
    sqlite3* db_ = nullptr;
};

// Whether path may be written, and the page size of the database it holds
// (0 for a new name). Reading it through SQLite rolls back a crashed
// writer's journal and takes in a committed WAL.
int CheckTarget(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return 0;
        throw OutputError(path + ": cannot write: " + std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode))
        throw OutputError(path + ": not a regular file; a database goes into a regular file or a new name");
    Connection db(path, path, SQLITE_OPEN_READWRITE);
    // A write lock taken and let go: nobody writes it now.
    db.Exec("BEGIN IMMEDIATE; ROLLBACK;", "cannot open");
    return static_cast<int>(db.Number("PRAGMA page_size", "cannot open"));
}

// The database, built in a temporary one of its own and copied into DB by
// SQLite's backup, under DB's lock, when whole: readers of DB see the old
// database or the new one, and its journal or WAL stays SQLite's.
class Database final : public RowsDatabase {
public:
    explicit Database(const std::string& path)
        : path_(path), pageSize_(CheckTarget(path)), temp_(path), db_(path, temp_.name(), SQLITE_OPEN_READWRITE) {
        // DB's page size, which a backup into a WAL database needs.
        if (pageSize_) db_.Exec("PRAGMA page_size=" + std::to_string(pageSize_) + ";");
        db_.Exec(
            "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"
            "CREATE TABLE blocks (id INTEGER PRIMARY KEY, file TEXT NOT NULL, status TEXT NOT NULL,"
            " message TEXT, bytes INTEGER, items INTEGER);"
            // value has no type of its own: each holds the one it was given.
            "CREATE TABLE items (block INTEGER NOT NULL REFERENCES blocks(id), seq INTEGER NOT NULL,"
            " path TEXT NOT NULL, name TEXT NOT NULL, kind TEXT NOT NULL, value, text TEXT NOT NULL,"
            " info TEXT NOT NULL);");
        Prepare("INSERT INTO blocks VALUES (?,?,?,?,?,?)", block_);
        Prepare("INSERT INTO items VALUES (?,?,?,?,?,?,?,?)", item_);
    }
    ~Database() override { Finalize(); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void Add(size_t id, const std::string& file, const ItemResult& result) override {
        static const char* const kStatus[] = {"ok", "damaged", "unreadable"};
        const auto sid = static_cast<sqlite3_int64>(id);
        sqlite3_int64 seq = 0;
        const auto add = [&](const attrtools::ItemRow& row) {
            sqlite3_bind_int64(item_, 1, sid);
            sqlite3_bind_int64(item_, 2, seq++);
            Text(item_, 3, row.table);
            Text(item_, 4, row.name);
            Text(item_, 5, row.kind);
            Value(item_, 6, row);
            Text(item_, 7, row.value);
            Text(item_, 8, row.info);
            Step(item_);
        };
        for (const auto& row : result.rows) add(row);
        if (result.moreRows) result.moreRows(add);

        sqlite3_bind_int64(block_, 1, sid);
        Text(block_, 2, file);
        sqlite3_bind_text(block_, 3, kStatus[std::clamp(result.status, 0, 2)], -1, SQLITE_STATIC);
        std::string message = result.err;
        const std::string prefix = std::string(kToolName) + ": ";
        if (message.rfind(prefix, 0) == 0) message.erase(0, prefix.size());
        while (!message.empty() && message.back() == '\n') message.pop_back();
        if (message.empty())
            sqlite3_bind_null(block_, 4);
        else
            Text(block_, 4, message);
        if (result.status == kExitUsage)
            sqlite3_bind_null(block_, 5);
        else
            sqlite3_bind_int64(block_, 5, static_cast<sqlite3_int64>(result.bytes));
        sqlite3_bind_int64(block_, 6, seq);
        Step(block_);
    }

    void Commit() override {
        db_.Exec(
            "CREATE INDEX items_path_name ON items(path, name); CREATE INDEX items_name ON items(name);"
            "CREATE INDEX items_block ON items(block);"
            "CREATE VIEW block_items AS SELECT blocks.file AS file, items.path, items.name, items.kind, items.value,"
            " items.text, items.info, items.block, items.seq FROM items JOIN blocks ON blocks.id = items.block;"
            "COMMIT;");
        Finalize();
        // Checked again: the name may have changed hands during the run.
        CheckTarget(path_);
        Connection target(path_, path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        sqlite3_backup* backup = sqlite3_backup_init(target.get(), "main", db_.get(), "main");
        if (!backup) target.Fail("cannot write");
        const int step = sqlite3_backup_step(backup, -1);
        const int finish = sqlite3_backup_finish(backup);
        if (step != SQLITE_DONE) target.Fail("cannot write", step);
        if (finish != SQLITE_OK) target.Fail("cannot write");
        target.Close();
    }

private:
    void Prepare(const char* sql, sqlite3_stmt*& statement) {
        if (sqlite3_prepare_v2(db_.get(), sql, -1, &statement, nullptr) != SQLITE_OK) db_.Fail("cannot write");
    }
    void Finalize() {
        sqlite3_finalize(block_);
        sqlite3_finalize(item_);
        block_ = item_ = nullptr;
    }
    // The value with its SQLite type: numbers as INTEGER or REAL (a NaN,
    // which SQLite cannot hold, as NULL), text as TEXT, nothing as NULL.
    static void Value(sqlite3_stmt* statement, int column, const attrtools::ItemRow& row) {
        using Type = attrtools::ItemRow::Type;
        switch (row.type) {
            case Type::Integer:
                sqlite3_bind_int64(statement, column, row.integer);
                break;
            case Type::Real:
                sqlite3_bind_double(statement, column, row.real);
                break;
            case Type::Text:
                Text(statement, column, row.value);
                break;
            case Type::None:
                sqlite3_bind_null(statement, column);
                break;
        }
    }
    static void Text(sqlite3_stmt* statement, int column, const std::string& text) {
        sqlite3_bind_text(statement, column, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void Step(sqlite3_stmt* statement) {
        if (sqlite3_step(statement) != SQLITE_DONE) db_.Fail("cannot write");
        sqlite3_reset(statement);
    }

    std::string path_;
    int pageSize_;
    TemporaryFile temp_;  // goes after the connection to it is closed
    Connection db_;
    sqlite3_stmt* block_ = nullptr;
    sqlite3_stmt* item_ = nullptr;
};

}  // namespace

std::unique_ptr<RowsDatabase> OpenRowsDatabase(const std::string& path) { return std::make_unique<Database>(path); }

}  // namespace attrblock
