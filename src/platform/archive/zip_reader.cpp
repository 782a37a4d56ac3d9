#include "platform/archive/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/archive/zip_layout.h"
#include "platform/storage/file_system.h"
#include "platform/runtime/log.h"

namespace vireon {

namespace fs = std::filesystem;

namespace {

struct ArchiveCloser {
    // The archive is only read, so discarding it is closing it; zip_discard cannot fail.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

// Names go into log lines and error texts; control characters are shown, not written raw.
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

std::string ArchiveError(zip_t* archive) {
    return zip_error_strerror(zip_get_error(archive));
}

bool IsSymlink(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
        return false;
    }
    return system == ZIP_OPSYS_UNIX && S_ISLNK(static_cast<mode_t>(attributes >> 16));
}

// The nearest existing directory at or above path, for the free-space question.
fs::path ExistingAncestor(fs::path path) {
    std::error_code error;
    while (!path.empty() && !fs::exists(path, error)) {
        fs::path parent = path.parent_path();
        if (parent == path) {
            break;
        }
        path = parent;
    }
    return path.empty() ? fs::path(".") : path;
}

// Walks the parents of relative below root and fails when one of the existing ones is a
// symbolic link or not a directory: create_directories would follow a link out of root.
Status CheckParents(const fs::path& root, const fs::path& relative) {
    fs::path current = root;
    for (const fs::path& part : relative.parent_path()) {
        current /= part;
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            return Status::Ok();  // From here on we create the directories ourselves.
        }
        if (S_ISLNK(info.st_mode)) {
            return Status::Error("a symbolic link is in its path");
        }
        if (!S_ISDIR(info.st_mode)) {
            return Status::Error("a file is in the way of its directory " + current.string());
        }
    }
    return Status::Ok();
}

struct Planned {
    zip_uint64_t index = 0;
    fs::path relative;
    std::uint64_t size = 0;
};

Status CopyEntry(zip_t* archive, const Planned& plan, const fs::path& destination,
                 std::vector<char>& buffer) {
    const std::string name = Printable(plan.relative.string());
    Entry entry(zip_fopen_index(archive, plan.index, 0));
    if (!entry) {
        return Status::Error("Could not read " + name + ": " + ArchiveError(archive));
    }

    // A symbolic link at the destination is replaced, never followed.
    struct stat info {};
    if (::lstat(destination.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return Status::Error("Could not write " + name + ": a directory is in the way");
        }
        if (S_ISLNK(info.st_mode)) {
            ::unlink(destination.c_str());
        }
    }
    int fd =
        ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return Status::Error("Could not write " + name + ": " + std::strerror(errno));
    }

    std::string failure;
    std::uint64_t total = 0;
    for (;;) {
        zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (n < 0) {
            failure = "Could not read " + name + ": " + zip_file_strerror(entry.get());
            break;
        }
        if (n == 0) {
            break;
        }
        // libzip 1.7 hands out whatever the compressed stream yields; the declared size is the
        // limit we promised the free-space check.
        if (static_cast<std::uint64_t>(n) > plan.size - total) {
            failure = "Entry " + name + " holds more data than its declared " +
                      std::to_string(plan.size) + " bytes";
            break;
        }
        const char* bytes = buffer.data();
        std::size_t left = static_cast<std::size_t>(n);
        while (left > 0 && failure.empty()) {
            ssize_t written = ::write(fd, bytes, left);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                failure = "Could not write " + name + ": " + std::strerror(errno);
                break;
            }
            bytes += written;
            left -= static_cast<std::size_t>(written);
        }
        if (!failure.empty()) {
            break;
        }
        total += static_cast<std::uint64_t>(n);
    }
    if (failure.empty() && total != plan.size) {
        failure = "Entry " + name + " holds " + std::to_string(total) +
                  " bytes, not its declared " + std::to_string(plan.size);
    }
    if (::close(fd) != 0 && failure.empty()) {
        failure = "Could not write " + name + ": " + std::strerror(errno);
    }
    // zip_fclose reports a checksum error that the last read did not.
    if (failure.empty()) {
        int code = zip_fclose(entry.release());
        if (code != 0) {
            zip_error_t error;
            zip_error_init_with_code(&error, code);
            failure = "Could not read " + name + ": " + zip_error_strerror(&error);
            zip_error_fini(&error);
        }
    }
    if (!failure.empty()) {
        ::unlink(destination.c_str());
        return Status::Error(failure);
    }
    return Status::Ok();
}

