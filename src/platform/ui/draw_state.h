// What a frame would draw, folded into one number: the frame loop draws a frame only when this
// number differs from the last drawn frame's (or when the frame had input, or something called
// FrameLoop::MarkChanged). It covers every active element's place and size, and each enabled
// component's own drawn state (Component::AddDrawState): colours, texts and their styles,
// pictures, a raw image's picture, version and the picture's generation (a video's next frame),
// a canvas group's alpha. An idle screen thus costs a walk of its tree per frame and no drawing.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string_view>

namespace vireon {

class Element;

class DrawStateHash {
public:
    void Add(std::uint64_t value) { hash_ = (hash_ ^ value) * 0x100000001b3ull; }
    void Add(const void* pointer) { Add(reinterpret_cast<std::uintptr_t>(pointer)); }
    void Add(float value);
    void Add(bool value) { Add(std::uint64_t{value ? 1u : 2u}); }
    void Add(std::string_view text);
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

// The drawn state of the tree below root (inactive and destroyed subtrees count as absent).
std::uint64_t DrawStateOf(const Element& root);

}  // namespace vireon
