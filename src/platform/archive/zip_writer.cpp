#include "platform/archive/zip_writer.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <fstream>
#include <system_error>

namespace vireon {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::int64_t ModifiedNs(const fs::path& path, std::error_code& ec) {
    fs::file_time_type time = fs::last_write_time(path, ec);
    if (ec) {
        return 0;
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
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
    std::string extension = Lower(name.substr(dot));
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

Result<TreeListing> ZipWriter::ListTree(const fs::path& root) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        return Result<TreeListing>::Error("not a directory: " + root.string());
    }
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
            std::string why = WhyLeftOut(step);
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
                file.size = it->file_size(ec);
                if (ec) {
                    break;
                }
                file.modifiedNs = ModifiedNs(it->path(), ec);
                if (ec) {
                    break;
                }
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

Status ZipWriter::Write(const TreeListing& listing, std::string_view top, const fs::path& archive) {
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
        zip_source_t* source = zip_source_file(zip, file.path.c_str(), 0, -1);
        if (source == nullptr) {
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