// Writes one planned entry below root, or skips it (in the report) when a directory on its way
// is a link out of root.
Status WriteEntry(zip_t* archive, const fs::path& root, const Planned& entry,
                  std::vector<char>& buffer, const std::string& label, ZipExtractReport& report) {
    if (Status safe = CheckParents(root, entry.relative); !safe) {
        std::string line = Printable(entry.relative.string()) + ": " + safe.error();
        Log::Warn("Zip " + label + ": skipped entry " + line);
        report.skipped.push_back(std::move(line));
        return Status::Ok();
    }
    fs::path destination = root / entry.relative;
    if (entry.relative.has_parent_path()) {
        if (Status made = FileSystem::CreateDirectories(destination.parent_path()); !made) {
            return made;
        }
    }
    if (Status copied = CopyEntry(archive, entry, destination, buffer); !copied) {
        return copied;
    }
    ++report.filesWritten;
    report.bytesWritten += entry.size;
    return Status::Ok();
}

// How many threads write the files: one for a small archive, else up to four. Two entries
// that name the same file keep the archive's order, so the last one wins: then one thread.
std::size_t WorkerCount(const std::vector<Planned>& plan, std::uintmax_t declaredTotal) {
    constexpr std::uintmax_t kParallelFrom = 32ull << 20;
    if (declaredTotal < kParallelFrom || plan.size() < 2)
        return 1;
    std::vector<std::string> names;
    names.reserve(plan.size());
    for (const Planned& entry : plan)
        names.push_back(entry.relative.string());
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end())
        return 1;
    std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min<std::size_t>({cores, 4, plan.size()});
}

}  // namespace

std::string ZipReader::WhyUnsafeName(std::string_view rawName) {
    if (rawName.empty()) {
        return "empty name";
    }
    if (rawName.front() == '/') {
        return "absolute path";
    }
    for (char c : rawName) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            return "backslash in name";
        }
        if (c == '\0') {
            return "NUL in name";
        }
        if (byte < 0x20 || byte == 0x7F) {
            return "control character in name";
        }
    }
    // A ".." step anywhere, even one that would come back inside, is refused: no archiver
    // writes one for a legitimate reason.
    std::size_t start = 0;
    while (start <= rawName.size()) {
        std::size_t end = rawName.find('/', start);
        if (end == std::string_view::npos) {
            end = rawName.size();
        }
        if (rawName.substr(start, end - start) == "..") {
            return "\"..\" step in name";
        }
        start = end + 1;
    }
    return {};
}

