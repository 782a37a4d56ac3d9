/*
 * Checks that unpacking writes the wanted entries below the output directory and nothing outside
 * it. The fixture's tests build package.zip in a temporary directory, through libzip or byte by
 * byte where libzip would not write the fault, extract it to a sibling directory, and compare the
 * report with the files on disk. Two outcomes are kept apart: an entry with an unacceptable name
 * or a blocked path is skipped and reported while the rest is written, whereas wrong data,
 * overlapping entries or too little space fail the whole call. Table-driven cases clear the output
 * first, so that files of one case cannot satisfy the next.
 */
#include "platform/archive/zip_reader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "archive/zip_fixtures.h"
#include "core/zipit.h"
#include "platform/archive/zip_layout.h"
#include "platform/archive/zip_writing.h"
#include "storage/temp_dir.h"

namespace vireon {
namespace {

namespace fs = std::filesystem;
using test::FixtureEntry;
using test::RawZip;
using test::ReadFileText;
using test::TempDir;

// Every regular file below root, as relative paths, for comparing whole trees.
std::vector<std::string> FilesBelow(const fs::path& root) {
    std::vector<std::string> files;
    // Tests also ask about an output that was never created. The directory iterator would throw on
    // a missing root, so that case gives an empty list.
    if (!fs::exists(root)) {
        return files;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) {
            // fs::relative resolves symbolic links, so a link to a file is listed under the path
            // of its target and not under its own name.
            files.push_back(fs::relative(entry.path(), root).string());
        }
    }
    // Directory iteration has no defined order; sorting lets callers compare the result with a
    // fixed list.
    std::sort(files.begin(), files.end());
    return files;
}

// Output() is only named here and not created, so extraction has to make it. Both paths stay the
// same throughout a test, which means a second Extract() works on top of what the first one wrote.
class ZipReaderTest : public ::testing::Test {
protected:
    fs::path Archive() const { return dir_ / "package.zip"; }
    fs::path Output() const { return dir_ / "offline"; }
    Result<ZipExtractReport> Extract(const ZipExtractOptions& options = {}) const {
        return ZipReader::Extract(Archive(), Output(), options);
    }
    TempDir dir_;
};

TEST_F(ZipReaderTest, OneFileInATopDirectoryCreatesBoth) {
    test::WriteZip(Archive(), {{.name = "HV1234/info.text", .data = "Harvester"}});
    Result<ZipExtractReport> report = Extract();
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->filesWritten, 1u);
    // Fixture entries are deflated unless they say otherwise, so the count is of unpacked bytes:
    // the nine letters of the text, whatever they take up in the archive.
    EXPECT_EQ(report->bytesWritten, 9u);
    EXPECT_EQ(ReadFileText(Output() / "HV1234" / "info.text"), "Harvester");
}

// Directories come into being only as parents of written files. The pages directory exists because
// start.text needs it, while videos has an entry of its own but no file, and stays absent.
TEST_F(ZipReaderTest, DirectoryEntriesMakeNoDirectoriesOfTheirOwn) {
    test::WriteZip(Archive(), {{.name = "HV1/", .directory = true},
                               {.name = "HV1/videos/", .directory = true},
                               {.name = "HV1/pages/fi/start.text", .data = "{}"}});
    ASSERT_TRUE(Extract());
    EXPECT_TRUE(fs::is_directory(Output() / "HV1" / "pages" / "fi"));
    EXPECT_FALSE(fs::exists(Output() / "HV1" / "videos"));
    EXPECT_EQ(FilesBelow(Output()), std::vector<std::string>{"HV1/pages/fi/start.text"});
}

TEST_F(ZipReaderTest, UnpackingTwiceOverwritesInPlaceAndKeepsOtherFiles) {
    std::string media(300000, 'm');
    test::WriteZip(Archive(), {{.name = "HV1/a.json", .data = "[1,2,3]"},
                               {.name = "HV1/video.mp4", .data = media, .deflate = false}});
    ASSERT_TRUE(Extract());
    // The appended text makes the file longer than its entry. Writing the seven bytes of the entry
    // over the start without cutting the rest off would leave the garbage at the end.
    std::ofstream(Output() / "HV1" / "a.json", std::ios::app) << "garbage appended";
    std::ofstream(Output() / "HV1" / "mine.txt") << "not in the archive";
    ASSERT_TRUE(Extract());
    EXPECT_EQ(ReadFileText(Output() / "HV1" / "a.json"), "[1,2,3]");
    EXPECT_EQ(ReadFileText(Output() / "HV1" / "video.mp4"), media);
    EXPECT_EQ(ReadFileText(Output() / "HV1" / "mine.txt"), "not in the archive");
}

