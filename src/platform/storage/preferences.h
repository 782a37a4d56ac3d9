// The persistent key-value store of the app: strings, 32-bit integers and 32-bit floats under
// text keys, kept in SQLite in the file "preferences.sqlite" of the data directory.
//
// Durability model. Writes go into one open transaction that Commit() ends; the frame loop
// calls Commit() once at the end of every frame. A process that is killed therefore loses at
// most the writes of the frame it was in, and the file always opens intact (SQLite's journal
// guarantees it). Reads see the store's own uncommitted writes. The journal is WAL with
// synchronous=NORMAL: a commit then needs no fsync, so it costs the frame almost nothing, and
// a killed process still loses nothing committed (the WAL is already in the operating
// system's hands); only a power cut may lose the last few commits, never the file itself.
//
// Types. Each value is stored with its type. A Get of another type than the stored one gives
// the default, as an absent key would: reading a string key as an integer gives the default.
// A Set of any type replaces whatever the key held.
//
// Checkpoints. The write-ahead log is copied back into the file (a checkpoint, which needs two
// fsyncs) by a thread of the store's own, on its own connection, once the log holds 1000 pages:
// never in a frame's Commit(), where a busy disk would hold the frame for tens of ms.
//
// Damage. A file that SQLite cannot open or whose integrity check fails is logged, renamed to
// "preferences.sqlite.damaged-<time>" and replaced by an empty store, so the app starts as on a
// fresh install instead of failing. If even that fails, the store lives in memory for this run.
//
// Keys and values are always bound as parameters, never placed in SQL text.
//
// Owned by whoever opens it (the app's start-up code); UI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vireon {

class Preferences {
public:
    static constexpr const char* kFileName = "preferences.sqlite";

    // Opens (or creates) dataDir/preferences.sqlite. Never fails: see "Damage" above.
    static std::unique_ptr<Preferences> OpenInDirectory(const std::filesystem::path& dataDir);
    // Opens the store in the given file.
    static std::unique_ptr<Preferences> OpenFile(const std::filesystem::path& file);

    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;
    // Commits what is still open, as a clean shutdown should.
    ~Preferences();

    std::string GetString(std::string_view key, std::string_view fallback = "") const;
    int GetInt(std::string_view key, int fallback = 0) const;
    float GetFloat(std::string_view key, float fallback = 0.0f) const;
    void SetString(std::string_view key, std::string_view value);
    void SetInt(std::string_view key, int value);
    void SetFloat(std::string_view key, float value);
    bool HasKey(std::string_view key) const;
    // The value of any type as text (a float in its shortest form), or nothing when absent;
    // for flows and diagnostics that don't know a key's type.
    std::optional<std::string> GetAsText(std::string_view key) const;
    void DeleteKey(std::string_view key);
    // Removes every key.
    void DeleteAll();

    // Makes every write so far permanent. Cheap when nothing was written.
    Status Commit();

    // Where the store lives; empty for the in-memory fallback.
    const std::filesystem::path& File() const { return file_; }
    // True when the file was found damaged and replaced by an empty store at open.
    bool WasReset() const { return wasReset_; }
    // How many checkpoints the store's thread has made that copied pages back (diagnostics).
    std::uint64_t BackgroundCheckpoints() const;

private:
    enum class ValueType { String = 1, Int = 2, Float = 3 };
    class Checkpointer;
    static int OnWalCommit(void* self, sqlite3* db, const char* name, int pages);

    Preferences(sqlite3* db, std::filesystem::path file, bool wasReset);
    bool Prepare();
    // Looks the key up; false when absent or stored with another type. The statement stays
    // positioned on the row until the caller resets it.
    bool Find(std::string_view key, ValueType type) const;
    // Binds key and type to the upsert and opens the frame's transaction; the caller binds
    // the value as parameter 3 and calls FinishStore. Null when the store cannot write.
    sqlite3_stmt* BeginStore(std::string_view key, ValueType type);
    void FinishStore();
    bool BeginIfNeeded();
    void Fail(const char* action) const;

    sqlite3* db_ = nullptr;
    std::filesystem::path file_;
    bool wasReset_ = false;
    bool inTransaction_ = false;
    // A commit that keeps failing (a full disk) is logged once, not once per frame.
    bool commitFailing_ = false;
    sqlite3_stmt* select_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;
    std::unique_ptr<Checkpointer> checkpointer_;  // file stores only
};

}  // namespace vireon