Result<ZipExtractReport> ZipReader::Extract(const fs::path& archivePath,
                                            const fs::path& outputDirectory,
                                            const ZipExtractOptions& options) {
    using R = Result<ZipExtractReport>;
    const std::string label = archivePath.filename().string();

    int code = 0;
    Archive archive(zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string message = "Could not open " + label + ": " + zip_error_strerror(&error);
        zip_error_fini(&error);
        return R::Error(message);
    }
    if (!options.password.empty() &&
        zip_set_default_password(archive.get(), options.password.c_str()) != 0) {
        return R::Error("Could not set the password of " + label + ": " +
                        ArchiveError(archive.get()));
    }

    Result<std::vector<ZipEntryLayout>> layout = ZipLayout::Read(archivePath);
    if (!layout) {
        return R::Error("Damaged archive " + label + ": " + layout.error());
    }
    if (Status apart = ZipLayout::CheckNoOverlap(*layout); !apart) {
        return R::Error("Refused archive " + label + ": " + apart.error());
    }
    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || static_cast<std::size_t>(count) != layout->size()) {
        return R::Error("Damaged archive " + label + ": inconsistent entry count");
    }

    ZipExtractReport report;
    std::vector<Planned> plan;
    std::uintmax_t declaredTotal = 0;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const ZipEntryLayout& raw = (*layout)[i];
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), i, ZIP_FL_ENC_RAW, &stat) != 0 || stat.name == nullptr) {
            return R::Error("Could not read entry " + std::to_string(i) + " of " + label + ": " +
                            ArchiveError(archive.get()));
        }
        // libzip shows a NUL in a name as a blank; apart from that its view and ours must agree,
        // or the two parsers are reading different archives.
        std::string seen = raw.rawName;
        std::replace(seen.begin(), seen.end(), '\0', ' ');
        if (seen != stat.name || raw.uncompressedSize != stat.size) {
            return R::Error("Damaged archive " + label + ": entry " + std::to_string(i) +
                            " is described inconsistently");
        }
        std::string_view name = raw.rawName;
        if (!name.empty() && name.back() == '/') {
            continue;  // A directory entry; its directory comes with its files.
        }
        std::string why = WhyUnsafeName(name);
        if (why.empty() && IsSymlink(archive.get(), i)) {
            why = "symbolic link";
        }
        fs::path relative = fs::path(std::string(name)).lexically_normal();
        if (why.empty() && (relative.empty() || !relative.has_filename() ||
                            relative.filename() == "." || relative.is_absolute())) {
            why = "does not name a file";
        }
        if (!why.empty()) {
            std::string line = Printable(name) + ": " + why;
            Log::Warn("Zip " + label + ": skipped entry " + line);
            report.skipped.push_back(std::move(line));
            continue;
        }
        plan.push_back({i, relative, raw.uncompressedSize});
        declaredTotal += raw.uncompressedSize;
    }

    std::function<Result<std::uintmax_t>(const fs::path&)> freeSpace = options.freeSpace;
    if (!freeSpace) {
        freeSpace = &FileSystem::FreeSpace;
    }
    Result<std::uintmax_t> available = freeSpace(ExistingAncestor(outputDirectory));
    if (!available) {
        return R::Error("Could not check the free space for " + label + ": " + available.error());
    }
    if (declaredTotal > *available) {
        return R::Error("Refused archive " + label + ": it needs " + std::to_string(declaredTotal) +
                        " bytes, only " + std::to_string(*available) + " are free");
    }

    if (Status made = FileSystem::CreateDirectories(outputDirectory); !made) {
        return R::Error(made.error());
    }
    std::error_code error;
    fs::path root = fs::canonical(outputDirectory, error);
    if (error) {
        return R::Error("Could not resolve " + outputDirectory.string() + ": " + error.message());
    }

    const std::size_t bufferSize = options.bufferSize ? options.bufferSize : kDefaultBufferSize;
    const std::size_t workers = WorkerCount(plan, declaredTotal);
    if (workers <= 1) {
        std::vector<char> buffer(bufferSize);
        for (const Planned& entry : plan) {
            if (Status written = WriteEntry(archive.get(), root, entry, buffer, label, report);
                !written) {
                return R::Error(written.error());
            }
        }
        return report;
    }

    // A large archive is written by a few threads, each through an archive handle of its own:
    // reading, the checksum and writing are where the time goes, and entries are independent.
    // The entries are shared out by size, each thread keeping the archive's order. A failure
    // stops every thread at its next entry; the first failure in the archive's order is the
    // one reported.
    struct Share {
        std::vector<const Planned*> entries;
        std::uint64_t bytes = 0;
        ZipExtractReport report;
        Status status;
        zip_uint64_t failedIndex = 0;
    };
    std::vector<Share> shares(workers);
    std::vector<const Planned*> bySize;
    for (const Planned& entry : plan)
        bySize.push_back(&entry);
    std::stable_sort(bySize.begin(), bySize.end(),
                     [](const Planned* a, const Planned* b) { return a->size > b->size; });
    for (const Planned* entry : bySize) {
        auto lightest =
            std::min_element(shares.begin(), shares.end(),
                             [](const Share& a, const Share& b) { return a.bytes < b.bytes; });
        lightest->entries.push_back(entry);
        lightest->bytes += entry->size;
    }
    // The handles are opened here, one after the other: opening reads the central directory,
    // and libzip's date conversion there is not meant to run on several threads at once.
    // The first thread reads through the handle already open.
    std::vector<Archive> handles;
    for (std::size_t i = 1; i < shares.size(); ++i) {
        int openCode = 0;
        Archive own(zip_open(archivePath.c_str(), ZIP_RDONLY, &openCode));
        if (!own || (!options.password.empty() &&
                     zip_set_default_password(own.get(), options.password.c_str()) != 0)) {
            return R::Error("Could not open " + label + " again");
        }
        handles.push_back(std::move(own));
    }
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        Share& share = shares[i];
        std::sort(share.entries.begin(), share.entries.end(),
                  [](const Planned* a, const Planned* b) { return a->index < b->index; });
        zip_t* own = i == 0 ? archive.get() : handles[i - 1].get();
        threads.emplace_back([&share, &failed, own, &root, &label, bufferSize] {
            std::vector<char> buffer(bufferSize);
            for (const Planned* entry : share.entries) {
                if (failed)
                    return;
                Status written = WriteEntry(own, root, *entry, buffer, label, share.report);
                if (!written) {
                    share.status = written;
                    share.failedIndex = entry->index;
                    failed = true;
                    return;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    const Share* firstFailure = nullptr;
    for (const Share& share : shares) {
        report.filesWritten += share.report.filesWritten;
        report.bytesWritten += share.report.bytesWritten;
        report.skipped.insert(report.skipped.end(), share.report.skipped.begin(),
                              share.report.skipped.end());
        if (!share.status && (!firstFailure || share.failedIndex < firstFailure->failedIndex)) {
            firstFailure = &share;
        }
    }
    if (firstFailure)
        return R::Error(firstFailure->status.error());
    return report;
}

}  // namespace vireon