TEST_F(ZipReaderTest, HostileEntriesAreSkippedAndTheRestIsWritten) {
    fs::path absolute = dir_ / "absolute.txt";
    const struct {
        const char* name;
        FixtureEntry entry;
    } cases[] = {
        {"parent steps", {.name = "../escaped.txt", .data = "x"}},
        {"parent steps inside", {.name = "HV1/../../escaped.txt", .data = "x"}},
        {"parent step that stays inside", {.name = "HV1/../HV1/x.txt", .data = "x"}},
        {"absolute", {.name = absolute.string(), .data = "x"}},
        {"backslash", {.name = "HV1\\..\\..\\escaped.txt", .data = "x"}},
        {"symbolic link", {.name = "HV1/passwd", .data = "/etc/passwd", .symlink = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Output());
        test::WriteZip(Archive(), {c.entry, {.name = "HV1/ok.txt", .data = "fine"}});
        Result<ZipExtractReport> report = Extract();
        ASSERT_TRUE(report) << report.error();
        EXPECT_EQ(report->filesWritten, 1u);
        ASSERT_EQ(report->skipped.size(), 1u);
        EXPECT_EQ(FilesBelow(Output()), std::vector<std::string>{"HV1/ok.txt"});
        // The listing above covers the output alone, so the places outside need their own look.
        // From the offline directory, "HV1/../../escaped.txt" climbs two levels after going down
        // one and would land beside the archive, as "../escaped.txt" would.
        EXPECT_FALSE(fs::exists(dir_ / "escaped.txt"));
        EXPECT_FALSE(fs::exists(absolute));
    }
}

// Names libzip will not write, laid out by hand. libzip shows a NUL as a blank, so the reader
// must look at the raw bytes to see it.
TEST_F(ZipReaderTest, NulAndControlCharactersInNamesAreSkipped) {
    const struct {
        std::string name;
        bool utf8;
        const char* reason;
    } cases[] = {
        {std::string("HV1/evil\0.txt", 13), true, "NUL"},
        {"HV1/a\x01.txt", false, "control character"},
        {"HV1/line\nbreak.txt", true, "control character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        fs::remove_all(Output());
        RawZip zip;
        zip.Add({.name = c.name, .data = "x", .utf8 = c.utf8});
        zip.Add({.name = "HV1/ok.txt", .data = "fine"});
        zip.Write(Archive());
        Result<ZipExtractReport> report = Extract();
        ASSERT_TRUE(report) << report.error();
        ASSERT_EQ(report->skipped.size(), 1u);
        EXPECT_NE(report->skipped[0].find(c.reason), std::string::npos) << report->skipped[0];
        EXPECT_EQ(FilesBelow(Output()), std::vector<std::string>{"HV1/ok.txt"});
    }
}

// The two links are treated differently. An entry below a linked directory is skipped, since
// writing it would leave the output; an entry with the same name as a link to a file replaces the
// link itself, and the link's target keeps its text.
TEST_F(ZipReaderTest, LinksAlreadyInTheOutputAreNotFollowed) {
    TempDir outside;
    std::ofstream(outside / "target.txt") << "precious";
    fs::create_directories(Output());
    fs::create_directory_symlink(outside.Path(), Output() / "linkdir");
    fs::create_symlink(outside / "target.txt", Output() / "file.txt");
    test::WriteZip(Archive(), {{.name = "linkdir/planted.txt", .data = "x"},
                               {.name = "file.txt", .data = "replaced"}});
    Result<ZipExtractReport> report = Extract();
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->skipped.size(), 1u);
    EXPECT_FALSE(fs::exists(outside / "planted.txt"));
    EXPECT_EQ(ReadFileText(outside / "target.txt"), "precious");
    EXPECT_FALSE(fs::is_symlink(Output() / "file.txt"));
    EXPECT_EQ(ReadFileText(Output() / "file.txt"), "replaced");
}

TEST_F(ZipReaderTest, EntryWhoseDataDisagreesWithItsDeclaredSizeFails) {
    const std::string data(5000, 'd');
    const struct {
        const char* name;
        std::uint16_t method;
        std::int64_t declared;
        const char* expected;
    } cases[] = {
        // Copying stops at the declared size instead of at the end of the data.
        {"deflated, declares less", 8, 100, "more data than its declared 100 bytes"},
        {"deflated, declares nothing", 8, 0, "more data than its declared 0 bytes"},
        {"stored, declares less", 0, 100, "more data than its declared 100 bytes"},
        {"deflated, declares more", 8, 6000, "not its declared 6000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Output());
        RawZip zip;
        // This entry is sound and comes first. It shows that a later failure removes the file of
        // the entry at fault but does not take back what was already written.
        zip.Add({.name = "HV1/first.txt", .data = "before"});
        zip.Add(
            {.name = "HV1/liar.bin", .data = data, .declaredSize = c.declared, .method = c.method});
        zip.Write(Archive());
        // The free-space check trusts the declared sizes, so the copy must keep to them too.
        ZipExtractOptions options;
        // The sound entry holds 6 bytes and the largest declared size is 6000, so every case
        // passes the space check. The failure then has to come from the copy, which compares the
        // 5000 real bytes with the declared size.
        options.freeSpace = [](const fs::path&) -> Result<std::uintmax_t> { return 6 + 6000; };
        Result<ZipExtractReport> report = Extract(options);
        ASSERT_FALSE(report);
        EXPECT_NE(report.error().find("liar.bin"), std::string::npos) << report.error();
        EXPECT_NE(report.error().find(c.expected), std::string::npos) << report.error();
        EXPECT_FALSE(fs::exists(Output() / "HV1" / "liar.bin"));
        EXPECT_EQ(ReadFileText(Output() / "HV1" / "first.txt"), "before");
    }
}

// A large archive is written by several threads: the tree must come out the same, and a lying
// entry among many must still fail the whole extraction with its own name.
TEST_F(ZipReaderTest, LargeArchiveWrittenByThreadsGivesTheSameTreeAndStillFails) {
    constexpr int kMedia = 12;
    const std::string media(3 << 20, 'm');  // 36 MB in all: above the size for threads
    RawZip zip;
    for (int i = 0; i < kMedia; ++i) {
        std::string data = media;
        // The contents are otherwise identical, so without this first letter, A for v0 up to L for
        // v11, a file holding another entry's data would go unnoticed.
        data[0] = static_cast<char>('A' + i);  // each file tells which entry it was
        zip.Add({.name = "HV1/videos/v" + std::to_string(i) + ".mp4", .data = data});
    }
    for (int i = 0; i < 50; ++i) {
        zip.Add({.name = "HV1/pages/fi/p" + std::to_string(i) + ".text",
                 .data = "page " + std::to_string(i)});
    }
    zip.Write(Archive());
    Result<ZipExtractReport> report = Extract();
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->filesWritten, kMedia + 50u);
    for (int i = 0; i < kMedia; ++i) {
        std::string written =
            ReadFileText(Output() / "HV1" / "videos" / ("v" + std::to_string(i) + ".mp4"));
        ASSERT_EQ(written.size(), media.size());
        EXPECT_EQ(written[0], static_cast<char>('A' + i));
    }
    EXPECT_EQ(ReadFileText(Output() / "HV1" / "pages" / "fi" / "p49.text"), "page 49");

    // The same archive with one liar in the middle.
    fs::remove_all(Output());
    RawZip lying;
    for (int i = 0; i < kMedia; ++i) {
        lying.Add({.name = "HV1/videos/v" + std::to_string(i) + ".mp4",
                   .data = media,
                   .declaredSize = i == 5 ? 100 : -1});
    }
    lying.Write(Archive());
    Result<ZipExtractReport> failed = Extract();
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("v5.mp4"), std::string::npos) << failed.error();
    // Only the lying entry's own file is checked here. The test expects nothing either way of its
    // neighbours, which other threads may be writing when the failure occurs.
    EXPECT_FALSE(fs::exists(Output() / "HV1" / "videos" / "v5.mp4"));
}

