#include "platform/storage/preferences.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <thread>

#include <fstream>
#include <limits>

#include "platform/runtime/log.h"
#include "storage/temp_dir.h"

namespace vireon {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::vector<fs::path> DamagedCopies(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with("preferences.sqlite.damaged-")) {
            found.push_back(entry.path());
        }
    }
    return found;
}

TEST(PreferencesTest, ValuesSurviveReopening) {
    TempDir dir;
    using namespace std::string_literals;
    const std::string hostileKey = "x'); DROP TABLE preferences; --";
    const std::string withNul = "value with 'quotes' and \0 byte"s;
    {
        auto prefs = Preferences::OpenInDirectory(dir.Path());
        ASSERT_EQ(prefs->File(), dir / "preferences.sqlite");
        prefs->SetString("lastSerial", "HV1234");
        prefs->SetString("empty", "");
        prefs->SetString("nordic", "Skördare ⓘ");
        prefs->SetString(hostileKey, withNul);
        prefs->SetInt("count", -42);
        prefs->SetInt("max", std::numeric_limits<int>::max());
        prefs->SetFloat("scroll", 0.25f);
        ASSERT_TRUE(prefs->Commit());
        // Written after the last commit: a clean shutdown keeps these too.
        prefs->SetString("activeLanguage", "sv");
    }
    auto prefs = Preferences::OpenInDirectory(dir.Path());
    EXPECT_FALSE(prefs->WasReset());
    EXPECT_EQ(prefs->GetString("lastSerial"), "HV1234");
    EXPECT_TRUE(prefs->HasKey("empty"));
    EXPECT_EQ(prefs->GetString("empty", "default"), "");
    EXPECT_EQ(prefs->GetString("nordic"), "Skördare ⓘ");
    EXPECT_EQ(prefs->GetString(hostileKey), withNul);
    EXPECT_EQ(prefs->GetInt("count"), -42);
    EXPECT_EQ(prefs->GetInt("max"), std::numeric_limits<int>::max());
    EXPECT_FLOAT_EQ(prefs->GetFloat("scroll"), 0.25f);
    EXPECT_EQ(prefs->GetString("activeLanguage"), "sv");
}

