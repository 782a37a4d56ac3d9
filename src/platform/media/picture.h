// A decoded picture: 8-bit RGBA pixels, rows top to bottom, no padding. Shared read-only
// between the UI (images hold it) and the renderer (which uploads it once as a texture).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vireon {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    // Where it came from, for logs and screenshots of the tree.
    std::string source;
    // Set on pictures that are only ever drawn (the loader's pictures of guide files): once
    // the renderer has its texture it frees `rgba`, so a picture's pixels are held once, in
    // the texture. width and height stay. Such a picture can be drawn by one renderer only.
    bool freePixelsOnUpload = false;
    // Goes up when the owner replaces the pixels in place (a video's frames), so that a
    // renderer knows to upload them again.
    std::uint64_t generation = 0;
};

using PicturePtr = std::shared_ptr<const Picture>;

// A size in pixels. As the box a picture is shown in, a side of 0 is free: {1080, 0} is a row
// 1080 pixels wide of any height.
struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};

}  // namespace vireon
