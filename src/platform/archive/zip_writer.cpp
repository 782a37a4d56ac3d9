/*
 * Packs a directory tree into a zip archive in two stages: a walk records each regular file's
 * size, modification time, device and inode, and the writing step reopens the files against that
 * record and fails when one no longer matches. Writing passes over the listed files first to get
 * their CRCs, lengths and deflated bytes, because the local headers come before the data, then
 * lets ZipAssembly ask for the data through a reader callback. The two stages can be called
 * separately, and the listing must outlive the write, which points into it. A mismatch found on
 * the way travels back through a `changed` flag, apart from the error itself.
 */
#include "platform/archive/zip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <system_error>

#include "platform/archive/zip_assembly.h"
#include "platform/text/text_helpers.h"

namespace vireon {

namespace fs = std::filesystem;

namespace {

// Widened to 64 bits before multiplying: 2 s and 5 ns become 2000000005.
std::int64_t ModifiedNs(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// Identity and state must both match. A file replaced by a rename fails on the inode even when its
// bytes are equal, and one edited in place fails on its size or modification time.
bool IsListedFile(const struct stat& info, const TreeFile& file) {
    return S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_dev) == file.device &&
           static_cast<std::uint64_t>(info.st_ino) == file.inode &&
           static_cast<std::uintmax_t>(info.st_size) == file.size &&
           ModifiedNs(info) == file.modifiedNs;
}

// A failed stat is marked by inode 0 rather than an error, so a root that disappears between two
// calls compares as a different file.
struct stat RootIdentity(const fs::path& root) {
    struct stat info {};
    if (::stat(root.c_str(), &info) != 0) {
        info.st_ino = 0;
    }
    return info;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// Decides by the text after the last dot of the whole name, not by content. "pages/a.png" is
// stored; "a.png/readme" yields ".png/readme", matches nothing and is deflated, as is a name
// without a dot.
bool ZipWriter::IsStoredKind(std::string_view name) {
    static const std::array<std::string_view, 17> kStored = {
        ".png", ".jpg",  ".jpeg", ".gif", ".bmp", ".webp", ".tga", ".mp4", ".m4v",
        ".mov", ".webm", ".mkv",  ".avi", ".mp3", ".m4a",  ".aac", ".ogg"};
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    std::string extension = ToLowerText(name.substr(dot));
    return std::find(kStored.begin(), kStored.end(), extension) != kStored.end();
}

// Judges one path step, not a whole path, so a "/" is not looked for. The leading-dot test also
// covers "." and "..".
std::string ZipWriter::WhyLeftOut(std::string_view step) {
    if (step.empty()) {
        return "empty name";
    }
    if (step.front() == '.') {
        return "hidden name";
    }
    for (char c : step) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return "control character in the name";
        }
        if (c == '\\') {
            return "backslash in the name";
        }
    }
    return "";
}

namespace {

// Walks the tree with an explicit stack of directories, each paired with its "/"-separated name
// below the root (empty for the root itself). An error in any directory fails the whole listing,
// while names and kinds that cannot be packed only add a line to `skipped`.
Result<TreeListing> ListOnce(const fs::path& root) {
    std::error_code ec;
    TreeListing listing;
    // Walk by hand rather than with recursive_directory_iterator, so that a left-out directory
    // is not entered at all and every name is checked one step at a time.
    std::vector<std::pair<fs::path, std::string>> pending = {{root, ""}};
    while (!pending.empty()) {
        // Moved out by value before the pop, since pushing subdirectories below may reallocate the
        // vector.
        auto [directory, prefix] = std::move(pending.back());
        pending.pop_back();
        fs::directory_iterator it(directory, ec);
        if (ec) {
            return Result<TreeListing>::Error("cannot list " + directory.string() + ": " +
                                              ec.message());
        }
        // A failed increment turns the iterator into the end iterator, so the loop finishes as if
        // the directory were done; the check of ec after the loop is what tells the two apart.
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) {
                break;
            }
            std::string step = it->path().filename().string();
            std::string name = prefix.empty() ? step : prefix + "/" + step;
            // Comes before the directory test, so a hidden directory is never pushed and nothing
            // below it is reported.
            std::string why = ZipWriter::WhyLeftOut(step);
            if (!why.empty()) {
                listing.skipped.push_back(name + ": " + why);
                continue;
            }
            fs::file_status status = it->symlink_status(ec);
            if (ec) {
                break;
            }
            if (fs::is_directory(status)) {
                listing.directories.push_back(name);
                pending.emplace_back(it->path(), name);
            } else if (fs::is_regular_file(status)) {
                TreeFile file;
                file.name = name;
                file.path = it->path();
                struct stat info {};
                // One lstat supplies size, time, device and inode together, so the record
                // describes a single moment of a single file. It does not follow a link that took
                // the file's place.
                if (::lstat(file.path.c_str(), &info) != 0) {
                    ec = std::error_code(errno, std::generic_category());
                    break;
                }
                if (!S_ISREG(info.st_mode)) {
                    // Replaced by something else since the directory was read.
                    listing.skipped.push_back(name + ": not a regular file");
                    continue;
                }
                file.size = static_cast<std::uintmax_t>(info.st_size);
                file.modifiedNs = ModifiedNs(info);
                file.device = static_cast<std::uint64_t>(info.st_dev);
                file.inode = static_cast<std::uint64_t>(info.st_ino);
                listing.totalBytes += file.size;
                listing.files.push_back(std::move(file));
            } else if (fs::is_symlink(status)) {
                listing.skipped.push_back(name + ": symbolic link");
            } else {
                listing.skipped.push_back(name + ": not a regular file");
            }
        }
        if (ec) {
            return Result<TreeListing>::Error("cannot read " + directory.string() + ": " +
                                              ec.message());
        }
    }
    // Directory order differs between file systems; sorting gives the same tree the same entry
    // order and so the same archive. A directory also sorts before its subdirectories, as "a" is a
    // prefix of "a/b".
    std::sort(listing.files.begin(), listing.files.end(),
              [](const TreeFile& a, const TreeFile& b) { return a.name < b.name; });
    std::sort(listing.directories.begin(), listing.directories.end());
    std::sort(listing.skipped.begin(), listing.skipped.end());
    return listing;
}

}  // namespace

