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
};

using PicturePtr = std::shared_ptr<const Picture>;

}  // namespace vireon
