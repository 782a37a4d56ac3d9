// The manifest of a guide: every file of its package tree with its size and SHA-256, and every
// directory. The guide server publishes one per guide tree (named by its own digest) and the
// app keeps, beside each installed guide, the manifest it was installed from; comparing the two
// tells which files an update must fetch and which it can take from the installed copy.
//
// Both sides use this one record, so the text is canonical: ToJson writes members in one
// order with no blanks, and the digest is the SHA-256 of exactly that text. FromJson is strict
// on purpose, since the result decides which paths a device writes: only the members below,
// a known format, paths that are plain relative names (no "." or ".." step, no hidden step
// starting with ".", no backslash, no control character, valid UTF-8), sizes that are whole
// numbers, digests of 64 lower-case hex digits, files and directories sorted and unique, and
// every parent of a file or directory listed as a directory. Anything else is refused with a
// message naming the member.
//
//   {"directories":["images","pages","pages/fi"],
//    "files":[{"path":"images/a.png","sha256":"…","size":1234}, …],
//    "format":1}
//
// The answer of "getManifest/" (ManifestOffer) carries a manifest together with its digest and
// the size and SHA-256 of the "release/" package of the serial asked for, so that a device can
// weigh fetching the missing files against fetching the whole package.
//
// Plain data; safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/result.h"

namespace vireon {

struct ManifestFile {
    // Below the guide's root, steps separated by "/": "pages/fi/info.text".
    std::string path;
    std::uint64_t size = 0;
    // 64 lower-case hex digits.
    std::string sha256;
};

// What an update from an installed manifest to an offered one involves.
struct ManifestDelta {
    // A file of the new tree whose bytes the installed tree already has, at `from`.
    struct Reuse {
        std::string path;
        std::string from;
    };
    std::vector<Reuse> reused;
    // The objects to fetch, each digest once (two new files with the same bytes share one),
    // in the order of their first file.
    std::vector<ManifestFile> fetched;
    std::uint64_t fetchedBytes = 0;
};

class GuideManifest {
public:
    static constexpr int kFormat = 1;
    // The file in an installed guide's directory that holds the manifest it was installed
    // from. A guide tree never holds a hidden name (publishing leaves them out and FromJson
    // refuses them), so the name cannot meet a file of the guide, and the manifest moves with
    // its tree in every rename of the installation. It is no part of the guide's size.
    static constexpr const char* kInstalledFileName = ".manifest.json";

    // Sorted, unique.
    std::vector<std::string> directories;
    // Sorted by path, unique.
    std::vector<ManifestFile> files;

    // The canonical text.
    std::string ToJson() const;
    // SHA-256 of ToJson(), hex.
    std::string Digest() const;
    // The sum of the files' sizes: what the app measures of the unpacked tree.
    std::uint64_t TotalBytes() const;

    static Result<GuideManifest> FromJson(std::string_view text);

    // Which files of this manifest can be taken from a tree installed from `installed` (same
    // SHA-256, so the same bytes), and which objects must be fetched.
    ManifestDelta CompareWith(const GuideManifest& installed) const;

    // Why a path is not acceptable in a manifest, or empty when it is.
    static std::string WhyBadPath(std::string_view path);
    // True for 64 lower-case hex digits.
    static bool IsDigest(std::string_view text);

    // Sorts files and directories and adds every missing parent directory; for builders.
    void Normalize();
};

// The answer of "getManifest/" + serial.
struct ManifestOffer {
    // GuideManifest::Digest() of `manifest`.
    std::string digest;
    GuideManifest manifest;
    // The "release/" package of the serial asked for.
    std::uint64_t packageSize = 0;
    std::string packageSha256;

    // {"digest":…,"manifest":{…},"package":{"sha256":…,"size":…}}
    std::string ToJson() const;
    // The same text from a manifest already in canonical text (as the server keeps it).
    static std::string Compose(std::string_view digest, std::string_view manifestJson,
                               std::uint64_t packageSize, std::string_view packageSha256);
    // Strict as GuideManifest::FromJson; also refuses a digest that is not the manifest's own.
    static Result<ManifestOffer> FromJson(std::string_view text);
};

}  // namespace vireon
