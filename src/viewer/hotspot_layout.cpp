/*
 * Places markers and labels in two passes. The first pulls every marker inside the picture and
 * records its rectangle, so that the second can keep a label off the markers of later hotspots
 * too. The second takes the labels in input order, scores up to four positions by the area cut off
 * or covered, and keeps the cheapest. A placed label is not moved again, so later labels give way
 * to earlier ones.
 */
#include "viewer/hotspot_layout.h"

#include <algorithm>
#include <array>
#include <limits>

namespace vireon {

namespace {

Rect Around(Vec2 center, Vec2 size) {
    return {center.x - size.x / 2, center.y - size.y / 2, size.x, size.y};
}

float Area(const Rect& r) {
    return r.w * r.h;
}

// `value` moved into [low, high]; the middle of the range when it is empty.
float Within(float value, float low, float high) {
    // The test comes first because std::clamp is undefined when low exceeds high. A label wider
    // than the picture gets a range symmetric about 0, so it ends up centred.
    return low > high ? (low + high) / 2 : std::clamp(value, low, high);
}

}  // namespace

std::vector<HotspotPlace> LayOutHotspots(Vec2 pictureSize, float markerSize, float gap,
                                         const std::vector<HotspotSpot>& spots) {
    const float halfW = pictureSize.x / 2, halfH = pictureSize.y / 2;
    const Rect picture{-halfW, -halfH, pictureSize.x, pictureSize.y};
    const float m = markerSize / 2;
    std::vector<HotspotPlace> places(spots.size());
    std::vector<Rect> markers(spots.size());
    for (std::size_t i = 0; i < spots.size(); ++i) {
        Vec2 c = spots[i].center;
        places[i].center = {Within(c.x, -halfW + m, halfW - m), Within(c.y, -halfH + m, halfH - m)};
        markers[i] = Around(places[i].center, {markerSize, markerSize});
    }
    std::vector<Rect> labels;
    labels.reserve(spots.size());
    for (std::size_t i = 0; i < spots.size(); ++i) {
        const Vec2 c = places[i].center;
        const Vec2 size = spots[i].labelSize;
        const float w = size.x / 2, h = size.y / 2;
        // Below, above, right, left; each slides along its side to stay inside the picture.
        const std::array<Vec2, 4> candidates = {
            Vec2{Within(c.x, -halfW + w, halfW - w), c.y + m + gap + h},
            Vec2{Within(c.x, -halfW + w, halfW - w), c.y - m - gap - h},
            Vec2{c.x + m + gap + w, Within(c.y, -halfH + h, halfH - h)},
            Vec2{c.x - m - gap - w, Within(c.y, -halfH + h, halfH - h)},
        };
        float best = std::numeric_limits<float>::max();
        Vec2 chosen = candidates[0];
        for (const Vec2& at : candidates) {
            // With a picture 300 high, a marker of 40 at y 100, a gap of 10 and a label 100 by 30,
            // below is centred at y 145 and reaches 160: 10 by 100 outside, cost 4000. Above, at y
            // 55, lies wholly inside.
            Rect r = Around(at, size);
            // Outside the picture counts most: a label there is cut off.
            float cost = (Area(r) - Area(r.Intersect(picture))) * 4;
            for (const Rect& other : labels)
                cost += Area(r.Intersect(other));
            for (const Rect& marker : markers)
                cost += Area(r.Intersect(marker));
            // Strictly less, so on equal cost the earlier candidate stays.
            if (cost < best) {
                best = cost;
                chosen = at;
            }
            if (cost == 0)
                break;
        }
        places[i].label = chosen;
        labels.push_back(Around(chosen, size));
    }
    return places;
}

}  // namespace vireon
