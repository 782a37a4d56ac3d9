/*
 * Turns a checked extraction plan into files on disk. WriteEntries makes the directories first and
 * gets back the ones that must not be entered, then opens the archive and decides between one
 * thread and several. Copier does the work for an entry: it opens the destination, picks its own
 * pread and zlib path or libzip, and passes the bytes through Emit, which holds them to the
 * declared size. With several threads, ShareOut splits the plan beforehand; each thread writes
 * results only into its own Share, and these are merged after the join. The directory step must
 * come first, because the threads only read its result and Copier creates no parents itself.
 */
#include "platform/archive/zip_writing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "platform/runtime/log.h"
#include "platform/runtime/parallel.h"

namespace vireon::zip_detail {

namespace fs = std::filesystem;

namespace {

// 32 MiB (33,554,432 bytes) of declared, uncompressed data. A plan below this is written on the
// calling thread.
constexpr std::uintmax_t kParallelFrom = 32ull << 20;
constexpr std::size_t kMaxThreads = 4;

// A directory below root that must not be written into, by relative path, with the reason.
using Blocked = std::map<std::string, std::string>;

// The key under which MakeDirectories records a blocked directory, so both must form it the same
// way. "a/b/c.txt" gives "a/b"; a file directly below the root gives an empty key, which is never
// blocked.
std::string ParentOf(const PlannedEntry& entry) {
    return entry.relative.parent_path().generic_string();
}

// Makes every parent directory of the plan once, parents first. A parent that already exists
// as a symbolic link or a file blocks itself and everything below it.
Result<Blocked> MakeDirectories(const fs::path& root, const ExtractionPlan& plan) {
    std::set<std::string> directories;  // "a" sorts before "a/b"
    for (const PlannedEntry& entry : plan.entries) {
        for (fs::path dir = entry.relative.parent_path(); !dir.empty(); dir = dir.parent_path()) {
            if (!directories.insert(dir.generic_string()).second)
                break;  // its parents are in already
        }
    }
    // Parents must be handled before their children here. If "a" turns out to be a link, "a/b"
    // finds "a" in the map and takes over its reason, then "a/b/c" finds "a/b". No mkdir is tried
    // below a blocked directory, so none goes through the link.
    Blocked blocked;
    for (const std::string& dir : directories) {
        std::string parent = fs::path(dir).parent_path().generic_string();
        if (auto it = blocked.find(parent); it != blocked.end()) {
            blocked[dir] = it->second;
            continue;
        }
        fs::path path = root / dir;
        if (::mkdir(path.c_str(), 0755) == 0)
            continue;
        // Kept because lstat may overwrite errno, and the message should carry the reason mkdir
        // gave.
        int made = errno;
        // lstat looks at the name itself. With stat, a link to a directory would pass as a
        // directory, and files would be written wherever it points.
        struct stat info {};
        if (made != EEXIST || ::lstat(path.c_str(), &info) != 0)
            return Result<Blocked>::Error("Could not create " + path.string() + ": " +
                                          std::strerror(made));
        if (S_ISLNK(info.st_mode))
            blocked[dir] = "a symbolic link is in its path";
        else if (!S_ISDIR(info.st_mode))
            blocked[dir] = "a file is in the way of its directory " + path.string();
    }
    return blocked;
}

// Writes all of data to fd; an error text or empty.
std::string WriteAll(int fd, const unsigned char* data, std::size_t size, const std::string& name) {
    // A write may take only part of the data, so the loop goes on from where it stopped, and an
    // interrupted call is repeated. Size 0 writes nothing and succeeds.
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return "Could not write " + name + ": " + std::strerror(errno);
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}

// One thread's buffers and the shared archive file.
struct Copier {
    // Borrowed: WriteEntries opens and closes it, and all threads read through the same
    // descriptor.
    int archiveFd = -1;
    zip_t* libzip = nullptr;  // only for entries that need it, on the calling thread
    bool startWriteBack = false;
    // Archive bytes as read, either stored data or compressed input; `out` takes what inflate or
    // libzip produces. Both must be sized above zero before the first Write, since an empty buffer
    // would never move a copy forward, and must fit zlib's uInt counts.
    std::vector<unsigned char> in;
    std::vector<unsigned char> out;

    // Hands `n` uncompressed bytes to the file, keeping to the declared size; an error text or
    // empty.
    std::string Emit(int fd, const unsigned char* data, std::size_t n, const PlannedEntry& entry,
                     std::uint64_t& total, uLong& crc, const std::string& name) {
        // The declared size is the limit the free-space check was promised.
        if (n > entry.size - total)
            return "Entry " + name + " holds more data than its declared " +
                   std::to_string(entry.size) + " bytes";
        // Reached only when the bytes fit, so nothing beyond the declared size gets to the disk.
        // With a size of 10 and a total of 8, a chunk of 3 is refused because only 2 are left. As
        // total never passes the size, the subtraction in that check cannot wrap.
        crc = ::crc32(crc, data, static_cast<uInt>(n));
        total += n;
        return WriteAll(fd, data, n, name);
    }

