/*
 * Wraps POSIX calls and std::filesystem so that failures come back as Result or Status messages,
 * or as a plain false, instead of exceptions. Reads share one loop that runs to end of file;
 * writes fill a temporary file beside the target, flush it and rename it into place, so a reader
 * opening the target sees the old content or the new, not half of it. The two listings share one
 * filter and sort, and the directory size is a recursive walk over open descriptors. The only
 * state kept between calls is the counter in temporary names and a cached system message.
 */
#include "platform/storage/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace vireon {

namespace fs = std::filesystem;

namespace {

// The error number comes in by value because building the string may allocate and change errno.
std::string Describe(const char* action, const fs::path& path, int errorNumber) {
    return std::string(action) + " " + path.string() + ": " + std::strerror(errorNumber);
}

std::string Describe(const char* action, const fs::path& path, const std::error_code& error) {
    return std::string(action) + " " + path.string() + ": " + error.message();
}

// Reads everything from an open descriptor into out; returns 0 or an errno value.
template <typename Buffer>
int ReadAll(int fd, Buffer& out) {
    struct stat info {};
    // The size is only a hint to spare reallocations. Files under /proc report 0 and a file may
    // grow while it is read, so the loop below trusts only end of file.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        out.reserve(static_cast<std::size_t>(info.st_size));
    }
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            // A signal can interrupt the call before any byte arrives; nothing is lost, so it is
            // simply tried again.
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return 0;
        }
        out.insert(out.end(), chunk, chunk + n);
    }
}

// Opening a directory read-only succeeds on Linux and the first read then fails, so a directory is
// reported as "Could not read", not "Could not open". On an error the partly filled buffer is
// dropped with this frame.
template <typename Buffer>
Result<Buffer> ReadWhole(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return Result<Buffer>::Error(Describe("Could not open", path, errno));
    }
    Buffer out;
    int error = ReadAll(fd, out);
    ::close(fd);
    if (error != 0) {
        return Result<Buffer>::Error(Describe("Could not read", path, error));
    }
    return out;
}

// Replaces the target in one step and leaves it untouched when an earlier step fails. The parent
// directory must exist already. Messages name the target, since the temporary name would mean
// nothing to the caller.
Status WriteWhole(const fs::path& path, const void* data, std::size_t size) {
    // The temporary name carries the process id and a counter, so that two writers of the
    // same target never share a temporary file.
    static std::atomic<unsigned> counter{0};
    // The temporary lies in the target's own directory because rename cannot cross file systems.
    // Process 41 writing a.txt first uses a.txt.tmp.41.0, then a.txt.tmp.41.1 for its next write.
    fs::path temp = path;
    temp += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);

    // O_EXCL refuses a leftover file or a link of that name instead of writing into it.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return Status::Error(Describe("Could not write", path, errno));
    }
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    int error = 0;
    // write may take fewer bytes than asked, so the loop goes on from `done`. With size 0 it does
    // not run and the result is an empty file.
    while (done < size) {
        ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // The data must be on disk before the rename makes it visible; otherwise a power loss
    // could leave an empty file under the target's name.
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    // close stands first in the condition so that it runs even after an earlier error; the first
    // error is the one reported.
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temp.c_str());
        return Status::Error(Describe("Could not write", path, error));
    }
    return Status::Ok();
}

