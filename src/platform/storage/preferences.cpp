/*
 * Opens an SQLite file, vets it, and serves typed reads and batched writes through three prepared
 * statements. OpenFile drives TryOpen, whose failure kind decides between moving the file aside
 * and falling back to memory. Each getter steps the shared select statement, copies the value out
 * and resets it. Each setter passes through BeginStore and FinishStore, and the first write after
 * a commit opens the transaction. In a file store, a commit that leaves a long log wakes the
 * Checkpointer thread through a hook, so the destructor must commit, then stop that thread, then
 * close the connection.
 */
#include "platform/storage/preferences.h"

#include <cstdio>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/runtime/log.h"

namespace vireon {

namespace fs = std::filesystem;

namespace {

// The value column has no declared type, so SQLite keeps whatever was bound: a float 2.0 stays a
// float rather than turning into an integer, and the storage checks in the getters rely on that.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS preferences ("
    "  key TEXT PRIMARY KEY NOT NULL,"
    "  type INTEGER NOT NULL,"
    "  value"
    ") WITHOUT ROWID";

// How a failed open is handled: a damaged file is moved aside, anything else (a locked file,
// missing permissions) leaves the file alone, because it may be perfectly good.
enum class OpenFailure { None = 0, Damaged = 1, Unavailable = 2 };

// Either db is set and failure is None, or db is null and message says why. The receiver of a
// non-null db must close it.
struct Opened {
    sqlite3* db = nullptr;
    OpenFailure failure = OpenFailure::None;
    std::string message;
};

OpenFailure Classify(int code) {
    // Extended result codes carry the primary code in their low byte. SQLITE_CORRUPT_VTAB, for
    // example, is 267, and 267 & 0xFF is 11, which is SQLITE_CORRUPT, so the variants count as
    // damage too.
    int primary = code & 0xFF;
    return (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) ? OpenFailure::Damaged
                                                                   : OpenFailure::Unavailable;
}

// Closes the connection as well as describing the failure, so callers must not touch db
// afterwards. The message is copied before the close because sqlite3_errmsg points into the
// connection's memory.
Opened Fail(sqlite3* db, int code, std::string what) {
    Opened result;
    result.failure = Classify(code);
    result.message = std::move(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
    if (db) {
        sqlite3_close_v2(db);
    }
    return result;
}

// The columns of the preferences table as "name:primary-key-position", in order.
constexpr std::string_view kLayout = "key:1 type:0 value:0";

// Builds a string to compare with kLayout. Columns 1 and 5 of table_info are the column name and
// its place in the primary key, 0 meaning not part of it, so the table made by kSchema gives
// "key:1 type:0 value:0". A failed query or a missing table gives an empty string.
std::string TableLayout(sqlite3* db) {
    sqlite3_stmt* info = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA table_info(preferences)", -1, &info, nullptr) != SQLITE_OK)
        return "";
    std::string layout;
    while (sqlite3_step(info) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(info, 1);
        if (!layout.empty())
            layout += ' ';
        layout += name ? reinterpret_cast<const char*>(name) : "";
        layout += ':' + std::to_string(sqlite3_column_int(info, 5));
    }
    sqlite3_finalize(info);
    return layout;
}

// Opens the file, sets the journal up and checks the file's integrity before anything is
// trusted from it.
Opened TryOpen(const std::string& name) {
    sqlite3* db = nullptr;
    int code =
        sqlite3_open_v2(name.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        return Fail(db, code, "open");
    }
    sqlite3_extended_result_codes(db, 1);
    // A second instance of the app holding the file gets a short wait, not a frozen frame.
    sqlite3_busy_timeout(db, 200);

    // An in-memory database cannot use a write-ahead log, so only a file store asks for one.
    const char* setup = name == ":memory:" ? "PRAGMA synchronous=NORMAL"
                                           : "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL";
    // SQLite opens files lazily, so a file that is no database tends to show up here rather than
    // at the open call. Its SQLITE_NOTADB then reaches Classify and counts as damage.
    if ((code = sqlite3_exec(db, setup, nullptr, nullptr, nullptr)) != SQLITE_OK) {
        return Fail(db, code, "journal set-up");
    }

    sqlite3_stmt* check = nullptr;
    code = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr);
    if (code != SQLITE_OK) {
        return Fail(db, code, "integrity check");
    }
    // A sound file yields the single row "ok" and a damaged one yields descriptions of problems,
    // so the first row is enough to decide.
    code = sqlite3_step(check);
    const unsigned char* verdict = code == SQLITE_ROW ? sqlite3_column_text(check, 0) : nullptr;
    bool intact =
        verdict != nullptr && std::string_view(reinterpret_cast<const char*>(verdict)) == "ok";
    // The verdict text belongs to the statement, so it has to be compared before this call.
    sqlite3_finalize(check);
    if (code != SQLITE_ROW && code != SQLITE_DONE) {
        return Fail(db, code, "integrity check");
    }
    // The step itself succeeded here, so its code would not classify as damage; SQLITE_CORRUPT is
    // passed instead to make OpenFile replace the file.
    if (!intact) {
        return Fail(db, SQLITE_CORRUPT, "integrity check");
    }

    if ((code = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr)) != SQLITE_OK) {
        return Fail(db, code, "schema");
    }
    // A table of another layout (another version's, another program's) is kept by the CREATE
    // above as it is; no statement of this store would work on it, so it counts as damaged.
    if (std::string layout = TableLayout(db); layout != kLayout) {
        Opened failed = Fail(db, SQLITE_CORRUPT, "table layout");
        // SQLite reported no error of its own for a layout mismatch, so the message from Fail is
        // replaced with the layout that was found.
        failed.message = "table layout: " + (layout.empty() ? "unreadable" : layout);
        return failed;
    }
    Opened result;
    result.db = db;
    return result;
}

// Uses UTC and no colons in the stamp. The stamp is always 15 characters plus the terminator, well
// within the buffer.
std::string DamagedName(const fs::path& file) {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    return file.string() + ".damaged-" + stamp;
}

// Moves the damaged file and its journal aside, so that a developer can look at them later.
void MoveAside(const fs::path& file) {
    std::string target = DamagedName(file);
    std::error_code error;
    fs::rename(file, target, error);
    if (error) {
        Log::Error("Preferences: could not move the damaged store aside: " + error.message());
        // The second TryOpen in OpenFile needs the name to be free, so a file that cannot be
        // renamed is deleted.
        fs::remove(file, error);
    } else {
        Log::Warn("Preferences: the damaged store was moved to " + target);
    }
    // The log has to leave together with its database, or SQLite could take it for the log of the
    // new file. The -shm file is only an index that SQLite rebuilds from the log, so it is
    // deleted. Errors are ignored because either file may not exist.
    fs::rename(file.string() + "-wal", target + "-wal", error);
    fs::remove(file.string() + "-wal", error);
    fs::remove(file.string() + "-shm", error);
}

// An empty view may carry a null pointer, which SQLite would store as NULL instead of "".
void BindText(sqlite3_stmt* statement, int index, std::string_view text) {
    sqlite3_bind_text(statement, index, text.empty() ? "" : text.data(),
                      static_cast<int>(text.size()), SQLITE_STATIC);
}

// The log size, in pages, at which a checkpoint is asked for (SQLite's own default).
constexpr int kCheckpointPages = 1000;

}  // namespace