TEST_F(ZipReaderTest, TruncatedArchiveFailsAndIsLeftClosed) {
    std::vector<FixtureEntry> entries;
    for (int i = 0; i < 5; ++i) {
        entries.push_back({.name = "HV1/page" + std::to_string(i) + ".json",
                           .data = std::string(400, static_cast<char>('a' + i))});
    }
    test::WriteZip(Archive(), entries);
    const std::vector<std::uint8_t> whole = test::ReadFileBytes(Archive());
    // The length stays below the full size, so each round cuts into the end record, which a zip
    // file keeps last. Length 0 covers the empty file, and steps of seven bytes keep the number of
    // rounds down.
    for (std::size_t length = 0; length < whole.size(); length += 7) {
        SCOPED_TRACE(length);
        test::WriteFileBytes(Archive(),
                             std::vector<std::uint8_t>(whole.begin(), whole.begin() + length));
        EXPECT_FALSE(Extract());
        EXPECT_EQ(test::OpenDescriptorsOf(Archive()), 0);
    }
}

TEST_F(ZipReaderTest, DamagedBytesNeverCrashOrWriteOutside) {
    test::WriteZip(Archive(), {{.name = "HV1/a.json", .data = "{\"a\": 1}"},
                               {.name = "HV1/b/c.txt", .data = "hello hello hello"}});
    const std::vector<std::uint8_t> whole = test::ReadFileBytes(Archive());
    for (std::size_t at = 0; at < whole.size(); ++at) {
        std::vector<std::uint8_t> damaged = whole;
        // XOR with a nonzero value changes the byte whatever it was, so no round runs on an
        // undamaged archive.
        damaged[at] ^= 0x5A;
        test::WriteFileBytes(Archive(), damaged);
        // Refused or not (a flipped byte in a name may still read), nothing lands outside.
        (void)Extract();
        // The search starts at the temporary directory and not at the output, since a stray file
        // would lie beside the output. Files left by earlier rounds do no harm, because only their
        // place is checked and not their content.
        for (const std::string& file : FilesBelow(dir_.Path())) {
            ASSERT_TRUE(file == "package.zip" || file.starts_with("offline/")) << file;
        }
        ASSERT_EQ(test::OpenDescriptorsOf(Archive()), 0);
    }
}