// Lists again, up to five times in all, when the root path names another directory after the walk
// than before it, since the listing could then mix two trees. Only the root is compared here; a
// listed file that changes later is caught when it is opened for packing.
Result<TreeListing> ZipWriter::ListTree(const fs::path& root) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        return Result<TreeListing>::Error("not a directory: " + root.string());
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        struct stat before = RootIdentity(root);
        Result<TreeListing> listing = ListOnce(root);
        // Compared before looking at the listing's own error, so a walk that failed because the
        // root was swapped is retried too.
        if (SameFile(before, RootIdentity(root))) {
            return listing;
        }
    }
    return Result<TreeListing>::Error("the tree keeps changing while it is listed: " +
                                      root.string());
}

// Sets `treeChanged`, when given, on success as well as failure, so the caller need not clear it.
// The flag separates a tree that moved, where listing again may help, from other failures.
Status ZipWriter::Write(const TreeListing& listing, std::string_view top, const fs::path& archive,
                        bool* treeChanged) {
    bool changed = false;
    Status written = WriteListed(listing, top, archive, changed);
    if (treeChanged != nullptr) {
        *treeChanged = changed;
    }
    if (!written && changed) {
        return Status::Error("the tree changed while it was packed: " + written.error());
    }
    return written;
}

namespace {

// Opens a listed file for reading, failing (and marking `changed`) when the file on disk is no
// longer the one listed.
int OpenListed(const TreeFile& file, bool& changed) {
    // The checks use fstat on the open descriptor, not the path, so the file examined is the one
    // that will be read. O_NOFOLLOW makes the open fail when a symbolic link now stands at the
    // name.
    int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !IsListedFile(info, file)) {
        if (fd >= 0) {
            ::close(fd);
        }
        changed = true;
        return -1;
    }
    return fd;
}

// Closes its descriptor at scope end, which covers the early returns below; -1 means it holds
// none. Keep it in place rather than copying it, as each copy would close the same number.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

}  // namespace

