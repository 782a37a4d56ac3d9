#include "platform/scan/text_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace vireon {

namespace {

constexpr float kDegree = 3.14159265f / 180.f;

// One connected mark of ink.
struct Mark {
    int x0, y0, x1, y1;  // bounding box, x1 and y1 exclusive
    int area;
    int label;
    float cx() const { return (x0 + x1) / 2.f; }
    float cy() const { return (y0 + y1) / 2.f; }
    int w() const { return x1 - x0; }
    int h() const { return y1 - y0; }
};

// The picture after a 3x3 box blur, which takes the edge off sensor grain before thresholding.
LumaImage Smoothed(const LumaImage& in) {
    LumaImage out(in.width, in.height);
    for (int y = 0; y < in.height; ++y) {
        int ya = std::max(0, y - 1), yb = std::min(in.height - 1, y + 1);
        for (int x = 0; x < in.width; ++x) {
            int xa = std::max(0, x - 1), xb = std::min(in.width - 1, x + 1);
            int sum = 0, n = 0;
            for (int yy = ya; yy <= yb; ++yy)
                for (int xx = xa; xx <= xb; ++xx) {
                    sum += in.at(xx, yy);
                    ++n;
                }
            out.at(x, y) = static_cast<std::uint8_t>(sum / n);
        }
    }
    return out;
}

// Sauvola's threshold over a (2r+1)^2 window: ink where the pixel is below
// mean * (1 + k * (deviation / 128 - 1)) and at least `floor` below the mean. `light` looks for
// light ink (the picture inverted).
std::vector<std::uint8_t> InkMask(const LumaImage& img, int r, bool light) {
    const int w = img.width, h = img.height;
    std::vector<std::uint64_t> sum(std::size_t(w + 1) * (h + 1), 0), sq(sum.size(), 0);
    for (int y = 0; y < h; ++y) {
        std::uint64_t rowSum = 0, rowSq = 0;
        for (int x = 0; x < w; ++x) {
            std::uint64_t v = light ? 255 - img.at(x, y) : img.at(x, y);
            rowSum += v;
            rowSq += v * v;
            sum[std::size_t(y + 1) * (w + 1) + x + 1] =
                sum[std::size_t(y) * (w + 1) + x + 1] + rowSum;
            sq[std::size_t(y + 1) * (w + 1) + x + 1] = sq[std::size_t(y) * (w + 1) + x + 1] + rowSq;
        }
    }
    constexpr float k = 0.2f;
    constexpr float kFloor = 10.f;
    std::vector<std::uint8_t> mask(std::size_t(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        int ya = std::max(0, y - r), yb = std::min(h, y + r + 1);
        for (int x = 0; x < w; ++x) {
            int xa = std::max(0, x - r), xb = std::min(w, x + r + 1);
            double n = double(xb - xa) * (yb - ya);
            auto box = [&](const std::vector<std::uint64_t>& t) {
                return double(
                    t[std::size_t(yb) * (w + 1) + xb] - t[std::size_t(ya) * (w + 1) + xb] -
                    t[std::size_t(yb) * (w + 1) + xa] + t[std::size_t(ya) * (w + 1) + xa]);
            };
            double mean = box(sum) / n;
            double var = std::max(0.0, box(sq) / n - mean * mean);
            double dev = std::sqrt(var);
            double threshold = mean * (1 + k * (dev / 128 - 1));
            float v = light ? 255.f - img.at(x, y) : img.at(x, y);
            if (v < threshold && mean - v >= kFloor)
                mask[std::size_t(y) * w + x] = 1;
        }
    }
    return mask;
}

// The 8-connected marks of the mask; `labels` gets each pixel's mark (-1 for none).
std::vector<Mark> CollectMarks(const std::vector<std::uint8_t>& mask, int w, int h,
                               std::vector<int>& labels) {
    labels.assign(mask.size(), -1);
    std::vector<Mark> marks;
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start) {
        if (!mask[start] || labels[start] >= 0)
            continue;
        int label = static_cast<int>(marks.size());
        Mark m{start % w, start / w, start % w + 1, start / w + 1, 0, label};
        stack.push_back(start);
        labels[start] = label;
        while (!stack.empty()) {
            int p = stack.back();
            stack.pop_back();
            int px = p % w, py = p / w;
            ++m.area;
            m.x0 = std::min(m.x0, px);
            m.x1 = std::max(m.x1, px + 1);
            m.y0 = std::min(m.y0, py);
            m.y1 = std::max(m.y1, py + 1);
            for (int dy = -1; dy <= 1; ++dy) {
                int ny = py + dy;
                if (ny < 0 || ny >= h)
                    continue;
                for (int dx = -1; dx <= 1; ++dx) {
                    int nx = px + dx;
                    if (nx < 0 || nx >= w)
                        continue;
                    int q = ny * w + nx;
                    if (mask[q] && labels[q] < 0) {
                        labels[q] = label;
                        stack.push_back(q);
                    }
                }
            }
        }
        marks.push_back(m);
    }
    return marks;
}

// Marks of a letter's size and shape; rims, seams, specks and filled areas are left out.
std::vector<Mark> LetterLike(const std::vector<Mark>& marks, int w, int h) {
    std::vector<Mark> kept;
    int maxHeight = std::max(12, h / 4);
    for (const Mark& m : marks) {
        int mw = m.w(), mh = m.h();
        if (mh < 6 || mh > maxHeight || m.area < 12)
            continue;
        if (mw > 15 * mh || mw > w / 2)
            continue;
        float fill = float(m.area) / float(mw * mh);
        if (fill < 0.08f || (fill > 0.9f && mw > mh / 2))
            continue;
        kept.push_back(m);
    }
    return kept;
}

float Median(std::vector<float> values) {
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// How sharply the marks' centres pile into rows at this angle: the sum of squared row counts.
double RowScore(const std::vector<Mark>& marks, float angle, float bin) {
    float s = std::sin(angle), c = std::cos(angle);
    std::vector<int> rows;
    float lo = 1e9f;
    std::vector<float> ys;
    ys.reserve(marks.size());
    for (const Mark& m : marks) {
        float y = -m.cx() * s + m.cy() * c;
        ys.push_back(y);
        lo = std::min(lo, y);
    }
    for (float y : ys) {
        std::size_t i = std::size_t((y - lo) / bin);
        if (i >= rows.size())
            rows.resize(i + 1, 0);
        ++rows[i];
    }
    double score = 0;
    for (int n : rows)
        score += double(n) * n;
    return score;
}

float PrintAngle(const std::vector<Mark>& marks, float letterHeight) {
    float bin = std::max(2.f, letterHeight / 2);
    float best = 0;
    double bestScore = -1;
    for (int d = -30; d <= 30; ++d) {
        double score = RowScore(marks, d * kDegree, bin);
        if (score > bestScore) {
            bestScore = score;
            best = d * kDegree;
        }
    }
    float coarse = best;
    for (float d = -1.f; d <= 1.f; d += 0.25f) {
        double score = RowScore(marks, coarse + d * kDegree, bin);
        if (score > bestScore) {
            bestScore = score;
            best = coarse + d * kDegree;
        }
    }
    return best;
}

struct Chains {
    std::vector<int> parent;
    explicit Chains(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    int Find(int i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    }
    void Join(int a, int b) { parent[Find(a)] = Find(b); }
};

// Builds the line of the chained marks `members`: its own angle and its box, measured on the
// marks' pixels.
TextLine MakeLine(const std::vector<const Mark*>& members, float printAngle,
                  const std::vector<int>& labels, int w, bool light) {
    // The angle through the marks' centres, near the print's.
    float s = std::sin(printAngle), c = std::cos(printAngle);
    float angle = printAngle;
    if (members.size() >= 3) {
        double n = 0, su = 0, sv = 0, suu = 0, suv = 0;
        for (const Mark* m : members) {
            double u = m->cx() * c + m->cy() * s, v = -m->cx() * s + m->cy() * c;
            n += 1;
            su += u;
            sv += v;
            suu += u * u;
            suv += u * v;
        }
        double den = n * suu - su * su;
        if (den > 1e-6) {
            float slope = float((n * suv - su * sv) / den);
            angle += std::clamp(std::atan(slope), -12 * kDegree, 12 * kDegree);
        }
    }
    s = std::sin(angle);
    c = std::cos(angle);
    float u0 = 1e9f, u1 = -1e9f, v0 = 1e9f, v1 = -1e9f;
    std::vector<float> heights;
    for (const Mark* m : members) {
        float mv0 = 1e9f, mv1 = -1e9f;
        for (int y = m->y0; y < m->y1; ++y) {
            for (int x = m->x0; x < m->x1; ++x) {
                if (labels[std::size_t(y) * w + x] != m->label)
                    continue;
                float px = x + 0.5f, py = y + 0.5f;
                float u = px * c + py * s, v = -px * s + py * c;
                u0 = std::min(u0, u - 0.5f);
                u1 = std::max(u1, u + 0.5f);
                mv0 = std::min(mv0, v - 0.5f);
                mv1 = std::max(mv1, v + 0.5f);
            }
        }
        v0 = std::min(v0, mv0);
        v1 = std::max(v1, mv1);
        heights.push_back(mv1 - mv0);
    }
    TextLine line;
    float uc = (u0 + u1) / 2, vc = (v0 + v1) / 2;
    line.centerX = uc * c - vc * s;
    line.centerY = uc * s + vc * c;
    line.angle = angle;
    line.length = u1 - u0;
    line.boxHeight = v1 - v0;
    line.letterHeight = Median(heights);
    line.marks = static_cast<int>(members.size());
    line.lightText = light;
    return line;
}

struct PolarityResult {
    std::vector<TextLine> lines;
    float angle = 0;
    int chainedMarks = 0;
};

PolarityResult FindLines(const LumaImage& work, bool light) {
    PolarityResult result;
    const int w = work.width, h = work.height;
    int r = std::max(8, w / 48);
    std::vector<std::uint8_t> mask = InkMask(work, r, light);
    std::vector<int> labels;
    std::vector<Mark> marks = LetterLike(CollectMarks(mask, w, h, labels), w, h);
    if (marks.size() < 2)
        return result;
    std::vector<float> heights;
    for (const Mark& m : marks)
        heights.push_back(float(m.h()));
    float typical = Median(heights);
    float angle = PrintAngle(marks, typical);
    result.angle = angle;

    // Marks in reading order along the print's angle.
    float s = std::sin(angle), c = std::cos(angle);
    struct Placed {
        float u0, u1, vc, height;
    };
    std::vector<Placed> placed(marks.size());
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const Mark& m = marks[i];
        float ucs[4], vcs[4];
        int k = 0;
        for (int cy : {m.y0, m.y1})
            for (int cx : {m.x0, m.x1}) {
                ucs[k] = cx * c + cy * s;
                vcs[k] = -cx * s + cy * c;
                ++k;
            }
        placed[i] = {*std::min_element(ucs, ucs + 4), *std::max_element(ucs, ucs + 4),
                     (vcs[0] + vcs[1] + vcs[2] + vcs[3]) / 4, float(m.h())};
    }
    std::vector<int> order(marks.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return placed[a].u0 < placed[b].u0; });

    Chains chains(marks.size());
    std::vector<int> linked(marks.size(), 0);
    for (std::size_t oi = 0; oi < order.size(); ++oi) {
        const Placed& a = placed[order[oi]];
        int best = -1;
        float bestGap = 1e9f;
        for (std::size_t oj = oi + 1; oj < order.size(); ++oj) {
            const Placed& b = placed[order[oj]];
            float hm = std::max(a.height, b.height);
            if (b.u0 > a.u1 + 1.4f * hm + 2)
                break;
            float gap = b.u0 - a.u1;
            float centreA = (a.u0 + a.u1) / 2;
            // Farther than a wide word space, or a change of letter size, ends the line: the
            // label and the value of a plate's row are two lines, each read at its own scale.
            if (b.u0 < centreA || gap < -0.4f * hm || gap > 0.9f * hm + 2)
                continue;
            float ratio =
                std::max(a.height, b.height) / std::max(1.f, std::min(a.height, b.height));
            if (ratio > 1.6f)
                continue;
            float along = (b.u0 + b.u1) / 2 - centreA;
            if (std::abs(b.vc - a.vc) > 0.3f * hm + 0.18f * std::max(0.f, along))
                continue;
            if (gap < bestGap) {
                bestGap = gap;
                best = order[oj];
            }
        }
        if (best >= 0) {
            chains.Join(order[oi], best);
            linked[order[oi]] = linked[best] = 1;
        }
    }
    std::vector<std::vector<const Mark*>> groups(marks.size());
    for (std::size_t i = 0; i < marks.size(); ++i)
        groups[chains.Find(int(i))].push_back(&marks[i]);
    for (auto& members : groups) {
        if (members.empty())
            continue;
        // A lone mark counts only when it is as wide as a word (the letters ran together).
        if (members.size() == 1 && members[0]->w() < 2 * members[0]->h())
            continue;
        TextLine line = MakeLine(members, angle, labels, w, light);
        if (line.letterHeight < 5 || line.length < line.letterHeight)
            continue;
        result.chainedMarks += line.marks;
        result.lines.push_back(line);
    }
    return result;
}

}  // namespace

