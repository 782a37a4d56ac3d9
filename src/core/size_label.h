// Sizes as labels show them: megabytes (of 1024 x 1024 bytes) rounded to two decimals, halves
// to the even neighbour, in the shortest form with a decimal point: 12.5, 3, 0.27. Every label
// that shows a size uses these, whatever text the size came in (the server writes six
// decimals).
#pragma once

#include <cstdint>
#include <string>

namespace vireon {

std::string SizeLabel(double megabytes);
// The same for a count of bytes.
std::string SizeLabelOfBytes(std::uint64_t bytes);

}  // namespace vireon
