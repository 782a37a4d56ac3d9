// Filled and outlined rectangles with rounded corners, drawn as triangles. SDL_Renderer has no
// antialiasing, so each edge gets a one-pixel band that fades to transparent, which keeps the
// curves smooth on every renderer, the software one included. UI thread only.
#pragma once

#include <SDL.h>

#include <vector>

namespace vireon {

class ShapePainter {
public:
    explicit ShapePainter(SDL_Renderer* renderer) : renderer_(renderer) {}

    // A rectangle in pixels with corners of `radius` pixels (clamped to half the short side).
    void FillRoundedRect(const SDL_FRect& rect, float radius, SDL_Color color);
    // The outline only, `width` pixels wide, inside the rectangle.
    void StrokeRoundedRect(const SDL_FRect& rect, float radius, float width, SDL_Color color);

private:
    // The outline of the rectangle moved inwards by `inset` pixels (outwards when negative),
    // with the same number of points for any inset so that outlines can be joined into bands.
    void Outline(const SDL_FRect& rect, float radius, float inset, int segments,
                 std::vector<SDL_FPoint>& out) const;
    // Adds a band of triangles between two outlines of the same length.
    void Band(const std::vector<SDL_FPoint>& a, SDL_Color colorA, const std::vector<SDL_FPoint>& b,
              SDL_Color colorB);
    // Draws the triangles gathered so far.
    void Flush(bool opaque);

    SDL_Renderer* renderer_;
    std::vector<SDL_Vertex> vertices_;
    std::vector<int> indices_;
    std::vector<SDL_FPoint> pathA_, pathB_;
};

}  // namespace vireon
