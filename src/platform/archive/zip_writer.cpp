#include "platform/archive/zip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <system_error>

#include "platform/text/text_helpers.h"

namespace vireon {

namespace fs = std::filesystem;

namespace {

std::int64_t ModifiedNs(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

bool IsListedFile(const struct stat& info, const TreeFile& file) {
    return S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_dev) == file.device &&
           static_cast<std::uint64_t>(info.st_ino) == file.inode &&
           static_cast<std::uintmax_t>(info.st_size) == file.size &&
           ModifiedNs(info) == file.modifiedNs;
}

// A zip source that reads one listed file and fails, marking `changed`, when the file on disk
// is no longer the one listed, or ends before or after the listed size.
class ListedFileSource {
public:
    ListedFileSource(const TreeFile& file, bool* changed) : file_(file), changed_(changed) {
        zip_error_init(&error_);
    }
    ~ListedFileSource() {
        Close();
        zip_error_fini(&error_);
    }

    static zip_int64_t Callback(void* state, void* data, zip_uint64_t length,
                                zip_source_cmd_t command) {
        return static_cast<ListedFileSource*>(state)->Handle(data, length, command);
    }

private:
    zip_int64_t Fail(int code) {
        zip_error_set(&error_, code, code == ZIP_ER_CHANGED ? 0 : errno);
        return -1;
    }

    void Close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    zip_int64_t Handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        switch (command) {
            case ZIP_SOURCE_OPEN: {
                fd_ = ::open(file_.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
                if (fd_ < 0) {
                    *changed_ = true;
                    return Fail(ZIP_ER_OPEN);
                }
                struct stat info {};
                if (::fstat(fd_, &info) != 0 || !IsListedFile(info, file_)) {
                    *changed_ = true;
                    return Fail(ZIP_ER_CHANGED);
                }
                remaining_ = file_.size;
                return 0;
            }
            case ZIP_SOURCE_READ: {
                zip_uint64_t wanted = std::min<zip_uint64_t>(length, remaining_);
                if (wanted == 0) {
                    // At the listed end the file must end too.
                    char extra;
                    if (length > 0 && ::read(fd_, &extra, 1) > 0) {
                        *changed_ = true;
                        return Fail(ZIP_ER_CHANGED);
                    }
                    return 0;
                }
                ssize_t got = ::read(fd_, data, wanted);
                if (got < 0) {
                    return Fail(ZIP_ER_READ);
                }
                if (got == 0) {
                    *changed_ = true;
                    return Fail(ZIP_ER_CHANGED);
                }
                remaining_ -= static_cast<zip_uint64_t>(got);
                return got;
            }
            case ZIP_SOURCE_CLOSE:
                Close();
                return 0;
            case ZIP_SOURCE_STAT: {
                auto* stat = static_cast<zip_stat_t*>(data);
                zip_stat_init(stat);
                stat->size = file_.size;
                stat->mtime = static_cast<time_t>(file_.modifiedNs / 1000000000);
                stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&error_, data, length);
            case ZIP_SOURCE_FREE:
                delete this;
                return 0;
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                      ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                      ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
            default:
                return Fail(ZIP_ER_OPNOTSUPP);
        }
    }

    const TreeFile& file_;
    bool* changed_;
    int fd_ = -1;
    zip_uint64_t remaining_ = 0;
    zip_error_t error_;
};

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

// An archive without any entry: only the end-of-central-directory record. libzip writes no file
// at all for an archive without entries, yet a package of an empty tree must still be a zip.
Status WriteEmptyArchive(const fs::path& archive) {
    static constexpr std::array<unsigned char, 22> kEmpty = {0x50, 0x4B, 0x05, 0x06};
    fs::path temporary = archive;
    temporary += ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(kEmpty.data()), kEmpty.size());
        if (!out) {
            return Status::Error("cannot write " + temporary.string());
        }
    }
    std::error_code ec;
    fs::rename(temporary, archive, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return Status::Error("cannot move the archive into place: " + archive.string());
    }
    return Status::Ok();
}

std::string LibzipError(zip_t* archive) {
    return zip_error_strerror(zip_get_error(archive));
}

}  // namespace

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

