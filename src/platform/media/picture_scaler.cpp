#include "platform/media/picture_scaler.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace vireon {

PictureScaler::PictureScaler(int sourceWidth, int sourceHeight, int width, int height, bool opaque)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      width_(width),
      height_(height),
      opaque_(opaque) {
    assert(width > 0 && height > 0 && width <= sourceWidth && height <= sourceHeight &&
           "the scaler only makes pictures smaller");
    out_.resize(static_cast<std::size_t>(width_) * height_ * 4);
    if (width_ == sourceWidth_ && height_ == sourceHeight_)
        return;  // rows are copied as they come
    // Source column x covers [x*width, (x+1)*width) and target column j covers
    // [j*sourceWidth, (j+1)*sourceWidth) on one integer axis; a source column straddles at
    // most one boundary because the target is not larger.
    column_.resize(sourceWidth_);
    columnShare_.resize(sourceWidth_);
    const float perColumn = 1.0f / static_cast<float>(sourceWidth_);
    for (int x = 0; x < sourceWidth_; ++x) {
        long long begin = static_cast<long long>(x) * width_;
        long long end = begin + width_;
        int j = static_cast<int>(begin / sourceWidth_);
        long long boundary = static_cast<long long>(j + 1) * sourceWidth_;
        long long inside = std::min(end, boundary) - begin;
        column_[x] = j;
        columnShare_[x] = static_cast<float>(inside) * perColumn;
    }
    if (opaque_) {
        // The same shares seen from the target: column j covers [j*sourceWidth,
        // (j+1)*sourceWidth), the source pixels inside it whole, the two at its ends in part.
        spans_.resize(width_);
        wholeShare_ = static_cast<float>(width_) * perColumn;
        for (int j = 0; j < width_; ++j) {
            long long begin = static_cast<long long>(j) * sourceWidth_;
            long long end = begin + sourceWidth_;
            Span& span = spans_[j];
            span.first = static_cast<int>(begin / width_);
            span.last = static_cast<int>((end - 1) / width_);
            long long firstEnd = std::min(end, static_cast<long long>(span.first + 1) * width_);
            span.firstShare = static_cast<float>(firstEnd - begin) * perColumn;
            long long lastBegin = std::max(begin, static_cast<long long>(span.last) * width_);
            span.lastShare = static_cast<float>(end - lastBegin) * perColumn;
        }
    }
    // One spare column so that a share of 0 past the last column needs no test.
    horizontal_.assign(static_cast<std::size_t>(width_ + 1) * 4, 0.0f);
    current_.assign(static_cast<std::size_t>(width_) * 4, 0.0f);
    next_.assign(static_cast<std::size_t>(width_) * 4, 0.0f);
}

void PictureScaler::AddRow(const std::uint8_t* row) {
    if (sourceRow_ >= sourceHeight_)
        return;
    if (column_.empty()) {
        std::size_t bytes = static_cast<std::size_t>(width_) * 4;
        std::memcpy(out_.data() + bytes * sourceRow_, row, bytes);
        ++sourceRow_;
        return;
    }
    if (opaque_)
        ScaleOpaqueAcross(row);
    else
        ScaleAcross(row);
    const float* h = horizontal_.data();
    // The same split down the rows: source row y covers [y*height, (y+1)*height).
    long long begin = static_cast<long long>(sourceRow_) * height_;
    long long end = begin + height_;
    long long boundary = static_cast<long long>(targetRow_ + 1) * sourceHeight_;
    float inside = static_cast<float>(std::min(end, boundary) - begin) / sourceHeight_;
    float rest = static_cast<float>(height_) / sourceHeight_ - inside;
    const std::size_t n = static_cast<std::size_t>(width_) * 4;
    if (end <= boundary) {
        // Wholly inside the current target row, as most rows are when shrinking a lot.
        for (std::size_t i = 0; i < n; ++i)
            current_[i] += h[i] * inside;
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            current_[i] += h[i] * inside;
            next_[i] += h[i] * rest;
        }
    }
    ++sourceRow_;
    if (end >= boundary)
        EmitRow();
}