TEST(PreferencesTest, DefaultsTypesAndOwnUncommittedWrites) {
    TempDir dir;
    auto prefs = Preferences::OpenInDirectory(dir.Path());
    EXPECT_EQ(prefs->GetString("lastSerial", "null"), "null");
    EXPECT_EQ(prefs->GetInt("absent", 7), 7);
    EXPECT_FLOAT_EQ(prefs->GetFloat("absent", 1.5f), 1.5f);
    EXPECT_FALSE(prefs->HasKey("absent"));

    // Nothing committed yet: the store reads its own writes.
    prefs->SetString("text", "12");
    prefs->SetInt("number", 12);
    prefs->SetFloat("real", 12.5f);

    // A read of another type than the stored one gives the default, like an absent key.
    struct Case {
        const char* key;
        bool asString;
        bool asInt;
        bool asFloat;
    };
    const Case cases[] = {
        {"text", true, false, false},
        {"number", false, true, false},
        {"real", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_TRUE(prefs->HasKey(c.key));
        EXPECT_EQ(prefs->GetString(c.key, "d") != "d", c.asString);
        EXPECT_EQ(prefs->GetInt(c.key, -1) != -1, c.asInt);
        EXPECT_EQ(prefs->GetFloat(c.key, -1.0f) != -1.0f, c.asFloat);
    }

    // A write of another type replaces the old value and its type.
    prefs->SetInt("text", 5);
    EXPECT_EQ(prefs->GetInt("text"), 5);
    EXPECT_EQ(prefs->GetString("text", "gone"), "gone");

    prefs->DeleteKey("number");
    EXPECT_FALSE(prefs->HasKey("number"));
    prefs->DeleteAll();
    EXPECT_FALSE(prefs->HasKey("text"));
    EXPECT_FALSE(prefs->HasKey("real"));
    ASSERT_TRUE(prefs->Commit());
}

// A child process writes and commits several frames, writes more without committing, and dies
// without any clean-up. The parent then finds every committed frame and nothing after it.
TEST(PreferencesTest, KilledProcessKeepsEveryCommittedFrame) {
    const struct {
        const char* name;
        bool sigkill;
    } endings[] = {{"_exit", false}, {"SIGKILL", true}};
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        TempDir dir;
        constexpr int kFrames = 50;
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto prefs = Preferences::OpenInDirectory(dir.Path());
            for (int frame = 1; frame <= kFrames; ++frame) {
                prefs->SetInt("frame", frame);
                prefs->SetString("frame_" + std::to_string(frame), "done");
                if (!prefs->Commit()) {
                    _exit(3);
                }
            }
            prefs->SetInt("frame", kFrames + 1);
            prefs->SetString("uncommitted", "lost");
            prefs->DeleteAll();
            if (ending.sigkill) {
                raise(SIGKILL);
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (ending.sigkill) {
            ASSERT_TRUE(WIFSIGNALED(status));
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }

        auto prefs = Preferences::OpenInDirectory(dir.Path());
        EXPECT_FALSE(prefs->WasReset());
        EXPECT_EQ(prefs->GetInt("frame"), kFrames);
        EXPECT_EQ(prefs->GetString("frame_1"), "done");
        EXPECT_EQ(prefs->GetString("frame_" + std::to_string(kFrames)), "done");
        EXPECT_FALSE(prefs->HasKey("uncommitted"));
    }
}

// Returns a database file that SQLite opens but whose pages hold garbage.
void WriteDatabaseWithTornPages(const fs::path& file) {
    {
        auto prefs = Preferences::OpenFile(file);
        for (int i = 0; i < 500; ++i) {
            prefs->SetString("key" + std::to_string(i), std::string(200, 'v'));
        }
    }
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp(4096);  // Page 2, the table's root, header first.
    std::string junk(3000, '\xEE');
    bytes.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

// A sound database whose preferences table has another layout, with a row in it.
void WriteTable(const fs::path& file, const char* create) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, create, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_exec(db, "INSERT INTO preferences (key) VALUES ('key1')", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

TEST(PreferencesTest, TheLogIsCheckpointedByTheStoresThreadNotByACommit) {
    TempDir dir;
    const std::string big(50 * 1024, 'v');
    {
        auto prefs = Preferences::OpenInDirectory(dir.Path());
        // 13 pages a commit: the log passes 1000 pages after about 77 frames.
        for (int frame = 0; frame < 120; ++frame) {
            prefs->SetString("key" + std::to_string(frame), big + std::to_string(frame));
            ASSERT_TRUE(prefs->Commit().ok()) << frame;
        }
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (prefs->BackgroundCheckpoints() == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GE(prefs->BackgroundCheckpoints(), 1u);
        prefs->SetString("after", "checkpoint");
        ASSERT_TRUE(prefs->Commit().ok());
    }
    auto reopened = Preferences::OpenInDirectory(dir.Path());
    for (int frame = 0; frame < 120; ++frame)
        EXPECT_EQ(reopened->GetString("key" + std::to_string(frame)), big + std::to_string(frame));
    EXPECT_EQ(reopened->GetString("after"), "checkpoint");
    EXPECT_EQ(reopened->BackgroundCheckpoints(), 0u);
}

TEST(PreferencesTest, DamagedFileIsMovedAsideAndStoreStartsEmpty) {
    const struct {
        const char* name;
        void (*damage)(const fs::path&);
    } cases[] = {
        {"not a database",
         [](const fs::path& file) {
             std::ofstream(file, std::ios::binary) << std::string(8192, 'x');
         }},
        {"torn pages", WriteDatabaseWithTornPages},
        {"header only",
         [](const fs::path& file) {
             WriteDatabaseWithTornPages(file);
             fs::resize_file(file, 100);
         }},
        {"another table layout",
         [](const fs::path& file) {
             WriteTable(file, "CREATE TABLE preferences (key TEXT PRIMARY KEY, value TEXT)");
         }},
        {"key not the primary key",
         [](const fs::path& file) {
             WriteTable(file, "CREATE TABLE preferences (key TEXT, type INTEGER, value)");
         }},
        {"columns in another order",
         [](const fs::path& file) {
             WriteTable(file,
                        "CREATE TABLE preferences (type INTEGER, key TEXT PRIMARY KEY, "
                        "value)");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path file = dir / Preferences::kFileName;
        c.damage(file);
        {
            auto prefs = Preferences::OpenInDirectory(dir.Path());
            EXPECT_TRUE(prefs->WasReset());
            EXPECT_EQ(prefs->File(), file);
            EXPECT_FALSE(prefs->HasKey("key1"));
            prefs->SetString("lastSerial", "FW42");
        }
        EXPECT_EQ(DamagedCopies(dir.Path()).size(), 1u);
        auto reopened = Preferences::OpenInDirectory(dir.Path());
        EXPECT_FALSE(reopened->WasReset());
        EXPECT_EQ(reopened->GetString("lastSerial"), "FW42");
    }
}

TEST(PreferencesTest, AnotherTableLayoutIsLoggedAsDamage) {
    TempDir dir;
    ASSERT_TRUE(Log::Init(dir.Path(), LogLevel::Off));
    WriteTable(dir / Preferences::kFileName,
               "CREATE TABLE preferences (key TEXT PRIMARY KEY, value TEXT)");
    auto prefs = Preferences::OpenInDirectory(dir.Path());
    Log::Flush();
    Log::Shutdown();
    std::ifstream errors(dir / Log::kErrorFileName);
    std::string text((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("is damaged (table layout: key:1 value:0)"), std::string::npos) << text;
}

TEST(PreferencesTest, UnopenableFileFallsBackToMemory) {
    TempDir dir;
    std::ofstream(dir / "blocker") << "a file where a directory should be";
    auto prefs = Preferences::OpenFile(dir / "blocker" / Preferences::kFileName);
    EXPECT_TRUE(prefs->File().empty());
    prefs->SetInt("answer", 42);
    EXPECT_EQ(prefs->GetInt("answer"), 42);
    EXPECT_TRUE(prefs->Commit());
    EXPECT_EQ(std::ifstream(dir / "blocker").peek(), 'a');
}

}  // namespace
}  // namespace vireon
