#include "core/size_label.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/model/guide_size.h"

namespace vireon {

std::string SizeLabel(double megabytes) {
    if (!std::isfinite(megabytes))
        return "0";
    // Round in decimal: the value as printed with nine decimals decides, so a value that reads
    // as an exact half (0.125, 0.135) goes to its even neighbour (0.12, 0.14), as on paper.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.9f", megabytes);
    double scaled = std::strtod(buffer, nullptr) * 100.0;
    double floorPart = std::floor(scaled);
    double fraction = scaled - floorPart;
    double rounded;
    if (std::fabs(fraction - 0.5) < 1e-6) {
        rounded = std::fmod(floorPart, 2.0) == 0 ? floorPart : floorPart + 1;
    } else {
        rounded = std::round(scaled);
    }
    std::snprintf(buffer, sizeof buffer, "%.2f", rounded / 100.0);
    std::string text = buffer;
    // Shortest form: drop trailing zeros and a trailing point.
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    if (text == "-0")
        text = "0";
    return text;
}

std::string SizeLabelOfBytes(std::uint64_t bytes) {
    return SizeLabel(GuideSize::Megabytes(bytes));
}

}  // namespace vireon
