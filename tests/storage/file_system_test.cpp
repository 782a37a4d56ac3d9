#include "platform/storage/file_system.h"

#include <gtest/gtest.h>

#include <fstream>

#include "storage/temp_dir.h"

namespace vireon {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

void Touch(const fs::path& path, std::size_t bytes = 0) {
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

std::vector<std::string> Names(const std::vector<fs::path>& paths) {
    std::vector<std::string> names;
    for (const fs::path& path : paths) {
        names.push_back(path.filename().string());
    }
    return names;
}

TEST(FileSystemTest, WildcardPatterns) {
    const struct {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"fi.txt", "*.txt", true},
        {"fi.txt", "*", true},
        {"", "*", true},
        {"fi.txt", "??.txt", true},
        {"fin.txt", "??.txt", false},
        {"fi.txt", "*.TXT", false},
        {"fi.txt.bak", "*.txt", false},
        {"a.b.txt", "*.*.txt", true},
        {"abc", "a*b*c", true},
        {"abxc", "a*b*c", true},
        {"ac", "a*b*c", false},
        {"aaaaaaaaaaaaaaaab", "a*a*a*a*a*a*a*c", false},
        {"x.zip", "x.zip", true},
        {"xzip", "x.zip", false},
        {"HV1.zip", "*?.zip", true},
        {".zip", "?*.zip", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileSystem::MatchesPattern(c.name, c.pattern), c.matches)
            << c.name << " ~ " << c.pattern;
    }
}

TEST(FileSystemTest, ListFilesMatchesNamesInThatDirectoryOnlySorted) {
    TempDir dir;
    for (const char* name : {"sv.txt", "en.txt", "fi.txt", "notes.md", "fi.txt.old"}) {
        Touch(dir / name);
    }
    fs::create_directory(dir / "dir.txt");
    fs::create_directory(dir / "sub");
    Touch(dir / "sub" / "deep.txt");
    fs::create_symlink(dir / "fi.txt", dir / "link.txt");

    Result<std::vector<fs::path>> texts = FileSystem::ListFiles(dir.Path(), "*.txt");
    ASSERT_TRUE(texts) << texts.error();
    EXPECT_EQ(Names(*texts), (std::vector<std::string>{"en.txt", "fi.txt", "sv.txt"}));
    EXPECT_EQ((*texts)[0], dir / "en.txt");

    Result<std::vector<fs::path>> all = FileSystem::ListFiles(dir.Path());
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 5u);

    Result<std::vector<fs::path>> dirs = FileSystem::ListDirectories(dir.Path());
    ASSERT_TRUE(dirs);
    EXPECT_EQ(Names(*dirs), (std::vector<std::string>{"dir.txt", "sub"}));

    Result<std::vector<fs::path>> missing = FileSystem::ListFiles(dir / "nope", "*");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("nope"), std::string::npos);
}

TEST(FileSystemTest, WritesReplaceWholeFilesAndLeaveNoTemporaries) {
    TempDir dir;
    fs::path file = dir / "Statics" / "fi.txt";
    EXPECT_FALSE(FileSystem::WriteText(file, "x")) << "parent directory is missing";
    ASSERT_TRUE(FileSystem::CreateDirectories(file.parent_path()));
    ASSERT_TRUE(FileSystem::WriteText(file, std::string(10000, 'a')));
    ASSERT_TRUE(FileSystem::WriteText(file, "short"));
    EXPECT_EQ(FileSystem::ReadText(file).value_or(""), "short");

    const std::vector<std::uint8_t> bytes = {0, 255, 0, 10, 13};
    ASSERT_TRUE(FileSystem::WriteBytes(dir / "b.bin", bytes));
    EXPECT_EQ(FileSystem::ReadBytes(dir / "b.bin").value_or({}), bytes);
    EXPECT_EQ(FileSystem::FileSize(dir / "b.bin").value_or(0), 5u);

    EXPECT_EQ(Names(*FileSystem::ListFiles(file.parent_path())),
              std::vector<std::string>{"fi.txt"});
    Result<std::string> missing = FileSystem::ReadText(dir / "none.txt");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("none.txt"), std::string::npos);
}

TEST(FileSystemTest, DirectorySizeCountsFilesBelowNotLinks) {
    TempDir dir;
    fs::create_directories(dir / "guide" / "pages" / "fi");
    Touch(dir / "guide" / "a.json", 100);
    Touch(dir / "guide" / "pages" / "fi" / "b.text", 23);
    TempDir outside;
    Touch(outside / "huge.bin", 5000);
    fs::create_symlink(outside.Path(), dir / "guide" / "elsewhere");
    fs::create_symlink(outside / "huge.bin", dir / "guide" / "huge.bin");

    EXPECT_EQ(FileSystem::DirectorySizeBytes(dir / "guide").value_or(0), 123u);
    EXPECT_FALSE(FileSystem::DirectorySizeBytes(dir / "missing"));
    EXPECT_TRUE(FileSystem::FreeSpace(dir.Path()));

    ASSERT_TRUE(FileSystem::RemoveAll(dir / "guide"));
    EXPECT_FALSE(FileSystem::Exists(dir / "guide"));
    EXPECT_TRUE(FileSystem::Exists(outside / "huge.bin"));
    EXPECT_TRUE(FileSystem::RemoveAll(dir / "guide")) << "removing what is gone is no error";
}

TEST(FileSystemTest, SafePathSegments) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        bool safe;
    } cases[] = {
        {"HV1234", true}, {"FW 42-b", true}, {"Skördare", true}, {"...", true},  {"", false},
        {".", false},     {"..", false},     {"/", false},       {"a/b", false}, {"..\\x", false},
        {"a\\b", false},  {"a\0b"s, false},  {"a\nb", false},    {"\t", false},  {"a\x7f", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileSystem::IsSafePathSegment(c.text), c.safe) << "\"" << c.text << "\"";
    }
}

}  // namespace
}  // namespace vireon