TextLayout FindTextLines(const LumaImage& image, const TextLineOptions& options) {
    TextLayout layout;
    if (image.width < 16 || image.height < 16)
        return layout;
    // Large frames are searched at half size: their letters are large enough for that.
    int factor = image.width >= 1600 ? 2 : 1;
    LumaImage work = Smoothed(Downscaled(image, factor));
    PolarityResult dark = FindLines(work, false);
    PolarityResult chosen = std::move(dark);
    if (options.lightText) {
        PolarityResult light = FindLines(work, true);
        // The polarity whose marks chain into lines: the ground between light letters makes few
        // chains of its own.
        if (light.chainedMarks > chosen.chainedMarks * 1.5)
            chosen = std::move(light);
    }
    std::sort(chosen.lines.begin(), chosen.lines.end(), [](const TextLine& a, const TextLine& b) {
        return a.length * a.letterHeight > b.length * b.letterHeight;
    });
    if (static_cast<int>(chosen.lines.size()) > options.maxLines)
        chosen.lines.resize(options.maxLines);
    for (TextLine& line : chosen.lines) {
        line.centerX *= factor;
        line.centerY *= factor;
        line.length *= factor;
        line.boxHeight *= factor;
        line.letterHeight *= factor;
    }
    layout.lines = std::move(chosen.lines);
    layout.angle = chosen.angle;
    return layout;
}

