// Archives laid out from a table of entries: any byte range reads as the whole archive does,
// one table serves every top directory, and the zip64 forms appear exactly where the classic
// fields overflow, as libzip and the app's reader expect them.
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>

#include "platform/archive/zip_assembly.h"
#include "platform/archive/zip_layout.h"
#include "platform/archive/zip_reader.h"
#include "test_content.h"

namespace vireon::test {
namespace {

namespace fs = std::filesystem;

// Zlib takes the length as a 32-bit number, so this suits only the small strings used here.
std::uint32_t Crc(const std::string& bytes) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// A small table whose stored data lives in memory.
struct Table {
    // Shared, because several archives are built from the same table and each is handed the
    // pointer.
    std::shared_ptr<std::vector<ZipEntrySpec>> entries =
        std::make_shared<std::vector<ZipEntrySpec>>();
    // Runs parallel to `entries`: data[i] holds the bytes of entry i, which is the index the
    // reader is called with.
    std::vector<std::string> data;

    void Directory(const std::string& name) {
        ZipEntrySpec spec;
        spec.name = name;
        spec.directory = true;
        entries->push_back(spec);
        // Directories have no bytes, but they need a place here or the data of all later files
        // would be off by one.
        data.emplace_back();
    }
    void File(const std::string& name, const std::string& bytes) {
        ZipEntrySpec spec;
        spec.name = name;
        spec.size = bytes.size();
        // Equal to the size, because the data is stored as it is and not deflated.
        spec.dataSize = bytes.size();
        spec.crc32 = Crc(bytes);
        entries->push_back(spec);
        data.push_back(bytes);
    }
    // The function keeps a pointer to this table, so the table has to outlive it.
    ZipAssembly::DataReader Reader() const {
        return [this](std::size_t entry, std::uint64_t offset, char* out, std::size_t length) {
            const std::string& bytes = data[entry];
            // Gives fewer bytes than asked for at the end of an entry. The offset must not lie
            // past that end, as the unsigned subtraction would wrap round.
            std::size_t take = std::min<std::size_t>(length, bytes.size() - offset);
            std::memcpy(out, bytes.data() + offset, take);
            return static_cast<ssize_t>(take);
        };
    }
};

// The size is known before anything is read, so one read has to fill the whole buffer. The check
// is not fatal, since gtest's fatal ones work only in functions that return nothing.
std::string Whole(const ZipAssembly& assembly, const ZipAssembly::DataReader& reader) {
    std::string out(assembly.size(), '\0');
    EXPECT_EQ(assembly.Read(0, out.data(), out.size(), reader), static_cast<ssize_t>(out.size()));
    return out;
}

TEST(ZipAssembly, AnyRangeReadsAsTheWholeArchive) {
    Table table;
    table.Directory("pages");
    table.File("pages/a.text", "first");
    table.File("pages/b.text", NoiseBytes(3000, 2));
    table.File("empty.txt", "");
    ZipAssembly assembly(table.entries, "H8A1001");
    std::string whole = Whole(assembly, table.Reader());
    // A local file header has a fixed part of 30 bytes, so 29 is its last byte and 30 the first of
    // the name. The other offsets fall further into the archive, and the lengths run from a single
    // byte to spans across several pieces.
    for (std::uint64_t offset : {0ull, 1ull, 29ull, 30ull, 40ull, 100ull, 3000ull}) {
        for (std::size_t length : {1ul, 7ul, 31ul, 4096ul}) {
            if (offset >= whole.size()) {
                continue;
            }
            std::string part(length, '\0');
            ssize_t got = assembly.Read(offset, part.data(), length, table.Reader());
            // A range that runs past the end yields just the bytes that are left, not an error.
            std::size_t expected = std::min<std::size_t>(length, whole.size() - offset);
            ASSERT_EQ(got, static_cast<ssize_t>(expected)) << offset << "+" << length;
            EXPECT_EQ(part.substr(0, expected), whole.substr(offset, expected)) << offset;
        }
    }
    // A reader that fails fails the read.
    auto failing = [](std::size_t, std::uint64_t, char*, std::size_t) -> ssize_t { return -1; };
    std::string buffer(whole.size(), '\0');
    EXPECT_EQ(assembly.Read(0, buffer.data(), buffer.size(), failing), -1);
}

TEST(ZipAssembly, OneTableServesEveryTopDirectory) {
    Table table;
    table.Directory("videos");
    table.File("videos/clip.mp4", NoiseBytes(5000, 3));
    // The name is "käyttö" in UTF-8, spelled out in bytes so that it does not depend on the
    // encoding of the source.
    table.File("k\xc3\xa4ytt\xc3\xb6.text", "{}");
    TempDir dir;
    // The tops differ in length, which shifts the offsets in the archive, while the table itself
    // stays the same.
    for (const char* top : {"A1", "H8A1001", "A-MUCH-LONGER-SERIAL-NAME"}) {
        std::string bytes = Whole(ZipAssembly(table.entries, top), table.Reader());
        WriteFile(dir.path(), std::string(top) + ".zip", bytes);
        fs::path out = dir.path() / (std::string(top) + "-out");
        fs::create_directories(out);
        auto report = ZipReader::Extract(dir.path() / (std::string(top) + ".zip"), out);
        ASSERT_TRUE(report) << top << ": " << report.error();
        EXPECT_TRUE(report->skipped.empty()) << top;
        EXPECT_EQ(ReadFile(out / top / "videos/clip.mp4"), table.data[1]) << top;
        EXPECT_EQ(ReadFile(out / top / "k\xc3\xa4ytt\xc3\xb6.text"), "{}") << top;
    }
    // Without a top the entries stand at the root, and an empty table is still a zip.
    EXPECT_EQ(Whole(ZipAssembly(std::make_shared<std::vector<ZipEntrySpec>>(), ""), table.Reader()),
              std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    // The top becomes a directory name on extraction, so a name that climbs up or holds a
    // separator is refused, while blanks are allowed.
    EXPECT_FALSE(ZipAssembly::IsPlainTop(".."));
    EXPECT_FALSE(ZipAssembly::IsPlainTop("a/b"));
    EXPECT_FALSE(ZipAssembly::IsPlainTop("a\\b"));
    EXPECT_TRUE(ZipAssembly::IsPlainTop("H8 A 1001"));
}

TEST(ZipAssembly, MoreEntriesThanTheClassicCountUseTheZip64End) {
    Table table;
    // The classic end record counts entries in 16 bits, up to 65535, so 70000 directories are well
    // beyond it.
    for (int i = 0; i < 70000; ++i) {
        table.Directory("d" + std::to_string(i));
    }
    table.File("last.txt", "end");
    TempDir dir;
    WriteFile(dir.path(), "many.zip", Whole(ZipAssembly(table.entries, "T"), table.Reader()));
    auto layout = ZipLayout::Read(dir.path() / "many.zip");
    ASSERT_TRUE(layout) << layout.error();
    // 70000 directories, the file, and one entry for the top directory "T" that the assembly adds
    // itself.
    EXPECT_EQ(layout->size(), 70002u);
    int error = 0;
    // ZIP_CHECKCONS makes libzip run stricter consistency checks on the archive, so errors in the
    // headers show up on opening.
    zip_t* zip = zip_open((dir.path() / "many.zip").c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_NE(zip, nullptr) << error;
    EXPECT_EQ(zip_get_num_entries(zip, 0), 70002);
    zip_discard(zip);
}

// An entry past 4 GiB, and one larger than 4 GiB, without writing gigabytes: the archive goes
// into a sparse file with only its headers written, which is all the readers' checks look at.
TEST(ZipAssembly, SizesAndOffsetsBeyondFourGigabytesUseZip64Fields) {
    // 5368709137 bytes, above the 4294967295 that a 32-bit size field can hold. The small entry
    // that follows therefore starts beyond that limit too.
    constexpr std::uint64_t kBig = (5ull << 30) + 17;
    auto entries = std::make_shared<std::vector<ZipEntrySpec>>();
    ZipEntrySpec big;
    big.name = "videos/huge.mp4";
    big.size = kBig;
    big.dataSize = kBig;
    // An arbitrary value: the data of this entry is never read back, so nothing compares it.
    big.crc32 = 0x12345678;
    entries->push_back(big);
    ZipEntrySpec small;
    small.name = "videos/after.mp4";
    small.size = 3;
    small.dataSize = 3;
    small.crc32 = Crc("abc");
    entries->push_back(small);
    ZipAssembly assembly(entries, "H8");

    TempDir dir;
    fs::path file = dir.path() / "sparse.zip";
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Gives the file its full length without writing data; the gap reads as zeros.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(assembly.size())), 0);
    // Everything but the big entry's data: its header, the small entry, the central directory.
    auto reader = [](std::size_t entry, std::uint64_t, char* out, std::size_t length) -> ssize_t {
        // Entry 1 is the small file, and the copy relies on being asked for no more than its three
        // bytes. For the big one the buffer is left as it is and reported as filled.
        if (entry == 1) {
            std::memcpy(out, "abc", length);
        }
        return static_cast<ssize_t>(length);
    };
    // The first piece covers the headers in front of the big entry's data. The second starts just
    // before that data ends: its header alone takes 48 bytes, 30 fixed and 18 for the name, so
    // kBig + 40 still lies inside the data and no later header is missed.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces = {
        {0, 1000}, {kBig + 40, assembly.size() - (kBig + 40)}};
    for (auto [offset, length] : pieces) {
        std::string bytes(length, '\0');
        ASSERT_EQ(assembly.Read(offset, bytes.data(), length, reader),
                  static_cast<ssize_t>(length));
        ASSERT_EQ(::pwrite(fd, bytes.data(), length, static_cast<off_t>(offset)),
                  static_cast<ssize_t>(length));
    }
    ::close(fd);

    auto layout = ZipLayout::Read(file);
    ASSERT_TRUE(layout) << layout.error();
    // The top directory comes first, so the big entry is at index 1 and the small one at index 2.
    ASSERT_EQ(layout->size(), 3u);
    EXPECT_EQ((*layout)[1].uncompressedSize, kBig);
    EXPECT_EQ((*layout)[1].compressedSize, kBig);
    EXPECT_GT((*layout)[2].localHeaderOffset, 0xFFFFFFFFull);
    int error = 0;
    zip_t* zip = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_NE(zip, nullptr) << "libzip refused the archive: " << error;
    zip_stat_t stat;
    ASSERT_EQ(zip_stat(zip, "H8/videos/huge.mp4", 0, &stat), 0);
    EXPECT_EQ(stat.size, kBig);
    zip_file_t* after = zip_fopen(zip, "H8/videos/after.mp4", 0);
    ASSERT_NE(after, nullptr);
    // One byte more than is read, and zeroed, so the text ends properly for the string comparison.
    char read[4] = {};
    EXPECT_EQ(zip_fread(after, read, 3), 3);
    EXPECT_STREQ(read, "abc");
    zip_fclose(after);
    zip_discard(zip);
}

}  // namespace
}  // namespace vireon::test