// Runs the checkpoints of one store file on a thread of its own, with a connection of its own.
// A passive checkpoint takes no lock the UI thread's connection waits for: commits go on while
// it copies.
class Preferences::Checkpointer {
public:
    explicit Checkpointer(std::string file) : file_(std::move(file)) {
        // Started in the constructor body, once every member exists, because Run uses the mutex
        // and the flags at once.
        thread_ = std::thread([this] { Run(); });
    }
    ~Checkpointer() {
        {
            // Setting the flag under the mutex keeps the wake-up from falling between Run's check
            // of the flags and its going to sleep. The join then waits for a checkpoint already in
            // progress.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    // UI thread, from the commit hook.
    void Ask() {
        {
            std::lock_guard lock(mutex_);
            // A flag rather than a count: three commits that ask during one copy lead to a single
            // further round.
            asked_ = true;
        }
        wake_.notify_one();
    }
    std::uint64_t Done() const { return done_; }

private:
    void Run() {
        sqlite3* db = nullptr;
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return stop_ || asked_; });
            // Stop wins over a pending request, so shutdown does not begin another checkpoint.
            if (stop_)
                break;
            asked_ = false;
            // The mutex is free during disk work, so Ask on the UI thread never waits for a copy
            // to end.
            lock.unlock();
            // Connects on the first request, so a store whose log stays short never opens a second
            // connection. After a failure db is null again and the next request retries.
            if (!db) {
                // A connection finds the log only once it has read the file: the pragma reads it.
                if (sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                    nullptr) != SQLITE_OK ||
                    sqlite3_exec(db, "PRAGMA journal_mode", nullptr, nullptr, nullptr) !=
                        SQLITE_OK) {
                    Log::Warn("Preferences: no connection for checkpoints: " +
                              std::string(sqlite3_errmsg(db)));
                    sqlite3_close_v2(db);
                    db = nullptr;
                }
            }
            // A passive checkpoint copies what it can without waiting for readers or writers, so
            // it may succeed with copied below logged. If the log stays long, the next commit asks
            // again.
            int logged = 0, copied = 0;
            if (db &&
                sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged,
                                          &copied) == SQLITE_OK &&
                copied > 0)
                ++done_;
            lock.lock();
        }
        lock.unlock();
        sqlite3_close_v2(db);
    }

    std::string file_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool asked_ = false;
    bool stop_ = false;
    // Atomic because Done reads it on another thread without taking the mutex.
    std::atomic<std::uint64_t> done_{0};
    std::thread thread_;
};