LineCrop CropLine(const LumaImage& image, const TextLine& line, float letterHeight) {
    LineCrop crop;
    if (image.empty() || line.letterHeight <= 0)
        return crop;
    float k = letterHeight / line.letterHeight;
    // A margin of plain ground round the line: the reader wants a line with room round it, and
    // only this line, so whatever lies beyond the line's own box (the line above a large serial,
    // a rivet) is painted over with the ground.
    float margin = 0.5f * line.letterHeight;
    float halfBox = line.boxHeight / 2 + 1;
    int w = std::clamp(int((line.length + 2 * margin) * k), 8, 2400);
    int h = std::clamp(int((line.boxHeight + 2 * margin) * k), 8, 400);
    crop.scale = k;
    crop.image = LumaImage(w, h);
    float c = std::cos(line.angle), s = std::sin(line.angle);
    // Smaller than the picture: two samples a pixel each way, so that thin strokes survive.
    int samples = k < 0.7f ? 2 : 1;
    std::vector<float> values(std::size_t(w) * h, -1);
    std::vector<float> inside;
    inside.reserve(values.size());
    for (int y = 0; y < h; ++y) {
        float vRow = (y + 0.5f - h / 2.f) / k;
        if (std::abs(vRow) > halfBox)
            continue;
        for (int x = 0; x < w; ++x) {
            float acc = 0;
            for (int sy = 0; sy < samples; ++sy)
                for (int sx = 0; sx < samples; ++sx) {
                    float u = ((x + (sx + 0.5f) / samples) - w / 2.f) / k;
                    float v = ((y + (sy + 0.5f) / samples) - h / 2.f) / k;
                    acc += image.Sample(line.centerX + u * c - v * s, line.centerY + u * s + v * c);
                }
            float value = acc / float(samples * samples);
            values[std::size_t(y) * w + x] = value;
            inside.push_back(value);
        }
    }
    if (inside.empty())
        return crop;
    if (line.lightText) {
        for (float& v : values)
            v = v < 0 ? v : 255.f - v;
        for (float& v : inside)
            v = 255.f - v;
    }
    // The ink's level: the darkest few per cent of the line.
    std::size_t lo = inside.size() / 50;
    std::nth_element(inside.begin(), inside.begin() + lo, inside.end());
    float ink = inside[lo];
    // The ground's level column by column (a glare spot or a shadow makes it change along the
    // line): the lightest tenth of each column, smoothed over about a letter's width. The line
    // is then stretched between the two, so that the reader's own threshold sees an even ground.
    std::vector<float> ground(w, 255.f);
    std::vector<float> column;
    for (int x = 0; x < w; ++x) {
        column.clear();
        for (int y = 0; y < h; ++y) {
            float v = values[std::size_t(y) * w + x];
            if (v >= 0)
                column.push_back(v);
        }
        if (column.empty())
            continue;
        std::size_t top = column.size() - 1 - column.size() / 10;
        std::nth_element(column.begin(), column.begin() + top, column.end());
        ground[x] = column[top];
    }
    int reach = std::max(1, int(letterHeight));
    std::vector<float> smooth(w);
    for (int x = 0; x < w; ++x) {
        float best = 0;
        // The lightest within reach: a column that falls inside a wide letter has no ground.
        for (int d = -reach; d <= reach; ++d)
            best = std::max(best, ground[std::clamp(x + d, 0, w - 1)]);
        smooth[x] = best;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::size_t i = std::size_t(y) * w + x;
            if (values[i] < 0) {
                crop.image.pixels[i] = 255;
                continue;
            }
            float span = std::max(8.f, smooth[x] - ink);
            crop.image.pixels[i] =
                static_cast<std::uint8_t>(std::clamp((values[i] - ink) / span * 255.f, 0.f, 255.f));
        }
    }
    return crop;
}

PicturePoint CropToPicture(const TextLine& line, const LineCrop& crop, float x, float y) {
    float k = crop.scale > 0 ? crop.scale : 1;
    float u = (x - crop.image.width / 2.f) / k, v = (y - crop.image.height / 2.f) / k;
    float c = std::cos(line.angle), s = std::sin(line.angle);
    return {line.centerX + u * c - v * s, line.centerY + u * s + v * c};
}

}  // namespace vireon
