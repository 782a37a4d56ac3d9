/*
 * Paints two small pictures pixel by pixel into RGBA buffers, four bytes a pixel and row after row
 * from the top. The bookmark tests a grid of sample points against a ribbon shape and turns the
 * share of hits into alpha. The tick box measures distances to its shapes instead, and turns the
 * last pixel of distance into a soft edge.
 */
#include "screens/drawn_pictures.h"

#include <algorithm>
#include <cmath>

namespace vireon {

namespace {

constexpr int kSize = 96;

// Distance from point p to the segment a-b.
float SegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
    float dx = bx - ax, dy = by - ay;
    // t is how far along a-b the nearest point lies, held to 0..1 so that a point beyond an end
    // measures to that end. The two ends must differ, or this divides by zero.
    float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.f, 1.f);
    float cx = ax + t * dx - px, cy = ay + t * dy - py;
    return std::sqrt(cx * cx + cy * cy);
}

// Signed distance to a rounded square of half-size h and corner radius r, centred.
float RoundedBoxDistance(float x, float y, float h, float r) {
    // Measures to a core square smaller by r, then takes r off, which rounds the corners; the
    // result is negative inside. With h 45 and r 16 the centre gives -29 - 16 = -45, and a point
    // 45 to the right gives 16 - 16 = 0, on the edge.
    float qx = std::fabs(x) - (h - r), qy = std::fabs(y) - (h - r);
    float outside = std::hypot(std::max(qx, 0.f), std::max(qy, 0.f));
    return outside + std::min(std::max(qx, qy), 0.f) - r;
}

// Whether a point lies inside a ribbon spanning left..right and top..bottom, its lower end cut
// by a notch `notch` deep.
bool InRibbon(float x, float y, float left, float right, float top, float bottom, float notch) {
    if (x < left || x > right || y < top || y > bottom)
        return false;
    float middle = (left + right) / 2, half = (right - left) / 2;
    // The lower edge is highest in the middle and falls to the full length at the sides. For
    // 24..72 across, bottom 86 and notch 20, the limit is 66 at x 48 and 86 at x 24. The ribbon
    // needs some width, as half is a divisor.
    return y <= bottom - notch + std::fabs(x - middle) / half * notch;
}

}  // namespace

PicturePtr BookmarkPicture(bool filled) {
    auto picture = std::make_shared<Picture>();
    picture->width = picture->height = kSize;
    picture->rgba.assign(kSize * kSize * 4, 0);
    picture->source = filled ? "drawn:bookmark-on" : "drawn:bookmark-off";
    constexpr int kSamples = 4;  // per axis, for smooth edges
    constexpr float kLine = 6;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            int covered = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    float fx = x + (sx + 0.5f) / kSamples, fy = y + (sy + 0.5f) / kSamples;
                    bool outer = InRibbon(fx, fy, 24, 72, 12, 86, 20);
                    // The hole of the outline spans 30..66 across and ends at 77.6 with a notch of
                    // 17.6. Its notch tip is then at 60, which is kLine above the outer tip at 66.
                    bool inner = InRibbon(fx, fy, 24 + kLine, 72 - kLine, 12 + kLine,
                                          86 - kLine * 1.4f, 20 - kLine * 0.4f);
                    covered += outer && (filled || !inner);
                }
            }
            std::uint8_t* px = &picture->rgba[(y * kSize + x) * 4];
            // The colour is white even where nothing is covered, so alpha alone carries the shape:
            // 8 hits out of 16 give 127.
            px[0] = px[1] = px[2] = 255;
            px[3] = static_cast<std::uint8_t>(255 * covered / (kSamples * kSamples));
        }
    }
    return picture;
}

PicturePtr TickBoxPicture(bool ticked) {
    auto picture = std::make_shared<Picture>();
    picture->width = picture->height = kSize;
    picture->rgba.assign(kSize * kSize * 4, 0);
    picture->source = ticked ? "drawn:tick-on" : "drawn:tick-off";
    const float green[3] = {47, 107, 59};
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            float fx = x + 0.5f - kSize / 2.f, fy = y + 0.5f - kSize / 2.f;
            // Half-size 45 leaves a margin of 3 pixels for the soft edge.
            float d = RoundedBoxDistance(fx, fy, kSize / 2.f - 3, 16);
            float r = 0, g = 0, b = 0, a = 0;
            if (ticked) {
                // Full at half a pixel inside the edge, 0.5 on it and gone half a pixel outside.
                a = std::clamp(0.5f - d, 0.f, 1.f);
                r = green[0], g = green[1], b = green[2];
                // The nearer of two strokes that meet at (41, 67) makes one tick. It is solid
                // white up to 4.5 pixels from the line and gone at 5.5.
                float tick = std::min(SegmentDistance(x, y, 24, 50, 41, 67),
                                      SegmentDistance(x, y, 41, 67, 73, 31));
                float white = std::clamp(5.5f - tick, 0.f, 1.f);
                r = r + (255 - r) * white, g = g + (255 - g) * white, b = b + (255 - b) * white;
            } else {
                // The ring is centred 3 pixels inside the edge, so it covers d from -6 to 0.
                float ring = std::fabs(d + 3) - 3;  // an outline 6 pixels wide
                float edge = std::clamp(0.5f - ring, 0.f, 1.f);
                float fill = std::clamp(0.5f - d, 0.f, 1.f);
                r = 255 + (green[0] - 255) * edge, g = 255 + (green[1] - 255) * edge,
                b = 255 + (green[2] - 255) * edge;
                // Inside the ring edge drops to 0, and fill keeps the white middle opaque.
                a = std::max(edge, fill);
            }
            std::uint8_t* px = &picture->rgba[(y * kSize + x) * 4];
            px[0] = static_cast<std::uint8_t>(r);
            px[1] = static_cast<std::uint8_t>(g);
            px[2] = static_cast<std::uint8_t>(b);
            px[3] = static_cast<std::uint8_t>(a * 255);
        }
    }
    return picture;
}

}  // namespace vireon
