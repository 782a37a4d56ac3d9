// Safe extraction of a zip archive into a directory, over libzip.
//
// Entries become files; directory entries are skipped, directories appear only as parents of
// files, each made once. Extract goes in four steps: validate (libzip's consistency checks and
// our own layout, which must agree), plan (which entries become which files), check the free
// space, write (zip_writing.h). A large archive (32 MB and more) is written by up to four
// threads (no more than the CPUs the process may use), all reading one shared view of the
// archive; a small one, one with two entries for the same file, or one with encrypted entries,
// in archive order on the calling thread.
// An entry is not written, and the skip is logged, when its name is empty, absolute, has a ".."
// step, a backslash, a NUL or another control character, when it is a symbolic link, or when its
// destination would lie outside the output directory (including through a symbolic link already
// inside it). Such an entry does not fail the extraction.
//
// The whole archive is refused before anything is written when libzip's consistency checks
// fail, when two entries' bytes overlap, or when the declared sizes of the files to write
// exceed the free space of the output directory. While copying, no more bytes are written
// than an entry declares: an entry whose data is longer or shorter than declared is an error,
// and its partial file is removed. Any error stops the extraction at that entry (every thread
// at its next entry); files written before it stay. The archive file is closed in every case,
// so the caller may delete it.
//
// Blocking (it joins its own threads before it returns); meant for a worker or a load step
// that may take its time. Safe on any thread as long as two extractions do not share an output
// directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/runtime/result.h"

namespace vireon {

struct ZipExtractOptions {
    // Password for encrypted entries; empty for none.
    std::string password;
    // The free space of the output directory; FileSystem::FreeSpace when empty. Tests put a
    // figure here to show the refusal without filling a disk.
    std::function<Result<std::uintmax_t>(const std::filesystem::path&)> freeSpace;
    // Bytes per read and write while copying an entry.
    std::size_t bufferSize = 0;
    // For a caller that syncs the files afterwards (an installation): each file's write-back
    // starts when it is written, so that the sync finds most of it done. Costs the unpacking
    // the file system's block allocation, which a later write-back does elsewhere.
    bool startWriteBack = false;
};

struct ZipExtractReport {
    std::size_t filesWritten = 0;
    std::uintmax_t bytesWritten = 0;
    // One line per entry that was not written: its name (escaped) and why.
    std::vector<std::string> skipped;
};

class ZipReader {
public:
    // 64 KiB rather than 4 KiB: stored media then move in few large reads and writes. On a
    // 325 MB package (stored video plus 10,000 small deflated JSON files) extraction took
    // 0.52 s against 0.66-0.69 s with 4 KiB; above 64 KiB the gain levels off, and every
    // writing thread holds one buffer.
    static constexpr std::size_t kDefaultBufferSize = 64 * 1024;

    static Result<ZipExtractReport> Extract(const std::filesystem::path& archive,
                                            const std::filesystem::path& outputDirectory,
                                            const ZipExtractOptions& options = {});

    // Why an entry name must not be written, or empty when it is fine. Exposed for tests and
    // for the app's own checks of names.
    static std::string WhyUnsafeName(std::string_view rawName);

    // Whether an error of Extract is the output side's: a file or directory that could not be
    // made or written, the free space that could not be read. Every other error is the
    // archive's (damaged, refused, unreadable entries, a wrong or missing password).
    static bool IsOutputError(std::string_view message);
};

}  // namespace vireon
