// Guide trees as the installation tests make them: relative path -> content, written to and
// read back from an area, and the manifest of such a tree as the guide server would publish it.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "core/model/guide_manifest.h"

namespace vireon::test {

using Tree = std::map<std::string, std::string>;  // relative path -> content

// Writes every file of tree below root.
void Place(const std::filesystem::path& root, const Tree& tree);
// Every file below dir with its content; directories are left out. With `guidesOnly`, the
// working directories of an area (top-level names starting with ".") are left out too.
Tree Read(const std::filesystem::path& dir, bool guidesOnly = false);
Tree Prefixed(const std::string& prefix, const Tree& tree);
// The manifest of a tree's files (paths below its root).
GuideManifest ManifestOf(const Tree& tree);
// The tree as installed from its manifest: with the manifest file kept beside its files.
Tree WithManifest(const Tree& tree);

}  // namespace vireon::test
