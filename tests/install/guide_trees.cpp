/*
 * Turns in-memory trees into files and back, so that tests can compare whole directories with one
 * equality check. Place and Read use the same relative keys, and the manifest helpers work on the
 * map alone, without touching the disk.
 */
#include "guide_trees.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/net/sha256.h"

namespace vireon::test {

namespace fsys = std::filesystem;

// Adds to what is there: files below root that the tree doesn't name stay.
void Place(const fsys::path& root, const Tree& tree) {
    for (const auto& [name, data] : tree) {
        fsys::create_directories((root / name).parent_path());
        // A new file, never one written through a link to another.
        std::error_code ec;
        fsys::remove(root / name, ec);
        std::ofstream out(root / name, std::ios::binary | std::ios::trunc);
        out << data;
        if (!out)
            ADD_FAILURE() << "cannot write " << (root / name);
    }
}

Tree Read(const fsys::path& dir, bool guidesOnly) {
    Tree tree;
    std::error_code ec;
    // A missing dir sets ec and gives an empty tree instead of an exception.
    for (fsys::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (guidesOnly && it.depth() == 0 && it->path().filename().string().starts_with(".")) {
            // Without this the next increment would still descend into the skipped directory.
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory())
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        tree[fsys::relative(it->path(), dir).generic_string()] = {
            std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    return tree;
}

// The prefix is joined as it stands, so a directory needs its trailing slash: "A/" and "x.text"
// give "A/x.text".
Tree Prefixed(const std::string& prefix, const Tree& tree) {
    Tree out;
    for (const auto& [name, data] : tree)
        out[prefix + name] = data;
    return out;
}

GuideManifest ManifestOf(const Tree& tree) {
    GuideManifest manifest;
    for (const auto& [path, data] : tree) {
        Sha256 hash;
        hash.Update(data.data(), data.size());
        manifest.files.push_back({path, data.size(), hash.FinishHex()});
    }
    manifest.Normalize();
    return manifest;
}

Tree WithManifest(const Tree& tree) {
    Tree out = tree;
    // Built from tree, not out, so the manifest doesn't list itself.
    out[GuideManifest::kInstalledFileName] = ManifestOf(tree).ToJson();
    return out;
}

}  // namespace vireon::test