// Adds up the regular files below the open directory `dirFd` (which it closes). Sizes are asked
// relative to each directory (fstatat), so no path is resolved from the root again for every
// file; links are neither followed nor counted.
bool AddDirectorySizes(int dirFd, std::uintmax_t& total, std::string& error) {
    // From here the stream owns the descriptor and closedir closes both. Only when fdopendir fails
    // must the descriptor be closed by hand, after errno has been turned into text.
    DIR* dir = fdopendir(dirFd);
    if (dir == nullptr) {
        error = std::strerror(errno);
        close(dirFd);
        return false;
    }
    bool ok = true;
    while (ok) {
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        dirent* entry = readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) {
                error = std::strerror(errno);
                ok = false;
            }
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        struct stat info;
        if (fstatat(dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            error = std::string(name) + ": " + std::strerror(errno);
            ok = false;
            break;
        }
        if (S_ISREG(info.st_mode)) {
            total += static_cast<std::uintmax_t>(info.st_size);
        } else if (S_ISDIR(info.st_mode)) {
            // O_NOFOLLOW makes the open fail if the directory was swapped for a link since fstatat
            // looked at it.
            int child = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                error = std::string(name) + ": " + std::strerror(errno);
                ok = false;
                break;
            }
            // The child call closes `child` itself. Each level of nesting keeps one descriptor
            // open until its subtree is done.
            ok = AddDirectorySizes(child, total, error);
        }
    }
    closedir(dir);
    return ok;
}

}  // namespace

Result<std::string> FileSystem::ReadText(const fs::path& path) {
    return ReadWhole<std::string>(path);
}

Result<std::optional<std::string>> FileSystem::ReadTextIfPresent(const fs::path& path) {
    using R = Result<std::optional<std::string>>;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // ENOTDIR means that a parent in the path is a plain file, so the target cannot exist
        // either. An empty file, by contrast, gives a present but empty string.
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::optional<std::string>();
        }
        return R::Error(Describe("Could not open", path, errno));
    }
    std::string out;
    int error = ReadAll(fd, out);
    ::close(fd);
    if (error != 0) {
        return R::Error(Describe("Could not read", path, error));
    }
    return std::optional<std::string>(std::move(out));
}

Result<std::vector<std::uint8_t>> FileSystem::ReadBytes(const fs::path& path) {
    return ReadWhole<std::vector<std::uint8_t>>(path);
}

Status FileSystem::WriteText(const fs::path& path, std::string_view text) {
    return WriteWhole(path, text.data(), text.size());
}

Status FileSystem::WriteBytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
    return WriteWhole(path, bytes.data(), bytes.size());
}

// The link itself is examined, so a dangling link counts as existing. IsDirectory follows links
// instead.
bool FileSystem::Exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

bool FileSystem::IsDirectory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

Status FileSystem::CreateDirectories(const fs::path& path) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) {
        return Status::Error(Describe("Could not create directory", path, error));
    }
    // create_directories reports success when a file of that name is in the way on some
    // library versions; the caller wants a directory.
    if (!fs::is_directory(path, error)) {
        return Status::Error("Could not create directory " + path.string() + ": not a directory");
    }
    return Status::Ok();
}

// Removing a path that does not exist counts as success. Links are removed themselves, not what
// they point to.
Status FileSystem::RemoveAll(const fs::path& path) {
    std::error_code error;
    fs::remove_all(path, error);
    if (error) {
        return Status::Error(Describe("Could not remove", path, error));
    }
    return Status::Ok();
}

// An existing file at `to` is replaced. A move to another file system fails, as nothing is copied.
Status FileSystem::Rename(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return Status::Error(Describe("Could not rename", from, errno));
    }
    return Status::Ok();
}

// Works on message text, because the errno value is gone once Describe has built its string.
// Rewording the refusal message matched below would break this check.
bool FileSystem::IsNoSpaceError(std::string_view message) {
    static const std::string kFull = std::strerror(ENOSPC);
    if (message.find(kFull) != std::string_view::npos)
        return true;
    // "Refused archive A: it needs N bytes, only M are free".
    std::size_t only = message.find("only ");
    return message.find("Refused archive ") != std::string_view::npos && only != message.npos &&
           message.find(" are free", only) != std::string_view::npos;
}

