// Packing a tree with ZipWriter and reading it back with libzip and with the app's reader.
#include <gtest/gtest.h>
#include <zip.h>

#include <map>

#include "platform/archive/zip_reader.h"
#include "platform/archive/zip_writer.h"
#include "test_content.h"

namespace vireon::test {
namespace {

namespace fs = std::filesystem;

// Entry name -> compression method, read with libzip.
std::map<std::string, int> EntryMethods(const fs::path& archive) {
    std::map<std::string, int> methods;
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    // ADD_FAILURE is used because the fatal ASSERT macros need a void function. The test goes on
    // with an empty map, so a later at() on it throws.
    if (zip == nullptr) {
        ADD_FAILURE() << "libzip cannot open " << archive;
        return methods;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
        // The name is copied into the map before zip_discard frees the archive it points into.
        // Directory entries are listed as well, with a trailing slash, and a repeated name would
        // collapse into one key.
        methods[stat.name] = stat.comp_method;
    }
    zip_discard(zip);
    return methods;
}

TEST(ZipWriter, StoresMediaDeflatesTextAndLeavesOutWhatMustNotGoIn) {
    TempDir dir;
    fs::path tree = dir.path() / "tree";
    WriteGuideTree(tree, "H8");
    WriteFile(tree, "images/photo.JPG", NoiseBytes(1000, 9));
    WriteFile(tree, ".gitkeep", "");
    WriteFile(tree, "pages/.draft.text", "{}");
    // On Linux a backslash is an ordinary character, so this makes one file in images/ and no
    // further directory.
    WriteFile(tree, "images/bad\\name.png", "x");
    WriteFile(tree, "images/tab\tname.png", "x");
    fs::create_symlink("/etc/passwd", tree / "images/escape.png");
    fs::create_directories(tree / "empty");

    fs::path archive = dir.path() / "out.zip";
    Result<TreeListing> listing = ZipWriter::PackDirectory(tree, "H8A1001", archive);
    ASSERT_TRUE(listing) << listing.error();
    // Comparing whole vectors fixes the order too: the reasons come sorted by name in byte order,
    // so ".gitkeep" comes before "images/" and "images/bad" before "images/escape".
    EXPECT_EQ(listing->skipped,
              (std::vector<std::string>{".gitkeep: hidden name",
                                        "images/bad\\name.png: backslash in the name",
                                        "images/escape.png: symbolic link",
                                        "images/tab\tname.png: control character in the name",
                                        "pages/.draft.text: hidden name"}));

    std::map<std::string, int> methods = EntryMethods(archive);
    // at() throws for a name that is absent, so these lines check that the entry exists as well as
    // how it is packed.
    EXPECT_EQ(methods.at("H8A1001/images/boom.png"), ZIP_CM_STORE);
    // The content is noise and the extension is in upper case, so the choice to store follows the
    // name, regardless of case.
    EXPECT_EQ(methods.at("H8A1001/images/photo.JPG"), ZIP_CM_STORE);
    EXPECT_EQ(methods.at("H8A1001/videos/pump.mp4"), ZIP_CM_STORE);
    EXPECT_EQ(methods.at("H8A1001/pages/fi/info.text"), ZIP_CM_DEFLATE);
    EXPECT_EQ(methods.at("H8A1001/subtitles/pump_fi.srt"), ZIP_CM_DEFLATE);
    EXPECT_TRUE(methods.count("H8A1001/empty/"));
    for (const auto& [name, method] : methods) {
        EXPECT_EQ(name.rfind("H8A1001/", 0), 0u) << name;
        EXPECT_EQ(name.find("escape"), std::string::npos) << name;
    }

    // The app's reader takes every entry, and the tree comes back byte for byte.
    fs::path out = dir.path() / "unpacked";
    fs::create_directories(out);
    auto report = ZipReader::Extract(archive, out);
    ASSERT_TRUE(report) << report.error();
    EXPECT_TRUE(report->skipped.empty());
    // The loop below visits only listed files and would not notice an extra one written; the equal
    // counts rule that out.
    EXPECT_EQ(report->filesWritten, listing->files.size());
    for (const TreeFile& file : listing->files) {
        EXPECT_EQ(ReadFile(out / "H8A1001" / file.name), ReadFile(file.path)) << file.name;
    }
}

TEST(ZipWriter, SameTreeGivesTheSameBytes) {
    TempDir dir;
    WriteGuideTree(dir.path() / "tree", "H8");
    ASSERT_TRUE(ZipWriter::PackDirectory(dir.path() / "tree", "A", dir.path() / "1.zip"));
    ASSERT_TRUE(ZipWriter::PackDirectory(dir.path() / "tree", "A", dir.path() / "2.zip"));
    // Equal bytes mean that nothing which differs between two runs, such as the archive's own
    // name, gets into the output.
    EXPECT_EQ(ReadFile(dir.path() / "1.zip"), ReadFile(dir.path() / "2.zip"));
}

TEST(ZipWriter, EmptyTopPutsEntriesAtTheRootAndAnEmptyTreeIsStillAZip) {
    TempDir dir;
    WriteFile(dir.path(), "statics/en.txt", "a=b\n");
    // With an empty top the entry is "en.txt", without a leading slash.
    ASSERT_TRUE(ZipWriter::PackDirectory(dir.path() / "statics", "", dir.path() / "s.zip"));
    EXPECT_EQ(EntryMethods(dir.path() / "s.zip"),
              (std::map<std::string, int>{{"en.txt", ZIP_CM_DEFLATE}}));

    fs::create_directories(dir.path() / "nothing");
    ASSERT_TRUE(ZipWriter::PackDirectory(dir.path() / "nothing", "", dir.path() / "e.zip"));
    // An empty map alone would also come from an archive that cannot be opened, but EntryMethods
    // records a failure in that case.
    EXPECT_TRUE(EntryMethods(dir.path() / "e.zip").empty());
    fs::path out = dir.path() / "e";
    fs::create_directories(out);
    EXPECT_TRUE(ZipReader::Extract(dir.path() / "e.zip", out));
}

TEST(ZipWriter, RefusesTopNamesThatAreNotOnePlainName) {
    TempDir dir;
    WriteFile(dir.path(), "tree/a.txt", "a");
    // The tree is valid in every round, so a refusal can only come from the top name: a parent or
    // current directory, two path levels, or a control character.
    for (const char* top : {"..", ".", "a/b", "a\\b", "a\nb"}) {
        auto packed = ZipWriter::PackDirectory(dir.path() / "tree", top, dir.path() / "x.zip");
        EXPECT_FALSE(packed) << top;
    }
    EXPECT_FALSE(ZipWriter::PackDirectory(dir.path() / "missing", "A", dir.path() / "x.zip"));
}

}  // namespace
}  // namespace vireon::test
