// A grey picture, one byte of brightness (luma) a pixel, rows top to bottom without padding:
// what the code and text readers work on. Camera frames and decoded pictures are turned into
// one once, on the thread that reads them.
//
// A plain value type; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/media/picture.h"

namespace vireon {

struct LumaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    LumaImage() = default;
    LumaImage(int w, int h, std::uint8_t fill = 0)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}

    bool empty() const { return width <= 0 || height <= 0; }
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::uint8_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // Bilinear brightness at a point (pixel centres at +0.5), the edge repeated outside.
    float Sample(float x, float y) const;
};

// Luma by the BT.601 weights, from 8-bit RGBA rows `stride` bytes apart.
LumaImage LumaFromRgba(const std::uint8_t* rgba, int width, int height, int stride);
LumaImage LumaFromPicture(const Picture& picture);

// Smaller by a whole factor, each pixel the mean of its factor x factor block.
LumaImage Downscaled(const LumaImage& image, int factor);

// A w x h part of the picture turned level: the output's centre is the picture point
// (centerX, centerY) and its rows run along `radians` (positive: clockwise on the screen).
// Points outside the picture are `fill`.
LumaImage TurnedCrop(const LumaImage& image, float centerX, float centerY, float radians, int w,
                     int h, std::uint8_t fill);

}  // namespace vireon