// '?' stands for one byte, not one UTF-8 character, and the whole name must match. For "a.tar.gz"
// against "*.gz" the star first takes "a", ".gz" fails at ".tar", and the star grows until it
// holds "a.tar".
bool FileSystem::MatchesPattern(std::string_view name, std::string_view pattern) {
    // Iterative wildcard matching with one backtrack point: linear in practice and never
    // exponential, whatever the pattern.
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t starP = std::string_view::npos;
    std::size_t starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            // Mismatch: the last star takes one more byte and matching restarts just after it.
            // Earlier stars need no second try, since the last one can absorb whatever they would
            // have.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "ab*" accepts "ab".
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

namespace {

// Lists dir's entries that pass keep, sorted by file name.
template <typename Keep>
Result<std::vector<fs::path>> ListWhere(const fs::path& dir, Keep keep) {
    std::error_code error;
    fs::directory_iterator it(dir, error);
    if (error) {
        return Result<std::vector<fs::path>>::Error(Describe("Could not list", dir, error));
    }
    std::vector<fs::path> found;
    for (fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            return Result<std::vector<fs::path>>::Error(Describe("Could not list", dir, error));
        }
        std::error_code statusError;
        // The entry's own status is used, so links to files or directories are not listed. An
        // entry whose status cannot be read is left out without failing the listing.
        fs::file_status status = it->symlink_status(statusError);
        if (!statusError && keep(status, it->path().filename().string())) {
            found.push_back(it->path());
        }
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop; without
    // this check a listing cut short would pass as complete.
    if (error) {
        return Result<std::vector<fs::path>>::Error(Describe("Could not list", dir, error));
    }
    // Directory order is unspecified, so sorting gives repeatable results. The comparison is by
    // bytes: "10" comes before "9", and "B" before "a".
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    return found;
}

}  // namespace

Result<std::vector<fs::path>> FileSystem::ListFiles(const fs::path& dir, std::string_view pattern) {
    return ListWhere(dir, [pattern](const fs::file_status& status, const std::string& name) {
        return fs::is_regular_file(status) && MatchesPattern(name, pattern);
    });
}

Result<std::vector<fs::path>> FileSystem::ListDirectories(const fs::path& dir) {
    return ListWhere(dir, [](const fs::file_status& status, const std::string&) {
        return fs::is_directory(status);
    });
}

Result<std::uintmax_t> FileSystem::FileSize(const fs::path& path) {
    std::error_code error;
    std::uintmax_t size = fs::file_size(path, error);
    if (error) {
        return Result<std::uintmax_t>::Error(Describe("Could not read the size of", path, error));
    }
    return size;
}

Result<std::uintmax_t> FileSystem::DirectorySizeBytes(const fs::path& dir) {
    // Without O_NOFOLLOW here, a link given as `dir` itself is followed, unlike links found below
    // it.
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return Result<std::uintmax_t>::Error("Could not list " + dir.string() + ": " +
                                             std::strerror(errno));
    }
    std::uintmax_t total = 0;
    std::string error;
    if (!AddDirectorySizes(fd, total, error)) {
        return Result<std::uintmax_t>::Error("Could not measure " + dir.string() + ": " + error);
    }
    return total;
}

Result<std::uintmax_t> FileSystem::FreeSpace(const fs::path& dir) {
    std::error_code error;
    fs::space_info info = fs::space(dir, error);
    if (error) {
        return Result<std::uintmax_t>::Error(Describe("Could not read free space of", dir, error));
    }
    // `available` is what an unprivileged process may use; `free` can be larger, as it includes
    // reserved blocks.
    return info.available;
}

bool FileSystem::IsSafePathSegment(std::string_view text) {
    if (text.empty() || text == "." || text == "..") {
        return false;
    }
    for (char c : text) {
        // char may be signed: the UTF-8 byte 0xC3 would be -61 and fall below 0x20, so accented
        // names would be refused. As unsigned it is 195 and passes.
        auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

fs::path FileSystem::DefaultDataDirectory() {
    // A relative XDG_DATA_HOME is ignored, as the XDG specification asks.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        return fs::path(xdg) / "vireon";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return fs::path(home) / ".local" / "share" / "vireon";
    }
    // With neither variable usable, the path is relative to the working directory. The function
    // creates nothing.
    return fs::path("vireon-data");
}

}  // namespace vireon