Status ZipWriter::WriteListed(const TreeListing& listing, std::string_view top,
                              const fs::path& archive, bool& changed) {
    if (!ZipAssembly::IsPlainTop(top)) {
        return Status::Error("not a plain top directory name: " + std::string(top));
    }
    // Deflated data goes to a scratch file first (its length belongs in the entry's header);
    // stored files are read where they lie, once for their CRC and once into the archive.
    fs::path scratchPath = archive;
    scratchPath += ".deflating";
    // Opened for both directions: the deflate pass appends to it and the reader fetches from it by
    // offset. With its name removed straight away, the file lives only as long as this descriptor,
    // so no return path has to clean it up.
    Descriptor scratch{::open(scratchPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    if (scratch.fd < 0) {
        return Status::Error("cannot write " + scratchPath.string());
    }
    ::unlink(scratchPath.c_str());

    auto entries = std::make_shared<std::vector<ZipEntrySpec>>();
    // Per file entry: where its deflated data starts in the scratch file (stored: unused).
    std::vector<std::uint64_t> scratchOffsets;
    // Runs parallel to `entries` and `scratchOffsets`: each entry adds one element to all three,
    // because the reader uses one entry number for them all. The pointers lead into
    // `listing.files`; directories hold null.
    std::vector<const TreeFile*> sources;
    for (const std::string& directory : listing.directories) {
        ZipEntrySpec item;
        item.name = directory;
        item.directory = true;
        entries->push_back(std::move(item));
        scratchOffsets.push_back(0);
        sources.push_back(nullptr);
    }
    std::uint64_t scratchSize = 0;
    for (const TreeFile& file : listing.files) {
        Descriptor in{OpenListed(file, changed)};
        if (in.fd < 0) {
            return Status::Error("the file changed since it was listed: " + file.path.string());
        }
        ZipEntrySpec item;
        item.name = file.name;
        item.size = file.size;
        // Taken before the size grows. With deflated lengths of 100 and 40 and a stored file
        // between them, the offsets are 0, 100 and 100, and `scratchSize` ends at 140.
        scratchOffsets.push_back(scratchSize);
        if (IsStoredKind(file.name)) {
            Result<std::uint32_t> crc = ZipData::Crc32(in.fd, file.size);
            if (!crc) {
                changed = true;
                return Status::Error(file.path.string() + ": " + crc.error());
            }
            item.crc32 = *crc;
            item.dataSize = file.size;
        } else {
            Result<ZipData::Deflated> deflated = ZipData::Deflate(in.fd, file.size, scratch.fd);
            if (!deflated) {
                // A file that no longer reads as listed has changed; anything else is ours.
                struct stat now {};
                // Part of this decision rests on the words "listed size" in the error text, so
                // rewording that message in ZipData::Deflate would alter what counts as a change.
                changed = ::stat(file.path.c_str(), &now) != 0 || !IsListedFile(now, file) ||
                          deflated.error().find("listed size") != std::string::npos;
                return Status::Error(file.path.string() + ": " + deflated.error());
            }
            item.method = ZipEntrySpec::kDeflated;
            item.crc32 = deflated->crc32;
            item.dataSize = deflated->dataSize;
            scratchSize += deflated->dataSize;
        }
        entries->push_back(std::move(item));
        sources.push_back(&file);
    }

    ZipAssembly assembly(entries, std::string(top));
    // The stored file being copied, kept open from one piece to the next.
    std::size_t openEntry = static_cast<std::size_t>(-1);
    Descriptor open;
    auto reader = [&](std::size_t entry, std::uint64_t offset, char* out,
                      std::size_t length) -> ssize_t {
        const ZipEntrySpec& item = (*entries)[entry];
        if (item.method == ZipEntrySpec::kDeflated) {
            return ::pread(scratch.fd, out, length,
                           static_cast<off_t>(scratchOffsets[entry] + offset));
        }
        // Opening again repeats the identity check, so a file altered since its CRC was taken is
        // refused instead of being packed under a stale CRC. The entry number is remembered even
        // when opening fails, and later calls for it return -1 without another try.
        if (openEntry != entry) {
            if (open.fd >= 0) {
                ::close(open.fd);
            }
            open.fd = OpenListed(*sources[entry], changed);
            openEntry = entry;
        }
        if (open.fd < 0) {
            return -1;
        }
        ssize_t got = ::pread(open.fd, out, length, static_cast<off_t>(offset));
        // The listed size promised these bytes, so a short or failed read is reported as a change
        // of the tree.
        if (got != static_cast<ssize_t>(length)) {
            changed = true;
        }
        return got;
    };
    // Built beside the final name and renamed only after a successful write and close, so an
    // archive already there stays untouched until the new one is complete.
    fs::path partial = archive;
    partial += ".partial";
    Descriptor out{::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    if (out.fd < 0) {
        return Status::Error("cannot create " + partial.string());
    }
    Status written = assembly.WriteTo(out.fd, reader);
    if (written && ::close(out.fd) != 0) {
        written = Status::Error("cannot write " + partial.string());
    }
    out.fd = -1;
    std::error_code ec;
    if (written) {
        fs::rename(partial, archive, ec);
        if (ec) {
            written = Status::Error("cannot move the archive into place: " + archive.string());
        }
    }
    // Also reached when the rename failed. The result of the removal is ignored, so the first
    // error is the one returned.
    if (!written) {
        fs::remove(partial, ec);
    }
    return written;
}

// Returns the listing that was packed, so the caller can see what was left out in `skipped`. A
// change in the tree shows only in the error text here, as no flag is passed to Write.
Result<TreeListing> ZipWriter::PackDirectory(const fs::path& root, std::string_view top,
                                             const fs::path& archive) {
    Result<TreeListing> listing = ListTree(root);
    if (!listing) {
        return listing;
    }
    Status written = Write(*listing, top, archive);
    if (!written) {
        return written;
    }
    return listing;
}

}  // namespace vireon
