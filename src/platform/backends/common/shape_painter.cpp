#include "platform/backends/common/shape_painter.h"

#include <algorithm>
#include <cmath>

namespace vireon {

namespace {

constexpr float kHalfPi = 1.57079632679f;

int SegmentsFor(float radius) {
    // About one segment per three pixels of arc keeps the curve smooth without wasting triangles.
    return std::clamp(static_cast<int>(std::ceil(radius * kHalfPi / 3.f)), 2, 24);
}

SDL_Color Transparent(SDL_Color c) {
    return {c.r, c.g, c.b, 0};
}

}  // namespace

void ShapePainter::Outline(const SDL_FRect& rect, float radius, float inset, int segments,
                           std::vector<SDL_FPoint>& out) const {
    out.clear();
    float x0 = rect.x + inset, y0 = rect.y + inset;
    float x1 = rect.x + rect.w - inset, y1 = rect.y + rect.h - inset;
    float r = std::max(0.f, radius - inset);
    // Corner centres clockwise from the top left (y grows downwards), each with the angle at
    // which its quarter arc starts.
    const float cx[4] = {x0 + r, x1 - r, x1 - r, x0 + r};
    const float cy[4] = {y0 + r, y0 + r, y1 - r, y1 - r};
    const float start[4] = {2 * kHalfPi, 3 * kHalfPi, 0, kHalfPi};
    for (int corner = 0; corner < 4; ++corner) {
        for (int i = 0; i <= segments; ++i) {
            float a = start[corner] + kHalfPi * static_cast<float>(i) / segments;
            out.push_back({cx[corner] + r * std::cos(a), cy[corner] + r * std::sin(a)});
        }
    }
}

void ShapePainter::Band(const std::vector<SDL_FPoint>& a, SDL_Color colorA,
                        const std::vector<SDL_FPoint>& b, SDL_Color colorB) {
    int base = static_cast<int>(vertices_.size());
    int n = static_cast<int>(a.size());
    for (int i = 0; i < n; ++i) {
        vertices_.push_back({a[i], colorA, {0, 0}});
        vertices_.push_back({b[i], colorB, {0, 0}});
    }
    // Each quad of the band is two triangles. SDL's software renderer draws a pair of
    // consecutive triangles that forms an upright rectangle as a filled rectangle, whose edges
    // round differently from the neighbouring triangles and leave one-pixel holes; listing all
    // first halves before all second halves keeps every quad on the triangle path.
    for (int half = 0; half < 2; ++half) {
        for (int i = 0; i < n; ++i) {
            int j = (i + 1) % n;
            int a0 = base + 2 * i, b0 = a0 + 1, a1 = base + 2 * j, b1 = a1 + 1;
            if (half == 0) {
                indices_.insert(indices_.end(), {a0, b0, a1});
            } else {
                indices_.insert(indices_.end(), {a1, b0, b1});
            }
        }
    }
}

void ShapePainter::Flush(bool opaque) {
    if (!indices_.empty()) {
        // Opaque triangles need no blending, which in the software renderer makes them several
        // times cheaper.
        SDL_BlendMode previous = SDL_BLENDMODE_BLEND;
        if (opaque) {
            SDL_GetRenderDrawBlendMode(renderer_, &previous);
            SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
        }
        SDL_RenderGeometry(renderer_, nullptr, vertices_.data(), static_cast<int>(vertices_.size()),
                           indices_.data(), static_cast<int>(indices_.size()));
        if (opaque)
            SDL_SetRenderDrawBlendMode(renderer_, previous);
    }
    vertices_.clear();
    indices_.clear();
}

void ShapePainter::FillRoundedRect(const SDL_FRect& rect, float radius, SDL_Color color) {
    if (rect.w <= 0 || rect.h <= 0)
        return;
    radius = std::clamp(radius, 0.f, std::min(rect.w, rect.h) / 2);
    int segments = SegmentsFor(radius);
    // The solid part ends half a pixel inside the edge and fades out half a pixel outside it.
    Outline(rect, radius, 0.5f, segments, pathA_);
    Outline(rect, radius, -0.5f, segments, pathB_);
    // The inside is cut into horizontal strips between the left and the right corners rather
    // than a fan from the centre: the software renderer tests every pixel of a triangle's
    // bounding box, and a fan's long thin triangles have boxes as large as the shape itself.
    // Point i of a left corner lies at the height of point segments - i of the right corner.
    int base = static_cast<int>(vertices_.size());
    for (const SDL_FPoint& p : pathA_)
        vertices_.push_back({p, color, {0, 0}});
    int perCorner = segments + 1;
    auto tl = [&](int i) { return base + i; };
    auto tr = [&](int i) { return base + perCorner + i; };
    auto br = [&](int i) { return base + 2 * perCorner + i; };
    auto bl = [&](int i) { return base + 3 * perCorner + i; };
    std::vector<std::pair<int, int>> rows;  // left and right vertex, top to bottom
    for (int k = 0; k <= segments; ++k)
        rows.push_back({tl(segments - k), tr(k)});
    for (int k = 0; k <= segments; ++k)
        rows.push_back({bl(segments - k), br(k)});
    // An opaque shape's middle strip, between the corners, is a plain rectangle: filled as
    // one, it costs a fraction of two triangles in the software renderer. It is widened to
    // whole pixels so that no row or column is left between it and the triangles around it;
    // where they overlap, the colour is the same.
    bool opaque = color.a == 255;
    std::size_t middle = static_cast<std::size_t>(segments);
    if (opaque) {
        const SDL_FPoint& topLeft = pathA_[tl(0) - base];
        const SDL_FPoint& bottomRight = pathA_[br(0) - base];
        const SDL_FPoint& bottomLeft = pathA_[bl(segments) - base];
        float x0 = std::floor(topLeft.x), x1 = std::ceil(bottomRight.x);
        float y0 = std::floor(topLeft.y), y1 = std::ceil(bottomLeft.y);
        if (y1 > y0) {
            SDL_FRect band{x0, y0, x1 - x0, y1 - y0};
            SDL_BlendMode previous = SDL_BLENDMODE_BLEND;
            SDL_GetRenderDrawBlendMode(renderer_, &previous);
            SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
            SDL_SetRenderDrawColor(renderer_, color.r, color.g, color.b, color.a);
            SDL_RenderFillRectF(renderer_, &band);
            SDL_SetRenderDrawBlendMode(renderer_, previous);
        }
    }
    // First halves of all strips, then second halves: see Band() for why.
    for (int half = 0; half < 2; ++half) {
        for (std::size_t k = 0; k + 1 < rows.size(); ++k) {
            if (opaque && k == middle)
                continue;
            auto [l0, r0] = rows[k];
            auto [l1, r1] = rows[k + 1];
            if (half == 0) {
                indices_.insert(indices_.end(), {l0, r0, l1});
            } else {
                indices_.insert(indices_.end(), {l1, r0, r1});
            }
        }
    }
    Flush(opaque);
    Band(pathA_, color, pathB_, Transparent(color));
    Flush(false);
}

void ShapePainter::StrokeRoundedRect(const SDL_FRect& rect, float radius, float width,
                                     SDL_Color color) {
    if (rect.w <= 0 || rect.h <= 0 || width <= 0)
        return;
    radius = std::clamp(radius, 0.f, std::min(rect.w, rect.h) / 2);
    width = std::min(width, std::min(rect.w, rect.h) / 2);
    int segments = SegmentsFor(radius);
    // A line thinner than a pixel is drawn one pixel wide and correspondingly fainter.
    float outer = 0.5f, inner = width - 0.5f;
    if (inner < outer) {
        color.a = static_cast<Uint8>(color.a * width);
        outer = inner = width / 2;
    }
    std::vector<SDL_FPoint> featherOut, solidOut, solidIn, featherIn;
    Outline(rect, radius, -0.5f, segments, featherOut);
    Outline(rect, radius, outer, segments, solidOut);
    Outline(rect, radius, inner, segments, solidIn);
    Outline(rect, radius, width + 0.5f, segments, featherIn);
    Band(featherOut, Transparent(color), solidOut, color);
    if (inner > outer)
        Band(solidOut, color, solidIn, color);
    Band(solidIn, color, featherIn, Transparent(color));
    Flush(false);
}

}  // namespace vireon
