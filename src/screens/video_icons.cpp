/*
 * Draws the video signs pixel by pixel from distance formulas. The chosen case measures how far
 * each pixel's centre lies from a triangle, box, circle or line segment and turns that into a
 * coverage from 0 to 1. The coverages of the white sign and of the dark disc, which BigPlay alone
 * has, are then merged into one RGBA value. Each call builds a new picture.
 */
#include "screens/video_icons.h"

#include <algorithm>
#include <cmath>

namespace vireon {

namespace {

// Signed distance to the triangle a-b-c (negative inside).
float TriangleDistance(float px, float py, const float (&v)[6]) {
    float d = 1e9f;
    bool left = false, right = false;
    for (int i = 0; i < 3; ++i) {
        float ax = v[i * 2], ay = v[i * 2 + 1];
        // The modulo closes the outline: for i = 2 the indices 6 and 7 wrap to 0 and 1, so the
        // last edge ends at the first corner.
        float bx = v[(i * 2 + 2) % 6], by = v[(i * 2 + 3) % 6];
        float ex = bx - ax, ey = by - ay;
        float t = std::clamp(((px - ax) * ex + (py - ay) * ey) / (ex * ex + ey * ey), 0.f, 1.f);
        d = std::min(d, std::hypot(ax + t * ex - px, ay + t * ey - py));
        // The sign of the cross product gives the side of the edge; the corners may run either way
        // round, since only agreement between the edges counts.
        float side = ex * (py - ay) - ey * (px - ax);
        (side < 0 ? left : right) = true;
    }
    // Inside when the point is on the same side of all three edges.
    return left != right ? -d : d;
}

// Signed distance to a box given by centre and half sizes. Inside, the excess nearer to zero
// counts: at the centre of a box with half sizes 10 and 30 the result is -10.
float BoxDistance(float px, float py, float cx, float cy, float hw, float hh) {
    float qx = std::fabs(px - cx) - hw, qy = std::fabs(py - cy) - hh;
    return std::hypot(std::max(qx, 0.f), std::max(qy, 0.f)) + std::min(std::max(qx, qy), 0.f);
}

// Unsigned distance, so callers subtract it from half a stroke width. The end points must differ,
// because the squared length is the divisor.
float SegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
    float dx = bx - ax, dy = by - ay;
    float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.f, 1.f);
    return std::hypot(ax + t * dx - px, ay + t * dy - py);
}

}  // namespace

PicturePtr VideoIconPicture(VideoIcon icon) {
    const int size = icon == VideoIcon::BigPlay ? 256 : 128;
    auto picture = std::make_shared<Picture>();
    picture->width = picture->height = size;
    picture->rgba.assign(static_cast<std::size_t>(size) * size * 4, 0);
    picture->source = "drawn:video-icon-" + std::to_string(static_cast<int>(icon));
    const float s = static_cast<float>(size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float px = x + 0.5f, py = y + 0.5f;
            float white = 0;  // coverage of the white sign
            float disc = 0;   // coverage of a dark disc behind it
            switch (icon) {
                case VideoIcon::BigPlay: {
                    float r = std::hypot(px - s / 2, py - s / 2);
                    disc = std::clamp(s / 2 - 2 - r, 0.f, 1.f);
                    // At size 256 the ring's middle line has radius 120 and half width 4, so it
                    // covers radii 116 to 124, inside the disc's edge at 126.
                    float ring = std::fabs(r - (s / 2 - 8)) - 4;
                    const float tri[6] = {s * 0.40f, s * 0.29f, s * 0.40f,
                                          s * 0.71f, s * 0.72f, s * 0.5f};
                    // Coverage is 0.5 on the outline and reaches 1 or 0 half a pixel to either
                    // side, which smooths the edge.
                    white = std::max(std::clamp(0.5f - TriangleDistance(px, py, tri), 0.f, 1.f),
                                     std::clamp(0.5f - ring, 0.f, 1.f));
                    break;
                }
                case VideoIcon::Play: {
                    const float tri[6] = {s * 0.30f, s * 0.20f, s * 0.30f,
                                          s * 0.80f, s * 0.80f, s * 0.5f};
                    white = std::clamp(0.5f - TriangleDistance(px, py, tri), 0.f, 1.f);
                    break;
                }
                case VideoIcon::Pause: {
                    float d =
                        std::min(BoxDistance(px, py, s * 0.34f, s * 0.5f, s * 0.09f, s * 0.3f),
                                 BoxDistance(px, py, s * 0.66f, s * 0.5f, s * 0.09f, s * 0.3f));
                    white = std::clamp(0.5f - d, 0.f, 1.f);
                    break;
                }
                case VideoIcon::Close: {
                    float d = std::min(
                        SegmentDistance(px, py, s * 0.28f, s * 0.28f, s * 0.72f, s * 0.72f),
                        SegmentDistance(px, py, s * 0.72f, s * 0.28f, s * 0.28f, s * 0.72f));
                    white = std::clamp(s * 0.06f - d, 0.f, 1.f);
                    break;
                }
                case VideoIcon::Fullscreen: {
                    // Four corner brackets.
                    float d = 1e9f;
                    for (float cx : {0.22f, 0.78f}) {
                        for (float cy : {0.22f, 0.78f}) {
                            // The arms point towards the middle: from 0.22 to 0.38, and from 0.78
                            // to 0.62.
                            float hx = cx < 0.5f ? 0.16f : -0.16f, vy = cy < 0.5f ? 0.16f : -0.16f;
                            d = std::min(
                                d, SegmentDistance(px, py, s * cx, s * cy, s * (cx + hx), s * cy));
                            d = std::min(
                                d, SegmentDistance(px, py, s * cx, s * cy, s * cx, s * (cy + vy)));
                        }
                    }
                    white = std::clamp(s * 0.05f - d, 0.f, 1.f);
                    break;
                }
            }
            float alpha = std::max(white, disc * 0.55f);
            // Colour is stored unmultiplied by alpha. With white 0.5 over a full disc, alpha is
            // 0.55 and the value 231; without a disc the colour stays 255 and only alpha fades.
            float value = alpha > 0 ? 255.f * white / std::max(alpha, 1e-6f) : 0.f;
            std::uint8_t* p = &picture->rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(std::clamp(value, 0.f, 255.f));
            p[3] = static_cast<std::uint8_t>(std::clamp(alpha, 0.f, 1.f) * 255);
        }
    }
    return picture;
}

}  // namespace vireon
