// Scales an RGBA picture down to a smaller size by area averaging: every target pixel is the
// mean of the source area it covers, weighted by how much of each source pixel falls inside,
// with the colours weighted by their alpha so that transparent pixels do not darken edges.
//
// The source comes one row at a time, top to bottom, so a decoder that produces rows (libpng)
// never holds the whole source picture: the scaler keeps one row of the target being summed
// and the next, and the target picture. Any thread; one scaler per picture.
#pragma once

#include <cstdint>
#include <vector>

namespace vireon {

class PictureScaler {
public:
    // The target is no larger than the source on either side, and neither side is 0. With
    // `opaque` the source's alpha is known to be 255 everywhere (a JPEG, a PNG without
    // transparency), and the colours are averaged without weighting them by it.
    PictureScaler(int sourceWidth, int sourceHeight, int width, int height, bool opaque = false);

    // One source row of sourceWidth RGBA pixels; rows come in order.
    void AddRow(const std::uint8_t* row);
    // The target pixels, once every source row has been added.
    std::vector<std::uint8_t> Take();

    int width() const { return width_; }
    int height() const { return height_; }

private:
    void ScaleAcross(const std::uint8_t* row);
    void ScaleOpaqueAcross(const std::uint8_t* row);
    void EmitRow();

    int sourceWidth_, sourceHeight_, width_, height_;
    int sourceRow_ = 0;
    int targetRow_ = 0;
    // For each source column: the target column it starts in, and the share of its width
    // that falls there (the rest goes to the next column).
    std::vector<int> column_;
    std::vector<float> columnShare_;
    // For opaque pictures, each target column's source pixels: the first and the last, the
    // shares of those two, and (between them) whole pixels.
    struct Span {
        int first = 0, last = 0;
        float firstShare = 0, lastShare = 0;
    };
    bool opaque_;
    std::vector<Span> spans_;
    float wholeShare_ = 0;
    std::vector<float> horizontal_;  // the current source row, scaled across (premultiplied)
    std::vector<float> current_;     // the target row being summed
    std::vector<float> next_;        // the part of the next target row already summed
    std::vector<std::uint8_t> out_;
};

}  // namespace vireon