void PictureScaler::ScaleAcross(const std::uint8_t* row) {
    std::fill(horizontal_.begin(), horizontal_.end(), 0.0f);
    float* h = horizontal_.data();
    const float otherShare = static_cast<float>(width_) / static_cast<float>(sourceWidth_);
    for (int x = 0; x < sourceWidth_; ++x) {
        const std::uint8_t* px = row + static_cast<std::size_t>(x) * 4;
        float a = px[3];
        float r = px[0] * a, g = px[1] * a, b = px[2] * a;
        float share = columnShare_[x];
        float rest = otherShare - share;
        float* t = h + static_cast<std::size_t>(column_[x]) * 4;
        t[0] += r * share;
        t[1] += g * share;
        t[2] += b * share;
        t[3] += a * share;
        t[4] += r * rest;
        t[5] += g * rest;
        t[6] += b * rest;
        t[7] += a * rest;
    }
}

void PictureScaler::ScaleOpaqueAcross(const std::uint8_t* row) {
    float* h = horizontal_.data();
    for (int j = 0; j < width_; ++j) {
        const Span& span = spans_[j];
        const std::uint8_t* first = row + static_cast<std::size_t>(span.first) * 4;
        float* t = h + static_cast<std::size_t>(j) * 4;
        if (span.first == span.last) {
            t[0] = first[0] * span.firstShare;
            t[1] = first[1] * span.firstShare;
            t[2] = first[2] * span.firstShare;
            t[3] = 0;
            continue;
        }
        unsigned r = 0, g = 0, b = 0;
        for (const std::uint8_t* px = first + 4; px < row + static_cast<std::size_t>(span.last) * 4;
             px += 4) {
            r += px[0];
            g += px[1];
            b += px[2];
        }
        const std::uint8_t* last = row + static_cast<std::size_t>(span.last) * 4;
        t[0] = first[0] * span.firstShare + r * wholeShare_ + last[0] * span.lastShare;
        t[1] = first[1] * span.firstShare + g * wholeShare_ + last[1] * span.lastShare;
        t[2] = first[2] * span.firstShare + b * wholeShare_ + last[2] * span.lastShare;
        t[3] = 0;
    }
}

void PictureScaler::EmitRow() {
    if (targetRow_ >= height_)
        return;
    std::uint8_t* out = out_.data() + static_cast<std::size_t>(targetRow_) * width_ * 4;
    // The shares of each target pixel add up to 1, so the sums are means; the colours were
    // weighted by alpha, and dividing by the mean alpha takes the weighting out again.
    for (int j = 0; j < width_ && opaque_; ++j) {
        const float* c = &current_[static_cast<std::size_t>(j) * 4];
        std::uint8_t* px = out + static_cast<std::size_t>(j) * 4;
        for (int k = 0; k < 3; ++k)
            px[k] = static_cast<std::uint8_t>(std::clamp(c[k] + 0.5f, 0.0f, 255.0f));
        px[3] = 255;
    }
    for (int j = 0; j < width_ && !opaque_; ++j) {
        const float* c = &current_[static_cast<std::size_t>(j) * 4];
        float alpha = c[3];
        std::uint8_t* px = out + static_cast<std::size_t>(j) * 4;
        if (alpha <= 0.0f) {
            px[0] = px[1] = px[2] = px[3] = 0;
            continue;
        }
        for (int k = 0; k < 3; ++k)
            px[k] = static_cast<std::uint8_t>(std::clamp(c[k] / alpha + 0.5f, 0.0f, 255.0f));
        px[3] = static_cast<std::uint8_t>(std::clamp(alpha + 0.5f, 0.0f, 255.0f));
    }
    current_.swap(next_);
    std::fill(next_.begin(), next_.end(), 0.0f);
    ++targetRow_;
}

std::vector<std::uint8_t> PictureScaler::Take() {
    return std::move(out_);
}

}  // namespace vireon
