// Small file helpers that the whole app uses for the storage root: whole-file reads and
// writes, listings with a name pattern, sizes and free space. Every function reports failure
// as a Status or Result with a message that names the path; none throws.
//
// Writes are atomic for readers: the bytes go to a temporary file beside the target, which is
// then renamed over it, so a crash or a full disk leaves either the old file or the new one,
// never half of each.
//
// Stateless; safe to call from any thread, though two threads writing the same path at once
// get whichever rename comes last.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/result.h"

namespace vireon {

class FileSystem {
public:
    static Result<std::string> ReadText(const std::filesystem::path& path);
    // The text, nullopt when there is no such file, an error when it is there but cannot be
    // read: a caller that must not take an unreadable file for a missing one tells them apart.
    static Result<std::optional<std::string>> ReadTextIfPresent(const std::filesystem::path& path);
    static Result<std::vector<std::uint8_t>> ReadBytes(const std::filesystem::path& path);
    // Both write the bytes exactly as given (no line endings are changed), so a body held in a
    // string, a zip's bytes say, may go through WriteText.
    static Status WriteText(const std::filesystem::path& path, std::string_view text);
    static Status WriteBytes(const std::filesystem::path& path,
                             std::span<const std::uint8_t> bytes);

    // Exists is true for anything at the path, including a dangling symbolic link.
    static bool Exists(const std::filesystem::path& path);
    static bool IsDirectory(const std::filesystem::path& path);
    // Creates the directory and any missing parents; an existing directory is no error.
    static Status CreateDirectories(const std::filesystem::path& path);
    // Gives a file another name in the same file system, replacing what the new name held; a
    // reader sees the old file or the new one, never a mix.
    static Status Rename(const std::filesystem::path& from, const std::filesystem::path& to);
    // Removes a file or a directory with everything in it; a missing path is no error.
    // Symbolic links are removed, never followed.
    static Status RemoveAll(const std::filesystem::path& path);

    // Regular files directly inside dir whose file name matches pattern ("*" any run of
    // characters, "?" exactly one; everything else literal, case-sensitive). Returns full
    // paths (dir joined with the name), sorted by file name so callers see a stable order.
    static Result<std::vector<std::filesystem::path>> ListFiles(const std::filesystem::path& dir,
                                                                std::string_view pattern = "*");
    // Directories directly inside dir, sorted by name; symbolic links to directories are not
    // listed, so nothing outside the storage root is reached through them.
    static Result<std::vector<std::filesystem::path>> ListDirectories(
        const std::filesystem::path& dir);
    // The wildcard rule of ListFiles, on one name.
    static bool MatchesPattern(std::string_view name, std::string_view pattern);

    static Result<std::uintmax_t> FileSize(const std::filesystem::path& path);
    // Sum of the sizes of all regular files below dir (not following symbolic links).
    static Result<std::uintmax_t> DirectorySizeBytes(const std::filesystem::path& dir);
    // Bytes available to this user on the file system that holds dir.
    static Result<std::uintmax_t> FreeSpace(const std::filesystem::path& dir);

    // True when an error message of a write says the device is full: the system's text for a
    // full file system, or the zip reader's refusal of an archive larger than the free space.
    static bool IsNoSpaceError(std::string_view message);

    // True when text can be used as one name inside a directory without reaching anywhere
    // else: not empty, not "." or "..", and free of "/", "\", NUL and control characters.
    static bool IsSafePathSegment(std::string_view text);

    // The per-user application data directory: $XDG_DATA_HOME/vireon, else
    // $HOME/.local/share/vireon, else "./vireon-data" when neither is set.
    static std::filesystem::path DefaultDataDirectory();
};

}  // namespace vireon
