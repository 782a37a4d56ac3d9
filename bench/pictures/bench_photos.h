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

// The kinds of hostile picture a page of the benchmark can be made of: files the app refuses
// (an SVG named .png, headers of every format declaring 30000 x 30000 or 16000 x 16000 in a few
// bytes) and the largest it decodes (40-megapixel progressive JPEGs and interlaced PNGs, which
// must be held whole while they are decoded).
const std::vector<std::string>& HostileKinds();
// `count` files of that kind in `dir`, each of its own name (the large ones are links to one
// file); empty for an unknown kind.
std::vector<std::string> MakeHostilePictures(const std::string& dir, const std::string& kind,
                                             int count);

}  // namespace vireon::bench