TEST_F(ZipReaderTest, OverlappingEntriesAreRefused) {
    // The overlap bomb's shape: the stored data of the first entry is the whole second entry,
    // local header included, so the archive declares more bytes than it holds. Every header
    // agrees with its central record, so libzip's own consistency check lets it through.
    RawZip::Entry inner{.name = "HV1/b.bin", .data = std::string(2000, 'z')};
    // The inner record is 30 bytes of header, 9 of name and 2000 of data, 2039 in all, and becomes
    // the data of the outer entry. Together the entries declare 4039 bytes, although the inner
    // 2000 are stored once.
    const std::string innerRecord = RawZip::LocalRecord(inner);
    const std::string outerName = "HV1/a.bin";
    RawZip zip;
    zip.Add({.name = outerName, .data = innerRecord});
    // The outer entry is written first, at offset 0. Its data starts after the 30 fixed header
    // bytes and the 9 bytes of its name, so the inner local header lies at offset 39. Without a
    // local record of its own, the inner entry then adds just a central record pointing there.
    inner.centralOffset = static_cast<std::int64_t>(30 + outerName.size());
    inner.local = false;
    zip.Add(inner);
    zip.Write(Archive());

    Result<ZipExtractReport> report = Extract();
    ASSERT_FALSE(report);
    EXPECT_NE(report.error().find("overlap"), std::string::npos) << report.error();
    // Refusal comes before anything is written, so not even the top directory may appear.
    EXPECT_FALSE(fs::exists(Output() / "HV1"));
}

