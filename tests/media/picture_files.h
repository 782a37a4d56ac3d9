// Small picture files made for the tests: JPEGs through libturbojpeg, PNGs of every colour
// type through libpng, and a pattern whose colours say where a pixel came from.
#pragma once

#include <cstdint>
#include <string>

#include "platform/media/picture.h"

namespace vireon::testing {

// A width x height picture in four quadrants: red top left, green top right, blue bottom left,
// white bottom right; opaque.
Picture Quadrants(int width, int height);

// Writes a JPEG (quality 90, 4:2:0) and returns its path; empty on failure.
std::string WriteJpeg(const Picture& picture, const std::string& path);

enum class PngKind : std::uint8_t {
    Rgba = 0,
    Rgb = 1,
    Gray = 2,
    GrayAlpha = 3,
    PaletteWithTransparency = 4,
    Rgb16 = 5,
    InterlacedRgb = 6,
};
// Writes `picture` as a PNG of that kind (grey kinds keep the red channel, the palette kind
// the four quadrant colours with red transparent) and returns its path; empty on failure.
std::string WritePng(const Picture& picture, PngKind kind, const std::string& path);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace vireon::testing