    // Fills the first `size` bytes of `in`, which must be at least that large. pread takes its
    // offset as an argument and leaves the descriptor's position alone, which is what lets threads
    // share it. The end of the file counts as a failure, since the caller asks only for bytes the
    // layout says are there.
    bool Read(std::uint64_t offset, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = ::pread(archiveFd, in.data() + done, size - done,
                                static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads an entry without libzip, straight from the offsets in its layout, which must not be
    // null. Write sends only unencrypted entries of method 0 or 8 here, so whatever is not stored
    // is deflated. Success needs both the exact declared size and the matching CRC-32.
    std::string CopyOwn(int fd, const PlannedEntry& entry, const std::string& name) {
        const ZipEntryLayout& layout = *entry.layout;
        std::uint64_t total = 0;
        uLong crc = ::crc32(0, nullptr, 0);
        std::uint64_t offset = layout.dataStart;
        std::uint64_t left = layout.compressedSize;
        std::string failure;
        if (layout.method == 0) {
            // With 64 KiB buffers, a stored entry of 150,000 bytes goes in chunks of 65,536,
            // 65,536 and 18,928.
            while (left > 0 && failure.empty()) {
                std::size_t chunk =
                    static_cast<std::size_t>(std::min<std::uint64_t>(left, in.size()));
                if (!Read(offset, chunk))
                    return "Could not read " + name + ": the archive ends early";
                failure = Emit(fd, in.data(), chunk, entry, total, crc, name);
                offset += chunk;
                left -= chunk;
            }
        } else {
            z_stream z{};
            // The negative window size selects raw deflate: zip entries carry no zlib header or
            // trailer, and the checksum is compared separately below.
            if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
                return "Could not read " + name + ": no memory for inflating";
            int state = Z_OK;
            while (failure.empty() && state != Z_STREAM_END) {
                if (z.avail_in == 0) {
                    if (left == 0) {
                        failure = "Could not read " + name + ": the compressed data ends early";
                        break;
                    }
                    std::size_t chunk =
                        static_cast<std::size_t>(std::min<std::uint64_t>(left, in.size()));
                    if (!Read(offset, chunk)) {
                        // Leaves the loop instead of returning, so that inflateEnd below still
                        // frees zlib's state.
                        failure = "Could not read " + name + ": the archive ends early";
                        break;
                    }
                    offset += chunk;
                    left -= chunk;
                    z.next_in = in.data();
                    z.avail_in = static_cast<uInt>(chunk);
                }
                // The whole buffer is free again on each turn, as Emit has already written what
                // the last turn produced.
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                state = inflate(&z, Z_NO_FLUSH);
                if (state != Z_OK && state != Z_STREAM_END && state != Z_BUF_ERROR) {
                    failure = "Could not read " + name + ": the compressed data is damaged";
                    break;
                }
                // avail_out is the space left over: a buffer of 65,536 with 5,536 left holds
                // 60,000 new bytes. It can be none when the input so far held only block headers.
                std::size_t produced = out.size() - z.avail_out;
                if (produced > 0)
                    failure = Emit(fd, out.data(), produced, entry, total, crc, name);
            }
            inflateEnd(&z);
        }
        if (!failure.empty())
            return failure;
        if (total != entry.size)
            return "Entry " + name + " holds " + std::to_string(total) +
                   " bytes, not its declared " + std::to_string(entry.size);
        if (crc != layout.crc32)
            return "Could not read " + name + ": CRC error";
        return {};
    }

    // The way for entries CopyOwn does not take. It needs a libzip handle, so it may run only on
    // the calling thread. The size is checked here, the checksum by libzip itself.
    std::string CopyLibzip(int fd, const PlannedEntry& entry, const std::string& name) {
        zip_file_t* file = zip_fopen_index(libzip, entry.index, 0);
        if (!file)
            return "Could not read " + name + ": " + zip_error_strerror(zip_get_error(libzip));
        std::uint64_t total = 0;
        uLong crc = ::crc32(0, nullptr, 0);
        std::string failure;
        for (;;) {
            zip_int64_t n = zip_fread(file, out.data(), out.size());
            if (n < 0) {
                failure = "Could not read " + name + ": " + zip_file_strerror(file);
                // Read and write failures both break out of the loop, so that the entry is closed
                // below in every case.
                break;
            }
            if (n == 0)
                break;
            failure = Emit(fd, out.data(), static_cast<std::size_t>(n), entry, total, crc, name);
            if (!failure.empty())
                break;
        }
        if (failure.empty() && total != entry.size)
            failure = "Entry " + name + " holds " + std::to_string(total) +
                      " bytes, not its declared " + std::to_string(entry.size);
        // zip_fclose reports a checksum error that the last read did not.
        int code = zip_fclose(file);
        if (failure.empty() && code != 0) {
            zip_error_t error;
            zip_error_init_with_code(&error, code);
            failure = "Could not read " + name + ": " + zip_error_strerror(&error);
            zip_error_fini(&error);
        }
        return failure;
    }

    // Writes one entry, or skips it (in the report) when its directory is blocked.
    Status Write(const fs::path& root, const PlannedEntry& entry, const Blocked& blocked,
                 const std::string& label, ZipExtractReport& report) {
        // For messages only; the destination is built from the raw name.
        const std::string name = Printable(entry.relative.string());
        // Usually nothing is blocked, and then no parent string is built for each entry.
        if (!blocked.empty()) {
            if (auto it = blocked.find(ParentOf(entry)); it != blocked.end()) {
                std::string line = name + ": " + it->second;
                Log::Warn("Zip " + label + ": skipped entry " + line);
                report.skipped.push_back(std::move(line));
                return Status::Ok();
            }
        }
        fs::path destination = root / entry.relative;
        // O_NOFOLLOW guards only the last step of the path; links among the parents are what
        // `blocked` is for. An existing regular file is emptied and written anew.
        constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::open(destination.c_str(), kFlags, 0644);
        if (fd < 0 && errno == ELOOP) {
            // A symbolic link at the destination is replaced, never followed.
            ::unlink(destination.c_str());
            fd = ::open(destination.c_str(), kFlags, 0644);
        }
        if (fd < 0) {
            if (errno == EISDIR)
                return Status::Error("Could not write " + name + ": a directory is in the way");
            return Status::Error("Could not write " + name + ": " + std::strerror(errno));
        }
        // Bit 0 of the flags marks an encrypted entry. A plan must set needsLibzip whenever one of
        // its entries fails this test: otherwise a worker thread could take that entry into
        // CopyLibzip, where its handle is null.
        bool own = entry.layout && (entry.layout->flags & 1) == 0 &&
                   (entry.layout->method == 0 || entry.layout->method == 8);
        std::string failure = own ? CopyOwn(fd, entry, name) : CopyLibzip(fd, entry, name);
        // For a caller that syncs afterwards: the file's write-back to the storage starts now,
        // while the next files are unpacked, instead of all at once in the sync.
        if (startWriteBack && failure.empty())
            (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        // Closed after a failed copy too. A close can report a write error that came late, so it
        // counts as a failure of the entry.
        if (::close(fd) != 0 && failure.empty())
            failure = "Could not write " + name + ": " + std::strerror(errno);
        if (!failure.empty()) {
            ::unlink(destination.c_str());
            // The partial file is gone by now, and so is any earlier file of that name, since
            // opening it had emptied it.
            return Status::Error(failure);
        }
        ++report.filesWritten;
        // Both copy paths have checked that exactly this many bytes were written.
        report.bytesWritten += entry.size;
        return Status::Ok();
    }
};

// One thread's entries and its results. No other thread touches it while it runs, so it needs no
// lock. The entries point into the plan, which must outlive the threads.
struct Share {
    std::vector<const PlannedEntry*> entries;
    std::uint64_t bytes = 0;
    ZipExtractReport report;
    Status status;
    // The archive index of the entry that failed; it means something only when `status` is an
    // error.
    zip_uint64_t failedIndex = 0;
};

// Shares the entries out by bytes, whole directories to one thread where a directory is not
// more than a thread's part; the entries of a larger one (a directory of videos) go one by
// one. Each share keeps the archive's order, so reads go forward through the file.
std::vector<Share> ShareOut(const ExtractionPlan& plan, std::size_t workers) {
    std::map<std::string, std::pair<std::vector<const PlannedEntry*>, std::uint64_t>> groups;
    for (const PlannedEntry& entry : plan.entries) {
        auto& group = groups[ParentOf(entry)];
        group.first.push_back(&entry);
        group.second += entry.size;
    }
    std::vector<std::pair<std::vector<const PlannedEntry*>, std::uint64_t>*> order;
    for (auto& [dir, group] : groups)
        order.push_back(&group);
    // Largest first, so that the small directories can even out the shares at the end.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto* a, const auto* b) { return a->second > b->second; });
    std::vector<Share> shares(workers);
    auto lightest = [&] {
        return std::min_element(shares.begin(), shares.end(),
                                [](const Share& a, const Share& b) { return a.bytes < b.bytes; });
    };
    // The added 1 keeps the division from rounding below a fair part. Take 100 bytes for 4
    // workers, so a part of 26, with directories of 60 (files of 30, 20 and 10), 25 and 15. The
    // first is split into 30, 20 and 10; the 25 goes to the empty share and the 15 joins the 10,
    // giving 30, 20, 25 and 25.
    const std::uint64_t part = plan.declaredTotal / workers + 1;
    for (auto* group : order) {
        if (group->second <= part) {
            Share& share = *lightest();
            share.entries.insert(share.entries.end(), group->first.begin(), group->first.end());
            share.bytes += group->second;
            continue;
        }
        std::vector<const PlannedEntry*> bySize = group->first;
        std::stable_sort(bySize.begin(), bySize.end(),
                         [](const auto* a, const auto* b) { return a->size > b->size; });
        for (const PlannedEntry* entry : bySize) {
            Share& share = *lightest();
            share.entries.push_back(entry);
            share.bytes += entry->size;
        }
    }
    for (Share& share : shares) {
        // A share collects several directories, and files picked by size, so the archive's order
        // has to be restored.
        std::sort(share.entries.begin(), share.entries.end(),
                  [](const auto* a, const auto* b) { return a->index < b->index; });
    }
    return shares;
}

}  // namespace

// Shows a control byte as a backslash, "x" and two hex digits, so a line feed (0x0A) becomes \x0a
// and cannot break a log line. Bytes from 0x80 up pass unchanged, which keeps UTF-8 names
// readable; without the unsigned cast they could be negative and be taken for control characters.
std::string Printable(std::string_view name) {
    std::string out;
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            static const char* kHex = "0123456789abcdef";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// archivePath must still be the file from which the plan's layouts were read, because their
// offsets are used on it as they are. A failure ends the run, but entries already written stay on
// disk and in the report.
Status WriteEntries(const fs::path& archivePath, zip_t* archive, const fs::path& root,
                    const ExtractionPlan& plan, std::size_t bufferSize, bool startWriteBack,
                    const std::string& label, ZipExtractReport& report) {
    Result<Blocked> blocked = MakeDirectories(root, plan);
    if (!blocked)
        return blocked.status();
    int fd = ::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Status::Error("Could not open " + label + ": " + std::strerror(errno));
    // Closes the archive on every return below. The threads are joined before the last one, so
    // none reads from a closed descriptor.
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};

    std::size_t workers = 1;
    // Threads need work that is large, free of libzip and without repeated names: two threads
    // writing the same file would leave its content to chance. There are never more workers than
    // entries, so 3 large videos get at most 3 threads.
    if (!plan.needsLibzip && !plan.repeatsAName && plan.declaredTotal >= kParallelFrom)
        workers = std::min({ProcessCpus(), kMaxThreads, plan.entries.size()});
    auto makeCopier = [&] {
        Copier copier;
        copier.archiveFd = fd;
        copier.libzip = archive;
        copier.startWriteBack = startWriteBack;
        copier.in.resize(bufferSize);
        copier.out.resize(bufferSize);
        return copier;
    };
    if (workers <= 1) {
        Copier copier = makeCopier();
        for (const PlannedEntry& entry : plan.entries) {
            if (Status written = copier.Write(root, entry, *blocked, label, report); !written)
                return written;
        }
        return Status::Ok();
    }

    // Reading, inflating, the checksum and writing are where the time goes, and entries are
    // independent. A failure stops every thread at its next entry; the first failure in the
    // archive's order is the one reported.
    std::vector<Share> shares = ShareOut(plan, workers);
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (Share& share : shares) {
        // The copier is built on the calling thread and moved into the new one, so each worker has
        // its own two buffers. `share` refers to an element of `shares`, which must not grow while
        // threads run.
        threads.emplace_back([&, copier = makeCopier()]() mutable {
            copier.libzip = nullptr;  // never shared between threads
            for (const PlannedEntry* entry : share.entries) {
                if (failed)
                    return;
                Status written = copier.Write(root, *entry, *blocked, label, share.report);
                if (!written) {
                    share.status = written;
                    share.failedIndex = entry->index;
                    failed = true;
                    return;
                }
            }
        });
    }
    // The shares may be read only after this; until then their threads may still be writing to
    // them.
    for (std::thread& thread : threads)
        thread.join();

    const Share* firstFailure = nullptr;
    for (const Share& share : shares) {
        // Merged whether or not a share failed, so the report also covers what was written before
        // a failure. Skipped lines come share by share, not in the archive's order.
        report.filesWritten += share.report.filesWritten;
        report.bytesWritten += share.report.bytesWritten;
        report.skipped.insert(report.skipped.end(), share.report.skipped.begin(),
                              share.report.skipped.end());
        // The lowest index among the failures that were recorded. A share that stopped because
        // another failed has none of its own.
        if (!share.status && (!firstFailure || share.failedIndex < firstFailure->failedIndex))
            firstFailure = &share;
    }
    return firstFailure ? firstFailure->status : Status::Ok();
}

}  // namespace vireon::zip_detail
