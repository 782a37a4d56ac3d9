// A zip archive laid out from a table of entries whose data already lies elsewhere: stored
// files as they are, deflated files as their deflated bytes. The data of an entry does not
// depend on where the archive puts the entry or what it calls it; only the local headers, the
// central directory and the end records do. So one table serves every top directory ("H8A1001/",
// "H8A1002/", ...): the guide server keeps each guide's data once and answers each serial's
// package by generating the few header bytes that differ while it sends, and the packer writes
// the same bytes into a file.
//
// The layout is fixed so that the same table and top always give the same bytes: the top
// directory's own entry first (when there is a top), then the table's entries in their order;
// every entry dated 1980-01-01 00:00 (the app takes no times from packages); no data
// descriptors; UTF-8 names flagged as such; zip64 fields exactly where a size, an offset or the
// entry count does not fit the classic fields.
//
// Read gives the archive's bytes at any offset, so a server can answer byte ranges; entry data
// comes from a caller's reader. Building an assembly is linear in the entries and touches no
// file. Not thread-safe (it keeps the central directory once made); one per answer.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/result.h"

namespace vireon {

struct ZipEntrySpec {
    static constexpr std::uint16_t kStored = 0;
    static constexpr std::uint16_t kDeflated = 8;

    // Below the top, steps separated by "/", no trailing "/": "pages/fi/info.text".
    std::string name;
    bool directory = false;
    std::uint16_t method = kStored;
    // CRC-32 and length of the uncompressed bytes.
    std::uint32_t crc32 = 0;
    std::uint64_t size = 0;
    // The length of the data as the archive holds it (size itself for stored entries).
    std::uint64_t dataSize = 0;
};

class ZipAssembly {
public:
    // Reads `length` bytes of entry `entry`'s data from `offset` into out; returns the bytes
    // read (all of them unless the data ends) or -1 on failure.
    using DataReader = std::function<ssize_t(std::size_t entry, std::uint64_t offset, char* out,
                                             std::size_t length)>;

    // top must be one plain name or empty (entries at the archive's root).
    ZipAssembly(std::shared_ptr<const std::vector<ZipEntrySpec>> entries, std::string top);

    std::uint64_t size() const { return size_; }

    // Fills out with the archive's bytes from offset (up to length, less only at the end);
    // returns the count, or -1 when the reader failed or delivered less than the entry holds.
    ssize_t Read(std::uint64_t offset, char* out, std::size_t length,
                 const DataReader& reader) const;

    // The pieces of the archive from offset (up to length): header bytes, handed over as text
    // (the visitor keeps what it needs, the text lives only for the call), and ranges of entry
    // data, by entry, offset into its data and length.
    struct PieceVisitor {
        std::function<void(std::string_view bytes)> bytes;
        std::function<void(std::size_t entry, std::uint64_t offset, std::uint64_t length)> data;
    };
    void VisitPieces(std::uint64_t offset, std::uint64_t length, const PieceVisitor& visitor) const;

    // Writes the whole archive to an open descriptor.
    Status WriteTo(int fd, const DataReader& reader) const;

    // True when top is a name the archive may use as its top directory.
    static bool IsPlainTop(std::string_view top);

private:
    struct Item {
        const ZipEntrySpec* spec = nullptr;
        std::uint64_t headerOffset = 0;
        std::uint32_t headerLength = 0;
    };

    std::string FullName(const Item& item) const;
    std::string LocalHeader(const Item& item) const;
    const std::string& Tail() const;

    std::shared_ptr<const std::vector<ZipEntrySpec>> entries_;
    std::string top_;
    ZipEntrySpec topEntry_;
    std::vector<Item> items_;
    std::uint64_t centralOffset_ = 0;
    std::uint64_t size_ = 0;
    // The central directory and end records, made on first use.
    mutable std::string tail_;
    mutable bool tailMade_ = false;
};

// The data of zip entries: CRC-32 and raw deflate, as the assembly's entries expect them.
class ZipData {
public:
    struct Deflated {
        std::uint32_t crc32 = 0;
        std::uint64_t size = 0;
        std::uint64_t dataSize = 0;
    };

    // The CRC-32 of the first `length` bytes of an open descriptor, read from offset 0; fails
    // when it holds fewer.
    static Result<std::uint32_t> Crc32(int fd, std::uint64_t length);

    // Deflates exactly `length` bytes of `in` (from offset 0) and appends the result to `out`.
    // Fails when `in` holds fewer or more bytes, or `out` cannot take them.
    static Result<Deflated> Deflate(int in, std::uint64_t length, int out);
};

}  // namespace vireon