TEST(ZipLayoutTest, OverlapIsJudgedOnWholeEntries) {
    auto entry = [](std::uint64_t offset, std::uint64_t end) {
        return ZipEntryLayout{
            .rawName = "e" + std::to_string(offset), .localHeaderOffset = offset, .dataEnd = end};
    };
    EXPECT_TRUE(ZipLayout::CheckNoOverlap({}));
    // An end is the first byte after the entry, so one that ends at 100 may be followed by one
    // that starts at 100, while an end of 101 overlaps it. The entries are given out of order on
    // purpose: the check must not rely on the caller to sort them. One entry inside another and
    // two equal ones count as overlaps too.
    EXPECT_TRUE(ZipLayout::CheckNoOverlap({entry(100, 200), entry(0, 100), entry(200, 250)}));
    EXPECT_FALSE(ZipLayout::CheckNoOverlap({entry(0, 101), entry(100, 200)}));
    EXPECT_FALSE(ZipLayout::CheckNoOverlap({entry(150, 160), entry(100, 200)}));
    EXPECT_FALSE(ZipLayout::CheckNoOverlap({entry(0, 30), entry(0, 30)}));
}

TEST_F(ZipReaderTest, ArchiveLargerThanTheFreeSpaceIsRefused) {
    test::WriteZip(Archive(), {{.name = "HV1/video.mp4", .data = std::string(1000, 'v')},
                               {.name = "HV1/a.json", .data = std::string(24, 'j')}});
    const struct {
        // The entries declare 1000 + 24 = 1024 bytes. Exactly that much free space is enough, and
        // one byte less is refused.
        std::uintmax_t free;
        bool accepted;
    } cases[] = {{1023, false}, {1024, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.free);
        fs::remove_all(Output());
        fs::path asked;
        ZipExtractOptions options;
        options.freeSpace = [&](const fs::path& where) -> Result<std::uintmax_t> {
            asked = where;
            return c.free;
        };
        Result<ZipExtractReport> report = Extract(options);
        EXPECT_EQ(report.ok(), c.accepted) << report.error();
        // The output directory does not exist yet; the question goes to its parent.
        EXPECT_EQ(asked, dir_.Path());
        if (!c.accepted) {
            EXPECT_NE(report.error().find("1024"), std::string::npos) << report.error();
            EXPECT_FALSE(fs::exists(Output()));
        }
    }
}

TEST_F(ZipReaderTest, EncryptedEntriesNeedTheirPassword) {
    test::WriteZip(Archive(), {{.name = "HV1/secret.txt", .data = "inside", .password = "pw"}});
    const struct {
        const char* password;
        bool accepted;
    } cases[] = {{"pw", true}, {"", false}, {"wrong", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        fs::remove_all(Output());
        ZipExtractOptions options;
        options.password = c.password;
        Result<ZipExtractReport> report = Extract(options);
        EXPECT_EQ(report.ok(), c.accepted) << report.error();
        // A missing or wrong password must also leave no file behind, so the file exists exactly
        // when the extraction succeeds.
        EXPECT_EQ(fs::exists(Output() / "HV1" / "secret.txt"), c.accepted);
    }
}

TEST_F(ZipReaderTest, ZipitReportsFailureAsAStatus) {
    zipit zipper;
    Status missing = zipper.ExtractZipFile((dir_ / "none.zip").string(), "", Output().string());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("none.zip"), std::string::npos) << missing.error();

    test::WriteZip(Archive(), {{.name = "FW9/info.text", .data = "Forwarder"}});
    // Three free bytes are too few for the nine of the text. Once the probe is cleared, the same
    // object unpacks the same archive, so the refusal has no lasting effect on it.
    zipper.SetFreeSpaceProbe([](const fs::path&) -> Result<std::uintmax_t> { return 3; });
    EXPECT_FALSE(zipper.ExtractZipFile(Archive().string(), "", Output().string()));
    zipper.SetFreeSpaceProbe(nullptr);
    EXPECT_TRUE(zipper.ExtractZipFile(Archive().string(), "", Output().string()));
    EXPECT_EQ(ReadFileText(Output() / "FW9" / "info.text"), "Forwarder");
}