// SQLite calls this on the committing thread, inside Commit, with the log's length in pages: 999
// asks for nothing, 1000 wakes the thread. Any result but SQLITE_OK would make the commit report
// an error.
int Preferences::OnWalCommit(void* self, sqlite3*, const char*, int pages) {
    auto* store = static_cast<Preferences*>(self);
    if (pages >= kCheckpointPages)
        store->checkpointer_->Ask();
    return SQLITE_OK;
}

std::uint64_t Preferences::BackgroundCheckpoints() const {
    return checkpointer_ ? checkpointer_->Done() : 0;
}

std::unique_ptr<Preferences> Preferences::OpenInDirectory(const fs::path& dataDir) {
    std::error_code error;
    // The error is not examined here: if the directory is unusable, the open fails and OpenFile
    // falls back to memory.
    fs::create_directories(dataDir, error);
    return OpenFile(dataDir / kFileName);
}

std::unique_ptr<Preferences> Preferences::OpenFile(const fs::path& file) {
    bool wasReset = false;
    Opened opened = TryOpen(file.string());
    if (opened.failure == OpenFailure::Damaged) {
        Log::Error("Preferences: the store " + file.string() + " is damaged (" + opened.message +
                   "); starting with an empty store");
        MoveAside(file);
        wasReset = true;
        // Tried again just once. If this fails too, for whatever reason, the in-memory branch
        // below takes over.
        opened = TryOpen(file.string());
    }
    fs::path kept = file;
    if (opened.db == nullptr) {
        Log::Error("Preferences: could not open " + file.string() + " (" + opened.message +
                   "); preferences are kept in memory for this run only");
        opened = TryOpen(":memory:");
        // The empty path marks the in-memory store: File() returns it, and the constructor starts
        // no Checkpointer for it.
        kept.clear();
    }
    std::unique_ptr<Preferences> store(new Preferences(opened.db, kept, wasReset));
    if (!store->Prepare()) {
        Log::Error("Preferences: could not prepare the store's statements");
    }
    return store;
}

Preferences::Preferences(sqlite3* db, fs::path file, bool wasReset)
    : db_(db), file_(std::move(file)), wasReset_(wasReset) {
    if (db_ && !file_.empty()) {
        // Replaces SQLite's own checkpoint in the committing connection.
        checkpointer_ = std::make_unique<Checkpointer>(file_.string());
        // The hook holds a raw pointer to this object, which stays valid because the store lives
        // behind a unique_ptr and cannot be copied. The Checkpointer is created first so that
        // OnWalCommit always finds one.
        sqlite3_wal_hook(db_, &Preferences::OnWalCommit, this);
    }
}

Preferences::~Preferences() {
    // The last writes; a failure is already logged by Commit(), and nothing is left to retry it.
    (void)Commit();
    // Stopped only after the commit above, whose hook may still call Ask, and before db_ closes.
    // Finalizing a null statement does nothing, so a store that was only partly prepared is torn
    // down the same way.
    checkpointer_.reset();
    sqlite3_finalize(select_);
    sqlite3_finalize(upsert_);
    sqlite3_finalize(remove_);
    sqlite3_close_v2(db_);
}

