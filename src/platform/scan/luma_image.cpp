/*
 * Makes grey pictures from RGBA and samples, shrinks or turns them, each time into a new image
 * that leaves the input as it was. TurnedCrop() reads its source through Sample(), so turning and
 * cropping cost a single interpolation.
 */
#include "platform/scan/luma_image.h"

#include <algorithm>
#include <cmath>

namespace vireon {

float LumaImage::Sample(float x, float y) const {
    // Moves from pixel centres at +0.5 to whole indexes: x = 3.0 becomes 2.5, halfway between
    // pixels 2 and 3. The clamp keeps the indexes inside, provided the image is not empty.
    x = std::clamp(x - 0.5f, 0.f, static_cast<float>(width - 1));
    y = std::clamp(y - 0.5f, 0.f, static_cast<float>(height - 1));
    int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    int x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
    float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
    float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
    return top + (bottom - top) * fy;
}

LumaImage LumaFromRgba(const std::uint8_t* rgba, int width, int height, int stride) {
    LumaImage out(width, height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rgba + static_cast<std::size_t>(y) * stride;
        std::uint8_t* dst = &out.pixels[static_cast<std::size_t>(y) * width];
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = row + x * 4;
            // 0.299, 0.587, 0.114 in 1/256ths.
            dst[x] = static_cast<std::uint8_t>((77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8);
        }
    }
    return out;
}

LumaImage LumaFromPicture(const Picture& picture) {
    // A buffer too short for its stated size gives an empty image instead of a read past its end.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() < static_cast<std::size_t>(picture.width) * picture.height * 4)
        return {};
    return LumaFromRgba(picture.rgba.data(), picture.width, picture.height, picture.width * 4);
}

LumaImage Downscaled(const LumaImage& image, int factor) {
    if (factor <= 1)
        return image;
    // Columns and rows that do not fill a block are dropped: width 101 by factor 4 gives 25 and
    // ignores the last column.
    int w = image.width / factor, h = image.height / factor;
    LumaImage out(w, h);
    int area = factor * factor;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int dy = 0; dy < factor; ++dy) {
                const std::uint8_t* row =
                    &image.pixels[static_cast<std::size_t>(y * factor + dy) * image.width +
                                  x * factor];
                for (int dx = 0; dx < factor; ++dx)
                    sum += row[dx];
            }
            out.at(x, y) = static_cast<std::uint8_t>((sum + area / 2) / area);
        }
    }
    return out;
}

LumaImage TurnedCrop(const LumaImage& image, float centerX, float centerY, float radians, int w,
                     int h, std::uint8_t fill) {
    LumaImage out(std::max(0, w), std::max(0, h), fill);
    if (image.empty())
        return out;
    float c = std::cos(radians), s = std::sin(radians);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // Works back from each output pixel to its source point, so the turned picture has no
            // holes.
            float u = x + 0.5f - out.width / 2.f, v = y + 0.5f - out.height / 2.f;
            float sx = centerX + u * c - v * s, sy = centerY + u * s + v * c;
            // Must come before Sample(), which would repeat the edge instead of leaving the fill.
            if (sx < 0 || sy < 0 || sx >= image.width || sy >= image.height)
                continue;
            out.at(x, y) = static_cast<std::uint8_t>(image.Sample(sx, sy) + 0.5f);
        }
    }
    return out;
}

}  // namespace vireon
