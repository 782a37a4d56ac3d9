/*
 * Works out which bytes of a zip archive belong to each entry, without unpacking anything. Read
 * finds the end record in the file's tail, follows it to the central directory, and then visits
 * each entry's local header to learn where its data starts. Offsets and sizes taken from the
 * archive are compared with known bounds before they are used for reading. CheckNoOverlap works on
 * the list that Read returns and relies on its computed dataEnd values.
 */
#include "platform/archive/zip_layout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vireon {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEnd64LocatorSize = 20;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
// The comment length is a 16-bit field, so the end record starts within the last 22 + 65535 bytes.
constexpr std::size_t kMaxComment = 0xFFFF;
constexpr std::uint16_t kZip64ExtraId = 0x0001;

// Zip numbers are little-endian; building them from bytes works for any alignment and host byte
// order. The bytes 50 4b give 0x4b50.
std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t U32(const std::uint8_t* p) {
    // Each byte is widened first, since shifting a promoted int by 24 could reach its sign bit.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t U64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(U32(p)) | static_cast<std::uint64_t>(U32(p + 4)) << 32;
}

// Owns the descriptor; a copy would close it a second time, so copying is deleted.
class File {
public:
    explicit File(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    std::uint64_t Size() const {
        struct stat info {};
        // A failed fstat gives 0, which FindDirectory rejects as too short.
        return ::fstat(fd_, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    }
    // Reads exactly size bytes at offset; false on a short read.
    bool ReadAt(std::uint64_t offset, void* out, std::size_t size) const {
        auto* bytes = static_cast<std::uint8_t*>(out);
        std::size_t done = 0;
        while (done < size) {
            // pread may return fewer bytes than asked, so the loop continues from what is done; 0
            // means the end of the file.
            ssize_t n = ::pread(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

struct Directory {
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    // Where the records after the central directory begin: nothing may reach past it.
    std::uint64_t end = 0;
};

Result<Directory> FindDirectory(const File& file, std::uint64_t fileSize) {
    using R = Result<Directory>;
    if (fileSize < kEndSize) {
        return R::Error("too short to be a zip archive");
    }
    std::size_t tailSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kEndSize + kMaxComment));
    std::vector<std::uint8_t> tail(tailSize);
    std::uint64_t tailStart = fileSize - tailSize;
    if (!file.ReadAt(tailStart, tail.data(), tailSize)) {
        return R::Error("could not read the end of the archive");
    }
    // The end record is the last signature whose comment fits in the file.
    std::size_t at = tailSize - kEndSize + 1;
    bool found = false;
    // Runs backwards; `at` starts one too high because the condition decrements it before the
    // body. In a 22-byte file it starts at 1 and only position 0 is tested.
    while (at-- > 0) {
        if (U32(&tail[at]) == kEndSignature && at + kEndSize + U16(&tail[at + 20]) <= tailSize) {
            found = true;
            break;
        }
    }
    if (!found) {
        return R::Error("no end of central directory record");
    }
    const std::uint8_t* end = &tail[at];
    Directory dir;
    dir.entries = U16(end + 10);
    dir.size = U32(end + 12);
    dir.offset = U32(end + 16);
    // Turns the position in the tail into an offset in the file.
    dir.end = tailStart + at;
    if (U16(end + 4) != 0 || U16(end + 6) != 0) {
        return R::Error("multi-disk archives are not supported");
    }

    // A saturated field says that the real value is in the 64-bit end record.
    bool zip64 = dir.entries == 0xFFFF || dir.size == 0xFFFFFFFF || dir.offset == 0xFFFFFFFF;
    if (zip64) {
        if (dir.end < kEnd64LocatorSize) {
            return R::Error("zip64 locator missing");
        }
        std::uint8_t locator[kEnd64LocatorSize];
        // The locator takes the 20 bytes directly before the end record and holds the offset of
        // the 64-bit record.
        if (!file.ReadAt(dir.end - kEnd64LocatorSize, locator, sizeof locator) ||
            U32(locator) != kEnd64LocatorSignature) {
            return R::Error("zip64 locator missing");
        }
        std::uint64_t recordOffset = U64(locator + 8);
        std::uint8_t record[kEnd64Size];
        // The first test keeps the subtraction in the second from wrapping; together they make the
        // record fit before the locator.
        if (recordOffset > dir.end - kEnd64LocatorSize ||
            dir.end - kEnd64LocatorSize - recordOffset < kEnd64Size ||
            !file.ReadAt(recordOffset, record, sizeof record) || U32(record) != kEnd64Signature) {
            return R::Error("zip64 end record damaged");
        }
        dir.entries = U64(record + 32);
        dir.size = U64(record + 40);
        dir.offset = U64(record + 48);
        // The central directory must now end before the 64-bit record, which lies ahead of the
        // locator.
        dir.end = recordOffset;
    }
    // Compared by subtraction, because offset + size could wrap with 64-bit values.
    if (dir.offset > dir.end || dir.size > dir.end - dir.offset) {
        return R::Error("central directory lies outside the archive");
    }
    // Each central record takes at least 46 bytes; a count beyond that is a lie.
    if (dir.entries > dir.size / kCentralSize) {
        // A directory of 460 bytes can hold at most 10 records. This also bounds the reserve in
        // Read.
        return R::Error("central directory declares more entries than it holds");
    }
    return dir;
}

}  // namespace

Result<std::vector<ZipEntryLayout>> ZipLayout::Read(const std::filesystem::path& archive) {
    using R = Result<std::vector<ZipEntryLayout>>;
    File file(archive);
    if (!file.IsOpen()) {
        return R::Error(std::string("could not open: ") + std::strerror(errno));
    }
    std::uint64_t fileSize = file.Size();
    Result<Directory> found = FindDirectory(file, fileSize);
    if (!found) {
        return R::Error(found.error());
    }
    const Directory& dir = *found;

    // The size was checked against the file, so the buffer is never larger than the archive.
    std::vector<std::uint8_t> central(static_cast<std::size_t>(dir.size));
    if (!file.ReadAt(dir.offset, central.data(), central.size())) {
        return R::Error("could not read the central directory");
    }

    std::vector<ZipEntryLayout> entries;
    entries.reserve(static_cast<std::size_t>(dir.entries));
    std::size_t pos = 0;
    for (std::uint64_t i = 0; i < dir.entries; ++i) {
        // pos never passes the end of the buffer, so the subtraction cannot wrap.
        if (central.size() - pos < kCentralSize || U32(&central[pos]) != kCentralSignature) {
            return R::Error("central directory record " + std::to_string(i) + " is damaged");
        }
        const std::uint8_t* record = &central[pos];
        std::size_t nameLength = U16(record + 28);
        std::size_t extraLength = U16(record + 30);
        std::size_t commentLength = U16(record + 32);
        // Checked before the name and extra field are touched, as all three lengths come from the
        // archive.
        if (central.size() - pos - kCentralSize < nameLength + extraLength + commentLength) {
            return R::Error("central directory record " + std::to_string(i) + " is damaged");
        }
        ZipEntryLayout entry;
        // The name is kept as raw bytes, with no decoding or path checks here.
        entry.rawName.assign(reinterpret_cast<const char*>(record + kCentralSize), nameLength);
        entry.flags = U16(record + 8);
        entry.method = U16(record + 10);
        entry.crc32 = U32(record + 16);
        entry.compressedSize = U32(record + 20);
        entry.uncompressedSize = U32(record + 24);
        entry.localHeaderOffset = U32(record + 42);

        // Values that do not fit 32 bits are in the zip64 extra field, in this fixed order,
        // each present only when its 32-bit field is saturated.
        const std::uint8_t* extra = record + kCentralSize + nameLength;
        // The extra field is a chain of blocks, each a 2-byte id, a 2-byte length and the data;
        // fewer than 4 bytes at the end are ignored.
        for (std::size_t e = 0; e + 4 <= extraLength;) {
            std::uint16_t id = U16(extra + e);
            std::size_t length = U16(extra + e + 2);
            // A block that overruns the field ends the walk, and the entry keeps the values read
            // so far.
            if (e + 4 + length > extraLength) {
                break;
            }
            if (id == kZip64ExtraId) {
                const std::uint8_t* field = extra + e + 4;
                std::size_t left = length;
                auto take = [&](std::uint64_t& value) {
                    // Consumes 8 bytes only for a saturated value. If just the uncompressed size
                    // is saturated, the first call takes the 8 bytes and the other two change
                    // nothing.
                    if (value == 0xFFFFFFFF && left >= 8) {
                        value = U64(field);
                        field += 8;
                        left -= 8;
                    }
                };
                // The uncompressed size comes first here, unlike in the central record, where the
                // compressed size does.
                take(entry.uncompressedSize);
                take(entry.compressedSize);
                take(entry.localHeaderOffset);
            }
            e += 4 + length;
        }
        pos += kCentralSize + nameLength + extraLength + commentLength;

        // The local header has its own name and extra lengths, which may differ from the central
        // ones, and the start of the data depends on them.
        std::uint8_t local[kLocalSize];
        if (entry.localHeaderOffset > dir.offset ||
            dir.offset - entry.localHeaderOffset < kLocalSize ||
            !file.ReadAt(entry.localHeaderOffset, local, sizeof local) ||
            U32(local) != kLocalSignature) {
            return R::Error("local header of entry " + std::to_string(i) + " is damaged");
        }
        // A header at 0 with an 8-byte name and no extra field puts the data at 38; with 100
        // compressed bytes it ends at 138.
        std::uint64_t dataStart =
            entry.localHeaderOffset + kLocalSize + U16(local + 26) + U16(local + 28);
        if (dataStart > dir.offset || entry.compressedSize > dir.offset - dataStart) {
            return R::Error("data of entry " + std::to_string(i) +
                            " reaches past the start of the central directory");
        }
        entry.dataStart = dataStart;
        entry.dataEnd = dataStart + entry.compressedSize;
        entries.push_back(std::move(entry));
    }
    return entries;
}

Status ZipLayout::CheckNoOverlap(const std::vector<ZipEntryLayout>& entries) {
    // Sorting pointers leaves the caller's list in its order.
    std::vector<const ZipEntryLayout*> byOffset;
    byOffset.reserve(entries.size());
    for (const ZipEntryLayout& entry : entries) {
        byOffset.push_back(&entry);
    }
    std::sort(byOffset.begin(), byOffset.end(), [](const auto* a, const auto* b) {
        return a->localHeaderOffset < b->localHeaderOffset;
    });
    // Comparing neighbours is enough: when each entry starts at or after the end of the one
    // before, no pair further apart can overlap. After an entry ending at 138, a header at 138
    // passes and one at 120 fails. Two entries sharing one header also fail, since dataEnd lies at
    // least 30 bytes past it.
    for (std::size_t i = 1; i < byOffset.size(); ++i) {
        if (byOffset[i]->localHeaderOffset < byOffset[i - 1]->dataEnd) {
            return Status::Error("entries \"" + byOffset[i - 1]->rawName + "\" and \"" +
                                 byOffset[i]->rawName + "\" overlap");
        }
    }
    return Status::Ok();
}

}  // namespace vireon