bool Preferences::Prepare() {
    if (db_ == nullptr) {
        return false;
    }
    // Stops at the first failure and leaves the remaining statements null, which the methods check
    // before use. The upsert replaces type and value together, so a key never pairs a new value
    // with its old type.
    return sqlite3_prepare_v2(db_, "SELECT type, value FROM preferences WHERE key = ?1", -1,
                              &select_, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(db_,
                              "INSERT INTO preferences (key, type, value) VALUES (?1, ?2, ?3) "
                              "ON CONFLICT (key) DO UPDATE SET type = excluded.type, "
                              "value = excluded.value",
                              -1, &upsert_, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(db_, "DELETE FROM preferences WHERE key = ?1", -1, &remove_,
                              nullptr) == SQLITE_OK;
}

void Preferences::Fail(const char* action) const {
    Log::Error(std::string("Preferences: ") + action +
               " failed: " + (db_ ? sqlite3_errmsg(db_) : "no store"));
}

bool Preferences::Find(std::string_view key, ValueType type) const {
    if (select_ == nullptr) {
        return false;
    }
    sqlite3_reset(select_);
    BindText(select_, 1, key);
    int code = sqlite3_step(select_);
    if (code == SQLITE_ROW) {
        // On a type mismatch this returns false with the statement still on the row, which is why
        // the getters reset it whatever the result.
        return sqlite3_column_int(select_, 0) == static_cast<int>(type);
    }
    if (code != SQLITE_DONE) {
        Fail("reading a key");
    }
    return false;
}

std::string Preferences::GetString(std::string_view key, std::string_view fallback) const {
    std::string value(fallback);
    if (Find(key, ValueType::String) && sqlite3_column_type(select_, 1) == SQLITE_TEXT) {
        // The length comes from SQLite rather than from a terminator, so text with embedded NUL
        // bytes comes back whole. An empty value may give a null pointer, hence the check.
        const auto* text = static_cast<const char*>(sqlite3_column_blob(select_, 1));
        value.assign(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(select_, 1)));
    }
    if (select_) {
        sqlite3_reset(select_);
    }
    return value;
}

int Preferences::GetInt(std::string_view key, int fallback) const {
    int value = fallback;
    if (Find(key, ValueType::Int) && sqlite3_column_type(select_, 1) == SQLITE_INTEGER) {
        sqlite3_int64 stored = sqlite3_column_int64(select_, 1);
        // A value outside the 32-bit range can only come from a hand-edited file.
        if (stored >= std::numeric_limits<int>::min() &&
            stored <= std::numeric_limits<int>::max()) {
            // A stored 2147483648, one above the largest int, does not get here and gives the
            // fallback instead of wrapping.
            value = static_cast<int>(stored);
        }
    }
    if (select_) {
        sqlite3_reset(select_);
    }
    return value;
}

float Preferences::GetFloat(std::string_view key, float fallback) const {
    float value = fallback;
    // SQLite keeps a NaN as NULL, so a stored NaN reads back as the default.
    if (Find(key, ValueType::Float) && sqlite3_column_type(select_, 1) == SQLITE_FLOAT) {
        value = static_cast<float>(sqlite3_column_double(select_, 1));
    }
    if (select_) {
        sqlite3_reset(select_);
    }
    return value;
}

bool Preferences::HasKey(std::string_view key) const {
    if (select_ == nullptr) {
        return false;
    }
    sqlite3_reset(select_);
    BindText(select_, 1, key);
    // Any row counts, whatever its type, so HasKey can be true where a getter of another type
    // returns its fallback. A failed read counts as absent.
    bool found = sqlite3_step(select_) == SQLITE_ROW;
    sqlite3_reset(select_);
    return found;
}

std::optional<std::string> Preferences::GetAsText(std::string_view key) const {
    if (select_ == nullptr) {
        return std::nullopt;
    }
    sqlite3_reset(select_);
    BindText(select_, 1, key);
    std::optional<std::string> text;
    if (sqlite3_step(select_) == SQLITE_ROW) {
        switch (sqlite3_column_type(select_, 1)) {
            case SQLITE_INTEGER:
                text = std::to_string(sqlite3_column_int64(select_, 1));
                break;
            case SQLITE_FLOAT: {
                char buffer[32];
                // Six significant digits hide the widening to double: 0.1f is stored as
                // 0.10000000149 and prints as "0.1".
                std::snprintf(buffer, sizeof buffer, "%g", sqlite3_column_double(select_, 1));
                text = buffer;
                break;
            }
            // Also handles NULL, so a float saved as NaN gives an empty string here, not nullopt.
            default: {
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(select_, 1));
                text = std::string(bytes ? bytes : "",
                                   static_cast<std::size_t>(sqlite3_column_bytes(select_, 1)));
            }
        }
    }
    sqlite3_reset(select_);
    return text;
}