// The entries' bytes are read and checked by the writer itself: a changed byte in the data of a
// stored or a deflated entry, small archive or large, fails with the entry's name and leaves no
// partial file.
TEST_F(ZipReaderTest, ChangedDataFailsItsChecksumWithTheEntrysName) {
    const std::string media(3 << 20, 'm');
    for (bool large : {false, true}) {
        for (bool deflate : {false, true}) {
            SCOPED_TRACE(std::string(large ? "large " : "small ") +
                         (deflate ? "deflated" : "stored"));
            fs::remove_all(Output());
            std::vector<FixtureEntry> entries;
            // Twelve media files of 3 MiB bring the archive to 36 MiB, the size the threaded test
            // above uses; one file keeps it small. The target is added last in both.
            for (int i = 0; i < (large ? 12 : 1); ++i) {
                entries.push_back({.name = "HV1/videos/v" + std::to_string(i) + ".mp4",
                                   .data = media,
                                   .deflate = false});
            }
            std::string text;
            for (int i = 0; i < 2000; ++i)
                text += "line " + std::to_string(i * 7919 % 1000) + "\n";
            entries.push_back(
                {.name = "HV1/pages/fi/target.text", .data = text, .deflate = deflate});
            test::WriteZip(Archive(), entries);
            auto layout = ZipLayout::Read(Archive());
            ASSERT_TRUE(layout) << layout.error();
            const ZipEntryLayout& target = layout->back();
            // The offsets are taken from the last layout entry, so its name is confirmed before
            // any byte is changed.
            ASSERT_EQ(target.rawName, "HV1/pages/fi/target.text");
            std::vector<std::uint8_t> bytes = test::ReadFileBytes(Archive());
            // A byte in the middle of the stored text changes one digit; in deflated data it is
            // a literal's or a distance's bits, which inflate still decodes to other text.
            std::uint64_t at = deflate ? target.dataEnd - 4 : target.dataStart + 6;
            bytes[at] = deflate ? bytes[at] ^ 0x01 : '9';
            test::WriteFileBytes(Archive(), bytes);
            Result<ZipExtractReport> report = Extract();
            ASSERT_FALSE(report);
            EXPECT_NE(report.error().find("target.text"), std::string::npos) << report.error();
            EXPECT_FALSE(fs::exists(Output() / "HV1" / "pages" / "fi" / "target.text"));
        }
    }
}

// Empty files, stored or deflated, as archivers write them.
TEST_F(ZipReaderTest, EmptyFilesComeOutEmpty) {
    test::WriteZip(Archive(), {{.name = "HV1/empty-stored.txt", .data = "", .deflate = false},
                               {.name = "HV1/empty-deflated.txt", .data = "", .deflate = true},
                               {.name = "HV1/after.txt", .data = "after"}});
    Result<ZipExtractReport> report = Extract();
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->filesWritten, 3u);
    EXPECT_TRUE(fs::exists(Output() / "HV1" / "empty-deflated.txt"));
    EXPECT_EQ(fs::file_size(Output() / "HV1" / "empty-stored.txt"), 0u);
    EXPECT_EQ(fs::file_size(Output() / "HV1" / "empty-deflated.txt"), 0u);
    // The file after the two empty ones shows that entries without data do not disturb the reading
    // of the next.
    EXPECT_EQ(ReadFileText(Output() / "HV1" / "after.txt"), "after");
}

// A file where the archive needs a directory skips the entries below it; the rest is written.
TEST_F(ZipReaderTest, AFileInTheWayOfADirectorySkipsTheEntriesBelowIt) {
    fs::create_directories(Output() / "HV1");
    std::ofstream(Output() / "HV1" / "pages") << "not a directory";
    test::WriteZip(Archive(), {{.name = "HV1/pages/fi/a.text", .data = "a"},
                               {.name = "HV1/pages/sv/b.text", .data = "b"},
                               {.name = "HV1/info.text", .data = "info"}});
    Result<ZipExtractReport> report = Extract();
    ASSERT_TRUE(report) << report.error();
    // Each entry below the blocked path is reported on its own, although one file is the cause of
    // both. That file must keep its content and not make way for the directory.
    ASSERT_EQ(report->skipped.size(), 2u);
    EXPECT_NE(report->skipped[0].find("a file is in the way"), std::string::npos)
        << report->skipped[0];
    EXPECT_EQ(report->filesWritten, 1u);
    EXPECT_EQ(ReadFileText(Output() / "HV1" / "info.text"), "info");
    EXPECT_EQ(ReadFileText(Output() / "HV1" / "pages"), "not a directory");
}

}  // namespace
}  // namespace vireon
