// A large guide package tree for the installation benchmarks, made on the spot: media of
// incompressible random bytes (videos/*.mp4 and images/*.jpg, which the zip writer stores as
// they are) and many small page files (pages/<lang>/*.text, DynamicPage JSON, deflated), the
// mix of a real guide with its videos. Optionally a real guide tree is copied in first, so the
// app can open the result as a guide.
//
// The content depends only on the options (a fixed seed), so two runs pack the same archive.
//
// Blocking file work; one thread.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/runtime/result.h"

namespace vireon::bench {

struct BenchPackageTreeOptions {
    // The tree's total size in bytes, roughly (the page files are counted by their count).
    std::uintmax_t totalBytes = 500ull << 20;
    int smallFiles = 5000;
    // A guide tree copied into the root before the generated files; none when empty.
    std::filesystem::path baseTree;
};

struct BenchPackageTreeFigures {
    std::uintmax_t files = 0;
    std::uintmax_t bytes = 0;
    std::uintmax_t mediaFiles = 0;
    std::uintmax_t mediaBytes = 0;
};

class BenchPackageTree {
public:
    static Result<BenchPackageTreeFigures> Make(const std::filesystem::path& root,
                                                const BenchPackageTreeOptions& options);
};

}  // namespace vireon::bench
