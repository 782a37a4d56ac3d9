// Small archives made by the tests themselves: well-formed ones through libzip, and hand-laid
// ones byte by byte for the faults libzip would never write (lying sizes, NUL in names,
// entries that share bytes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vireon::test {

struct FixtureEntry {
    std::string name{};
    std::string data{};
    bool directory = false;
    bool symlink = false;  // Unix mode S_IFLNK in the external attributes; data is the target.
    bool deflate = true;
    std::string password{};  // AES-256 encryption when not empty.
};

// Writes the entries through libzip; fails the calling test on a libzip error.
void WriteZip(const std::filesystem::path& path, const std::vector<FixtureEntry>& entries);

// An archive laid out by hand, stored (uncompressed) entries only.
class RawZip {
public:
    struct Entry {
        std::string name{};
        std::string data{};
        // Uncompressed size written in both headers; -1 means the real size. The compressed
        // size is always the real one, so a stored entry can declare less than it holds.
        std::int64_t declaredSize = -1;
        // Central record's local-header offset; -1 means where the entry was written.
        std::int64_t centralOffset = -1;
        // Method 8 writes the data raw-deflated.
        std::uint16_t method = 0;
        // The general-purpose flag that marks the name as UTF-8; libzip refuses a flagged name
        // that is not valid UTF-8 text, but reads an unflagged one as code page 437.
        bool utf8 = true;
        // Entries with local = false get only a central record (for overlap cases).
        bool local = true;
    };

    void Add(Entry entry) { entries_.push_back(std::move(entry)); }
    // The local header, name and data of one entry, as Bytes() lays them out.
    static std::string LocalRecord(const Entry& entry);
    std::vector<std::uint8_t> Bytes() const;
    void Write(const std::filesystem::path& path) const;

private:
    std::vector<Entry> entries_;
};

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::string ReadFileText(const std::filesystem::path& path);
// Open descriptors of this process that refer to path.
int OpenDescriptorsOf(const std::filesystem::path& path);

}  // namespace vireon::test
