/*
 * Makes the ZIP files that the archive tests unpack, and reads, writes and inspects files for
 * them. WriteZip hands its entries to libzip, which writes a well-formed archive. RawZip lays out
 * the bytes itself: Bytes() first appends the local records while noting each one's offset,
 * checksum and sizes, then writes the central directory from those notes, then the end record that
 * points to it. Both kinds of header take their numbers from Measure(), so they agree with each
 * other even when the declared size is a lie.
 */
#include "zip_fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

namespace vireon::test {

namespace fs = std::filesystem;

// The ASSERT macros return from this function, not from the calling test, so a caller goes on
// after a failure here although the test is marked as failed.
void WriteZip(const fs::path& path, const std::vector<FixtureEntry>& entries) {
    int code = 0;
    // ZIP_TRUNCATE ignores what an existing file holds, so a test can write to the same path in
    // every round of a loop.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr) << "libzip could not create " << path;
    for (const FixtureEntry& entry : entries) {
        zip_int64_t index;
        if (entry.directory) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // The buffer is not copied, and the last argument 0 keeps libzip from freeing it.
            // libzip reads it in zip_close(), so entry.data must live until then; it does, because
            // entries belongs to the caller.
            zip_source_t* source =
                zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
            index = zip_file_add(archive, entry.name.c_str(), source,
                                 ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        }
        ASSERT_GE(index, 0) << zip_strerror(archive);
        // Both add functions return -1 on failure, so the index stays signed until it has been
        // checked.
        auto at = static_cast<zip_uint64_t>(index);
        if (!entry.directory) {
            zip_set_file_compression(archive, at, entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        }
        // The upper 16 bits of the external attributes hold the Unix mode. S_IFLNK | 0777 is
        // 0xA1FF, so the field becomes 0xA1FF0000, and the entry's data is read as the link's
        // target.
        if (entry.symlink) {
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
        }
        if (!entry.password.empty()) {
            zip_file_set_encryption(archive, at, ZIP_EM_AES_256, entry.password.c_str());
        }
    }
    // libzip does the compressing, encrypting and writing in this call, so errors in any of them
    // show up here.
    ASSERT_EQ(zip_close(archive), 0) << "libzip could not write " << path;
}

namespace {

// ZIP fields are little-endian: 0x0314 becomes the bytes 14 03. Bits above the lowest 16 are
// dropped.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The low half goes first, so 0x04034b50 comes out as 50 4B 03 04, the "PK" mark of a local
// header.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// The negative window size makes zlib leave out its own header and checksum, as method 8 of a ZIP
// file requires. deflateBound() gives room for the worst case, so a single call with Z_FINISH
// completes the stream; the string is then cut to the bytes really produced.
std::string RawDeflate(const std::string& data) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace

namespace {

// The numbers that an entry's headers need. Measure() leaves offset at 0; Bytes() fills it in, as
// it alone knows the position.
struct Laid {
    std::uint32_t offset = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressed = 0;
    std::uint32_t declared = 0;
};

// The checksum covers the original data, while compressed counts the bytes as stored. A
// declaredSize of 0 is a real declaration, so the test is for >= 0: 5000 bytes of data with
// declaredSize 0 give declared = 0, and with -1 they give 5000.
Laid Measure(const RawZip::Entry& entry, const std::string& stored) {
    Laid l;
    l.crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                                             static_cast<uInt>(entry.data.size())));
    l.compressed = static_cast<std::uint32_t>(stored.size());
    l.declared = static_cast<std::uint32_t>(entry.declaredSize >= 0 ? entry.declaredSize
                                                                    : entry.data.size());
    return l;
}

}  // namespace

// The fixed part is 30 bytes long, followed by the name and the data with no extra field between
// them. The data of an entry with a 9-byte name thus starts 39 bytes after its record.
std::string RawZip::LocalRecord(const Entry& entry) {
    std::string stored = entry.method == 8 ? RawDeflate(entry.data) : entry.data;
    Laid l = Measure(entry, stored);
    std::vector<std::uint8_t> out;
    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, entry.utf8 ? 0x0800 : 0);
    Put16(out, entry.method);
    Put16(out, 0);
    Put16(out, 0x21);
    Put32(out, l.crc);
    Put32(out, l.compressed);
    Put32(out, l.declared);
    Put16(out, static_cast<std::uint32_t>(entry.name.size()));
    Put16(out, 0);
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    out.insert(out.end(), stored.begin(), stored.end());
    return std::string(out.begin(), out.end());
}

std::vector<std::uint8_t> RawZip::Bytes() const {
    std::vector<std::uint8_t> out;
    std::vector<Laid> laid;
    for (const Entry& entry : entries_) {
        // Only the numbers are kept here. LocalRecord() compresses the data again with the same
        // settings, so the size noted matches the record.
        Laid l = Measure(entry, entry.method == 8 ? RawDeflate(entry.data) : entry.data);
        // An entry without a local record gets the position where the next record would start, so
        // such an entry should bring its own centralOffset.
        l.offset = static_cast<std::uint32_t>(out.size());
        laid.push_back(l);
        if (entry.local) {
            std::string record = LocalRecord(entry);
            out.insert(out.end(), record.begin(), record.end());
        }
    }
    auto centralStart = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        const Laid& l = laid[i];
        Put32(out, 0x02014b50);
        Put16(out, 0x0314);  // Made by Unix, version 2.0.
        Put16(out, 20);
        Put16(out, entry.utf8 ? 0x0800 : 0);
        Put16(out, entry.method);
        Put16(out, 0);
        Put16(out, 0x21);
        Put32(out, l.crc);
        Put32(out, l.compressed);
        Put32(out, l.declared);
        Put16(out, static_cast<std::uint32_t>(entry.name.size()));
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0);
        // The mode of a regular file, 0100644, is 0x81A4 and gives 0x81A40000 in the external
        // attributes.
        Put32(out, static_cast<std::uint32_t>(S_IFREG | 0644) << 16);
        Put32(out, entry.centralOffset >= 0 ? static_cast<std::uint32_t>(entry.centralOffset)
                                            : l.offset);
        out.insert(out.end(), entry.name.begin(), entry.name.end());
    }
    // Taken before the end record is appended, so that the size covers the central records alone.
    auto centralSize = static_cast<std::uint32_t>(out.size()) - centralStart;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    // The entry count is written twice, for this disk and for the whole archive. It includes
    // entries that have a central record only.
    Put16(out, static_cast<std::uint32_t>(entries_.size()));
    Put16(out, static_cast<std::uint32_t>(entries_.size()));
    Put32(out, centralSize);
    Put32(out, centralStart);
    Put16(out, 0);
    return out;
}

void RawZip::Write(const fs::path& path) const {
    WriteFileBytes(path, Bytes());
}

// A file that cannot be opened gives an empty result and no error.
std::vector<std::uint8_t> ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Former contents are dropped, so a shorter version leaves no tail of a longer one behind.
void WriteFileBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compares the targets of the links in /proc/self/fd, so it works on Linux only. Those links hold
// resolved absolute paths, which is why path is made canonical first; it must exist for that. The
// descriptor that lists the directory refers to the directory itself and does not match.
int OpenDescriptorsOf(const fs::path& path) {
    int count = 0;
    std::error_code error;
    fs::path target = fs::canonical(path, error);
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        if (fs::read_symlink(entry.path(), linkError) == target) {
            ++count;
        }
    }
    return count;
}

}  // namespace vireon::test
