// Large photos made for the pictures benchmark: 4000 x 3000, smooth colour fields with grain,
// so that neither JPEG nor PNG finds them unusually easy. Made once per directory and reused.
#pragma once

#include <string>
#include <vector>

namespace vireon::bench {

struct BenchPhotos {
    std::vector<std::string> jpegs;
    std::vector<std::string> pngs;
};

// `count` photos in `dir`, every other one a PNG; files already there are kept.
BenchPhotos MakeBenchPhotos(const std::string& dir, int count, int width, int height);

}  // namespace vireon::bench
