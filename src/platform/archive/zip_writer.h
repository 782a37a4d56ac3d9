// Packing a directory tree into a zip archive below one top directory.
//
// The archive is laid out by ZipAssembly (zip_assembly.h), which the guide server also uses to
// answer each serial's package from a guide's published data, and the authoring tool's "pack"
// writes with this; so a package written here and the server's answer for the same tree and top
// are the same bytes. Pictures and videos are stored as they are (they are compressed already,
// and stored entries let a reader stream them straight out); everything else (JSON
// descriptions, ".text", SRT and ".txt" files) is deflated.
//
// What goes in: every regular file below the root, in name order. Left out, each with a line in
// `skipped`: symbolic links and other non-regular files (a package must not point outside
// itself), hidden names starting with "." (editor and version-control litter such as
// ".gitkeep"), and names that the app's zip reader would refuse to write (a backslash or a
// control character). The size of a package's tree is the sum of `size` over `files`, which is
// what the app measures after unpacking.
//
// Files are read from disk while the archive is written, never held whole in memory. The
// archive is written beside its final name and renamed when complete, so a reader never sees
// half an archive.
//
// Blocking; safe on any thread as long as two writers do not share an output path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/result.h"

namespace vireon {

struct TreeFile {
    // The path below the root with "/" between the steps: "pages/fi/info.text".
    std::string name;
    std::filesystem::path path;
    std::uintmax_t size = 0;
    // The last modification time in nanoseconds since the epoch; part of a tree's fingerprint.
    std::int64_t modifiedNs = 0;
    // Which file this is on its file system. A file read for an archive must still be this one
    // (and of this size and time), or the archive would mix two versions of the tree.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

struct TreeListing {
    // Sorted by name.
    std::vector<TreeFile> files;
    // Every directory below the root that holds something or nothing, sorted; "pages",
    // "pages/fi", ... Empty directories come along into the archive.
    std::vector<std::string> directories;
    // One line per thing left out: its name and why.
    std::vector<std::string> skipped;
    std::uintmax_t totalBytes = 0;
};

class ZipWriter {
public:
    // Lists what a package of this tree holds. Fails when the root is not a directory or a
    // part of it cannot be read. A root that is replaced while it is listed (an author
    // publishing by renaming a new tree into place) is listed again, so the listing is of one
    // tree.
    static Result<TreeListing> ListTree(const std::filesystem::path& root);

    // Writes the listed files into archive, each as top + "/" + its name; with an empty top
    // the names stand at the archive's root (the static-strings and About packages). top must
    // be one plain name: no "/", backslash, control character, "." or "..".
    // Each file must still be the one listed (same file, size and modification time) when it
    // is read; otherwise the write fails and, when treeChanged is given, sets it, so that a
    // caller can list the tree again instead of packing a mix of two versions.
    static Status Write(const TreeListing& listing, std::string_view top,
                        const std::filesystem::path& archive, bool* treeChanged = nullptr);

    // ListTree followed by Write.
    static Result<TreeListing> PackDirectory(const std::filesystem::path& root,
                                             std::string_view top,
                                             const std::filesystem::path& archive);

    // True for the kinds written without compression: pictures and videos, by extension.
    static bool IsStoredKind(std::string_view name);

    // Why a single name (one step of a path) is left out of a package, or empty when it goes in.
    static std::string WhyLeftOut(std::string_view step);

private:
    static Status WriteListed(const TreeListing& listing, std::string_view top,
                              const std::filesystem::path& archive, bool& changed);
};

}  // namespace vireon