Result<TreeListing> ListOnce(const fs::path& root) {
    std::error_code ec;
    TreeListing listing;
    // Walk by hand rather than with recursive_directory_iterator, so that a left-out directory
    // is not entered at all and every name is checked one step at a time.
    std::vector<std::pair<fs::path, std::string>> pending = {{root, ""}};
    while (!pending.empty()) {
        auto [directory, prefix] = std::move(pending.back());
        pending.pop_back();
        fs::directory_iterator it(directory, ec);
        if (ec) {
            return Result<TreeListing>::Error("cannot list " + directory.string() + ": " +
                                              ec.message());
        }
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) {
                break;
            }
            std::string step = it->path().filename().string();
            std::string name = prefix.empty() ? step : prefix + "/" + step;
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
    std::sort(listing.files.begin(), listing.files.end(),
              [](const TreeFile& a, const TreeFile& b) { return a.name < b.name; });
    std::sort(listing.directories.begin(), listing.directories.end());
    std::sort(listing.skipped.begin(), listing.skipped.end());
    return listing;
}

}  // namespace

Result<TreeListing> ZipWriter::ListTree(const fs::path& root) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        return Result<TreeListing>::Error("not a directory: " + root.string());
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        struct stat before = RootIdentity(root);
        Result<TreeListing> listing = ListOnce(root);
        if (SameFile(before, RootIdentity(root))) {
            return listing;
        }
    }
    return Result<TreeListing>::Error("the tree keeps changing while it is listed: " +
                                      root.string());
}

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

Status ZipWriter::WriteListed(const TreeListing& listing, std::string_view top,
                              const fs::path& archive, bool& changed) {
    if (!top.empty()) {
        if (top == "." || top == ".." || top.find('/') != std::string_view::npos) {
            return Status::Error("not a plain top directory name: " + std::string(top));
        }
        for (char c : top) {
            auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F || c == '\\') {
                return Status::Error("not a plain top directory name");
            }
        }
    }
    std::string prefix = top.empty() ? "" : std::string(top) + "/";
    if (prefix.empty() && listing.files.empty() && listing.directories.empty()) {
        return WriteEmptyArchive(archive);
    }

    int openError = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
    if (zip == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        std::string message = zip_error_strerror(&error);
        zip_error_fini(&error);
        return Status::Error("cannot create " + archive.string() + ": " + message);
    }
    auto fail = [&](const std::string& what) {
        std::string message = what + ": " + LibzipError(zip);
        zip_discard(zip);
        return Status::Error(message);
    };

    // Directory entries get the time of the newest file instead of the time of writing, so
    // that the same tree always packs into the same bytes (and the same SHA-256).
    std::int64_t newestNs = 0;
    for (const TreeFile& file : listing.files) {
        newestNs = std::max(newestNs, file.modifiedNs);
    }
    auto directoryTime = static_cast<time_t>(newestNs / 1000000000);
    auto addDirectory = [&](const std::string& name) {
        zip_int64_t index = zip_dir_add(zip, name.c_str(), ZIP_FL_ENC_UTF_8);
        return index >= 0 &&
               zip_file_set_mtime(zip, static_cast<zip_uint64_t>(index), directoryTime, 0) == 0;
    };
    if (!prefix.empty() && !addDirectory(std::string(top))) {
        return fail("cannot add the top directory");
    }
    for (const std::string& directory : listing.directories) {
        if (!addDirectory(prefix + directory)) {
            return fail("cannot add directory " + directory);
        }
    }
    for (const TreeFile& file : listing.files) {
        // The source reads the file only while zip_close writes the archive, one file at a
        // time, so no file is ever held whole in memory.
        auto* reader = new ListedFileSource(file, &changed);
        zip_source_t* source = zip_source_function(zip, &ListedFileSource::Callback, reader);
        if (source == nullptr) {
            delete reader;
            return fail("cannot read " + file.path.string());
        }
        zip_int64_t index = zip_file_add(zip, (prefix + file.name).c_str(), source,
                                         ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            return fail("cannot add " + file.name);
        }
        bool stored = IsStoredKind(file.name);
        if (zip_set_file_compression(zip, static_cast<zip_uint64_t>(index),
                                     stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) != 0) {
            return fail("cannot set the compression of " + file.name);
        }
    }
    if (zip_close(zip) != 0) {
        return fail("cannot write " + archive.string());
    }
    return Status::Ok();
}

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
