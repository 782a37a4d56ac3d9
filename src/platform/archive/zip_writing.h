// The writing step of ZipReader::Extract: the planned entries of a checked archive become
// files below the output directory. Private to the archive adapter.
//
// Directories are made once, before any file, in one pass over the plan's parents; a parent
// that is a symbolic link or a file skips every entry below it (in the report). Entries then go
// straight to open/write/close: no per-file look-up of their parents or of the destination.
//
// Stored and deflated entries are read from one shared view of the archive (its central
// directory read once, by ZipLayout) with pread and zlib, their CRC-32 checked; encrypted
// entries and other methods go through libzip on the calling thread. A large archive is written
// by up to four threads (as many as the process may run on), each given whole directories where
// the archive allows, so that threads do not contend for one directory.
#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/archive/zip_layout.h"
#include "platform/archive/zip_reader.h"
#include "platform/runtime/result.h"

namespace vireon::zip_detail {

struct PlannedEntry {
    zip_uint64_t index = 0;
    std::filesystem::path relative;
    const ZipEntryLayout* layout = nullptr;
    std::uint64_t size = 0;  // declared, uncompressed
};

struct ExtractionPlan {
    std::vector<PlannedEntry> entries;
    std::uintmax_t declaredTotal = 0;
    // Some entry needs libzip to be read (encrypted, or a method other than stored/deflated).
    bool needsLibzip = false;
    // Two entries name the same file: the archive's order decides, so one thread writes.
    bool repeatsAName = false;
};

// Names go into log lines and error texts; control characters are shown, not written raw.
std::string Printable(std::string_view name);

// Writes the plan below root (an existing, resolved directory). `archive` is the libzip handle
// of the checked archive, used for the entries that need it. With startWriteBack each file's
// write-back to the storage is started as soon as it is written.
Status WriteEntries(const std::filesystem::path& archivePath, zip_t* archive,
                    const std::filesystem::path& root, const ExtractionPlan& plan,
                    std::size_t bufferSize, bool startWriteBack, const std::string& label,
                    ZipExtractReport& report);

}  // namespace vireon::zip_detail
