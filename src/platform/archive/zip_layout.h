// Where each entry of a zip archive lies in the file, read from the central directory and the
// local headers with our own small parser. libzip does not tell us the offsets, yet we need
// them to refuse archives whose entries overlap: overlapping entries let a few kilobytes
// declare gigabytes (the classic overlapping-file zip bomb), and no honest archiver makes
// them. The parser trusts nothing: every length is checked against the file before use.
//
// Stateless; safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/runtime/result.h"

namespace vireon {

struct ZipEntryLayout {
    // The name bytes exactly as stored, including any NUL that libzip would hide.
    std::string rawName;
    std::uint64_t localHeaderOffset = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    // The entry's compressed data: [dataStart, dataEnd).
    std::uint64_t dataStart = 0;
    std::uint64_t dataEnd = 0;
    // From the central directory: general purpose flags (bit 0: encrypted), compression
    // method (0 stored, 8 deflated) and the CRC-32 of the uncompressed data.
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
};

class ZipLayout {
public:
    // The entries in central-directory order (the order libzip indexes them in).
    static Result<std::vector<ZipEntryLayout>> Read(const std::filesystem::path& archive);
    // An error naming the first two entries whose bytes overlap; Ok when none do.
    static Status CheckNoOverlap(const std::vector<ZipEntryLayout>& entries);
};

}  // namespace vireon