bool Preferences::BeginIfNeeded() {
    if (inTransaction_) {
        return true;
    }
    // IMMEDIATE takes the write lock now, so another process holding it is noticed before any
    // statement has run, after the busy timeout at most. On failure the caller drops its write,
    // and the next write tries again.
    if (db_ == nullptr ||
        sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Fail("starting a transaction");
        return false;
    }
    inTransaction_ = true;
    return true;
}

sqlite3_stmt* Preferences::BeginStore(std::string_view key, ValueType type) {
    // The statement is checked first, so a store that cannot write does not open a transaction for
    // nothing.
    if (upsert_ == nullptr || !BeginIfNeeded()) {
        return nullptr;
    }
    sqlite3_reset(upsert_);
    BindText(upsert_, 1, key);
    sqlite3_bind_int(upsert_, 2, static_cast<int>(type));
    return upsert_;
}

void Preferences::FinishStore() {
    if (sqlite3_step(upsert_) != SQLITE_DONE) {
        Fail("writing a key");
    }
    sqlite3_reset(upsert_);
    // BindText hands SQLite pointers to the caller's memory without copying, so the bindings are
    // cleared before that memory can go away.
    sqlite3_clear_bindings(upsert_);
}

void Preferences::SetString(std::string_view key, std::string_view value) {
    if (sqlite3_stmt* statement = BeginStore(key, ValueType::String)) {
        BindText(statement, 3, value);
        FinishStore();
    }
}

void Preferences::SetInt(std::string_view key, int value) {
    if (sqlite3_stmt* statement = BeginStore(key, ValueType::Int)) {
        sqlite3_bind_int(statement, 3, value);
        FinishStore();
    }
}

void Preferences::SetFloat(std::string_view key, float value) {
    if (sqlite3_stmt* statement = BeginStore(key, ValueType::Float)) {
        // Every float fits a double exactly, so GetFloat's narrowing returns the same number.
        sqlite3_bind_double(statement, 3, static_cast<double>(value));
        FinishStore();
    }
}

void Preferences::DeleteKey(std::string_view key) {
    if (remove_ == nullptr || !BeginIfNeeded()) {
        return;
    }
    sqlite3_reset(remove_);
    BindText(remove_, 1, key);
    // Deleting an absent key also ends in SQLITE_DONE, so it is no error.
    if (sqlite3_step(remove_) != SQLITE_DONE) {
        Fail("deleting a key");
    }
    sqlite3_reset(remove_);
}

void Preferences::DeleteAll() {
    if (!BeginIfNeeded()) {
        return;
    }
    // Runs inside the open transaction: reads find the store empty at once, but the file keeps its
    // rows until Commit.
    if (sqlite3_exec(db_, "DELETE FROM preferences", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Fail("clearing the store");
    }
}

Status Preferences::Commit() {
    if (!inTransaction_) {
        return Status::Ok();
    }
    int code = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    // A failed COMMIT may or may not have ended the transaction (SQLITE_BUSY keeps it open
    // for another try next frame); SQLite's own state says which.
    inTransaction_ = sqlite3_get_autocommit(db_) == 0;
    if (code != SQLITE_OK) {
        std::string message = std::string("Preferences: commit failed: ") + sqlite3_errmsg(db_);
        // Only the log is limited, not the result: a commit that fails in three successive calls
        // logs one line but returns an error each time.
        if (!commitFailing_) {
            Log::Error(message);
        }
        commitFailing_ = true;
        return Status::Error(message);
    }
    commitFailing_ = false;
    return Status::Ok();
}

}  // namespace vireon
