// Where the hotspots of a visual-navigation picture and their labels stand, so that every
// marker and every label lies inside the picture and no label covers another label or a
// marker.
//
// Positions are in the picture's own coordinates: the origin at its centre, y downwards, the
// picture `pictureSize` across. A marker stays where the package puts it, moved only as far as
// it takes to lie wholly inside the picture. Each label then takes the first of four places
// round its marker (below, above, to the right, to the left) that is inside the picture and
// clear of the labels placed before it and of every marker; when no place is clear, the one
// that covers least. A label is first kept inside the picture by sliding along its side of the
// marker. Labels are placed in the package's order, so the first hotspots get their first
// choice.
//
// Pure function; any thread.
#pragma once

#include <vector>

#include "platform/ui/geometry.h"

namespace vireon {

struct HotspotSpot {
    Vec2 center;     // where the package puts the marker
    Vec2 labelSize;  // the label's width and height
};

struct HotspotPlace {
    Vec2 center;  // the marker's centre
    Vec2 label;   // the label's centre
};

std::vector<HotspotPlace> LayOutHotspots(Vec2 pictureSize, float markerSize, float gap,
                                         const std::vector<HotspotSpot>& spots);

}  // namespace vireon
