/*
 * Paints a tree of elements through SDL and can read the finished frame back as a picture or a
 * PNG. Draw clears the target and starts DrawElement at the root, which recurses with the alpha
 * and clip gathered so far and hands images, raw images and texts to their own routines. Those
 * routines share visible_, which SetClip keeps in step with SDL's clip rectangle, so that graphics
 * out of sight are skipped before a texture is fetched. The frame counter stamps the line breaks
 * of each label that is drawn, and Draw ends by dropping those without the current stamp.
 */
#include "platform/backends/common/tree_renderer.h"

#include "platform/ui/frame_loop.h"

#include "platform/runtime/log.h"

#include "platform/media/picture_loader.h"

#include <algorithm>
#include <cmath>

#include "platform/backends/common/sdl_text_engine.h"
#include "platform/ui/element.h"
#include "platform/ui/graphics.h"

namespace vireon {

namespace {

// Clamping first keeps a channel above 1 or below 0 from wrapping round in the cast. Rounding
// turns 0.5 (127.5) into 128, where plain truncation would give 127.
Uint8 ToByte(float v) {
    return static_cast<Uint8>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f));
}

// The two alphas are multiplied before rounding: 0.5 under an inherited 0.5 is 0.25, which gives
// the byte 64.
SDL_Color ToSdl(const Color& c, float alpha) {
    return {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a * alpha)};
}

SDL_FRect ToSdl(const Rect& r) {
    return {r.x, r.y, r.w, r.h};
}

// SDL keeps the modulation on the texture, not on the copy, and a cached texture can serve several
// elements. It has to be set before each copy, or the tint of the previous use would show.
void Tint(SDL_Texture* texture, const Color& color, float alpha) {
    SDL_SetTextureColorMod(texture, ToByte(color.r), ToByte(color.g), ToByte(color.b));
    SDL_SetTextureAlphaMod(texture, ToByte(color.a * alpha));
}

// The largest rectangle of the picture's proportions inside `r`, centred.
Rect Fit(const Rect& r, int width, int height) {
    // A picture without a size would lead to a division by zero below, so it gets the whole
    // rectangle.
    if (width <= 0 || height <= 0)
        return r;
    // The smaller ratio wins, so neither side overflows: a 200x100 picture in a 100x100 rectangle
    // gets min(0.5, 1) = 0.5, becomes 100x50 and starts 25 pixels down.
    float scale = std::min(r.w / width, r.h / height);
    float w = width * scale, h = height * scale;
    return {r.x + (r.w - w) / 2, r.y + (r.h - h) / 2, w, h};
}

}  // namespace

TreeRenderer::TreeRenderer(SDL_Renderer* renderer, SdlTextEngine& text)
    : renderer_(renderer),
      engine_(text),
      pictures_(renderer),
      texts_(renderer, text),
      shapes_(renderer) {}

void TreeRenderer::Draw(Element& root) {
    // Counted up before anything is drawn, so the first frame is 1 and a stamp of 0 can only mean
    // a fresh entry in wrapped_. WrapFor relies on that.
    ++frame_;
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_Color clear = ToSdl(clearColor, 1.f);
    SDL_SetRenderDrawColor(renderer_, clear.r, clear.g, clear.b, clear.a);
    SDL_RenderClear(renderer_);
    // Blending is the resting state while the tree is drawn. DrawImage switches it off for an
    // opaque fill and has to put it back.
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    int w = 0, h = 0;
    // Asked for in every frame, so a resized target needs no separate notice.
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    screen_ = {0, 0, static_cast<float>(w), static_cast<float>(h)};
    visible_ = screen_;
    DrawElement(root, 1.f, std::nullopt);
    SDL_RenderSetClipRect(renderer_, nullptr);

    pictures_.Sweep();
    // Labels not drawn this frame (gone or hidden) give up their line breaks.
    std::erase_if(wrapped_, [&](const auto& item) { return item.second.drawn != frame_; });
}

// The comparisons are strict, so a rectangle that only touches an edge is not visible: on a screen
// 1080 wide, one starting at x = 1080 is skipped.
bool TreeRenderer::Visible(const Rect& r) const {
    return r.x < visible_.x + visible_.w && r.x + r.w > visible_.x &&
           r.y < visible_.y + visible_.h && r.y + r.h > visible_.y;
}

void TreeRenderer::SetClip(const std::optional<Rect>& clip) {
    visible_ = clip ? clip->Intersect(screen_) : screen_;
    if (!clip) {
        SDL_RenderSetClipRect(renderer_, nullptr);
        return;
    }
    // Round the edges, not the size, so that neighbouring masks share their border pixel.
    int x0 = static_cast<int>(std::lround(clip->x)), y0 = static_cast<int>(std::lround(clip->y));
    // A mask from 10.4 with width 10.2 ends at 20.6, so its edges round to 10 and 21 and it is 11
    // wide. A neighbour starting at 20.6 begins at 21 too, which leaves no gap between them.
    int x1 = static_cast<int>(std::lround(clip->x + clip->w));
    int y1 = static_cast<int>(std::lround(clip->y + clip->h));
    SDL_Rect r{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    SDL_RenderSetClipRect(renderer_, &r);
}

// Alpha and clip travel down as arguments, so a group or mask affects its own subtree and not the
// siblings drawn after it. Each early return before the child loop leaves out the whole subtree.
void TreeRenderer::DrawElement(Element& e, float alpha, const std::optional<Rect>& clip) {
    if (!e.activeSelf() || e.destroyed())
        return;
    if (auto* group = e.Get<CanvasGroup>(); group && group->enabled())
        alpha *= std::clamp(group->alpha, 0.f, 1.f);
    // Factors further down are at most 1, so nothing below could become visible again.
    if (alpha <= 0.f)
        return;
    for (const auto& component : e.components()) {
        if (!component->enabled())
            continue;
        if (auto* image = dynamic_cast<const Image*>(component.get())) {
            DrawImage(e, *image, alpha);
        } else if (auto* raw = dynamic_cast<const RawImage*>(component.get())) {
            DrawRawImage(e, *raw, alpha);
        } else if (auto* text = dynamic_cast<const Text*>(component.get())) {
            DrawText(e, *text, alpha);
        }
    }
    if (e.children().empty())
        return;
    std::optional<Rect> childClip = clip;
    if (auto* mask = e.Get<Mask>(); mask && mask->enabled()) {
        childClip = clip ? clip->Intersect(e.WorldRect()) : e.WorldRect();
        // Nothing of the children can show through an empty window.
        if (childClip->w < 0.5f || childClip->h < 0.5f)
            return;
        SetClip(childClip);
    }
    for (const auto& child : e.children())
        DrawElement(*child, alpha, childClip);
    // The siblings come next and need the caller's clip back. When no mask changed it, SDL's state
    // is still right and the call is saved.
    if (childClip != clip)
        SetClip(clip);
}

void TreeRenderer::DrawImage(const Element& e, const Image& image, float alpha) {
    const Rect& r = e.WorldRect();
    // Long lists are mostly off the screen or scrolled out of their viewport.
    if (r.w <= 0 || r.h <= 0 || image.color.a * alpha <= 0 || !Visible(r))
        return;
    if (image.sprite) {
        SDL_Texture* texture = pictures_.Get(image.sprite);
        if (!texture)
            return;
        Rect dst = image.preserveAspect ? Fit(r, image.sprite->width, image.sprite->height) : r;
        // A picture shown smaller than it is is drawn from a copy of the shown size.
        int w = static_cast<int>(std::lround(dst.w)), h = static_cast<int>(std::lround(dst.h));
        // Without a scaled copy the full-size texture stays chosen and SDL scales it while
        // copying.
        if (SDL_Texture* scaled = pictures_.GetScaled(image.sprite.get(), w, h))
            texture = scaled;
        // Tint and blend mode belong to the texture that is copied, so they are set only after the
        // choice between the full-size and the scaled one.
        Tint(texture, image.color, alpha);
        // An opaque picture shown as it is needs no blending: in the software renderer that
        // makes drawing it a plain copy of its rows.
        bool asItIs = image.color.r >= 1 && image.color.g >= 1 && image.color.b >= 1 &&
                      image.color.a * alpha >= 1 && pictures_.Opaque(image.sprite.get());
        // Set both ways each time because the mode stays on the texture: left at NONE by an opaque
        // use, it would make a faded use of the same picture solid.
        SDL_SetTextureBlendMode(texture, asItIs ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_FRect d = ToSdl(dst);
        SDL_RenderCopyF(renderer_, texture, nullptr, &d);
        return;
    }
    SDL_Color color = ToSdl(image.color, alpha);
    float scale = e.WorldScale();
    float radius = image.cornerRadius * scale;
    float border = image.borderWidth * scale;
    SDL_FRect d = ToSdl(r);
    // Rounded corners go to the shape painter, square ones to the plain SDL rectangles below. On
    // both paths a border width above 0 means an outline instead of a fill.
    if (radius > 0.f) {
        if (border > 0.f) {
            shapes_.StrokeRoundedRect(d, radius, border, color);
        } else {
            shapes_.FillRoundedRect(d, radius, color);
        }
        return;
    }
    SDL_SetRenderDrawColor(renderer_, color.r, color.g, color.b, color.a);
    // An opaque fill needs no blending; in the software renderer that makes it a plain copy.
    bool opaque = color.a == 255;
    // The test looks at the rounded byte, so an alpha of 0.999 (254.7, rounded to 255) counts as
    // opaque as well.
    if (opaque)
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    if (border > 0.f) {
        // Half the shorter side is the most a border can take, or the bars would overlap. In a
        // 40x10 rectangle a border of 8 becomes 5, and the upright sides get the height 10 - 2 * 5
        // = 0.
        float b = std::min({border, d.w / 2, d.h / 2});
        // The upright sides run between the top and bottom bars, so each corner is painted once.
        // Painted twice, the corners of a translucent border would come out stronger than the
        // rest.
        const SDL_FRect sides[4] = {{d.x, d.y, d.w, b},
                                    {d.x, d.y + d.h - b, d.w, b},
                                    {d.x, d.y + b, b, d.h - 2 * b},
                                    {d.x + d.w - b, d.y + b, b, d.h - 2 * b}};
        SDL_RenderFillRectsF(renderer_, sides, 4);
    } else {
        SDL_RenderFillRectF(renderer_, &d);
    }
    if (opaque)
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
}

// Unlike DrawImage, this asks for no scaled copy: with pixels that change at each video frame, the
// copy would have to be made anew every time.
void TreeRenderer::DrawRawImage(const Element& e, const RawImage& image, float alpha) {
    const Rect& r = e.WorldRect();
    if (!image.texture || r.w <= 0 || r.h <= 0 || image.color.a * alpha <= 0 || !Visible(r))
        return;
    // Both counts only grow, so their sum changes whenever either does: a new picture set on
    // the raw image, or new pixels in the same picture (a video's next frame).
    SDL_Texture* texture = pictures_.Get(image.texture, image.version + image.texture->generation);
    if (!texture)
        return;
    Tint(texture, image.color, alpha);
    Rect dst = image.preserveAspect ? Fit(r, image.texture->width, image.texture->height) : r;
    SDL_FRect d = ToSdl(dst);
    SDL_RenderCopyF(renderer_, texture, nullptr, &d);
}

// Wrapping works with the unscaled style and size, so a change of WorldScale alone breaks no lines
// anew; DrawText applies the scale to the result. The returned reference survives later insertions
// into the map and ends when Draw erases the entry.
const TreeRenderer::Wrapped& TreeRenderer::WrapFor(const Element& e, const Text& text) {
    TextStyle style = text.Style();
    // A label that does not wrap always gets 0 here, so resizing it leaves its cached lines valid.
    float wrapWidth = text.wrap ? e.Size().x : 0.f;
    // The key is only an address. A new label that lands on the address of a dead one is still
    // handled, because the inputs are compared too.
    Wrapped& w = wrapped_[&text];
    // Colour, alignment and scale are missing here because the breaks do not depend on them.
    // Whatever else comes to influence WrapLines or LineHeight must be compared too, or stale
    // lines would stay.
    if (w.drawn == 0 || w.text != text.text || w.fontSize != style.fontSize ||
        w.bold != style.bold || w.lineSpacing != style.lineSpacing || w.wrapWidth != wrapWidth) {
        w.text = text.text;
        w.fontSize = style.fontSize;
        w.bold = style.bold;
        w.lineSpacing = style.lineSpacing;
        w.wrapWidth = wrapWidth;
        w.lines = engine_.WrapLines(text.text, style, wrapWidth);
        w.lineHeight = engine_.LineHeight(style);
        w.starts.clear();
    }
    // Only marked texts need the starts. Marks added later to an unchanged text still get them,
    // since the list is empty until then.
    if (!text.marks.empty() && w.starts.empty())
        w.starts = LineStarts(w.text, w.lines);
    // Needed on a cache hit as well, or Draw would erase the entry at the end of this frame.
    w.drawn = frame_;
    return w;
}

std::vector<std::size_t> TreeRenderer::LineStarts(const std::string& text,
                                                  const std::vector<std::string>& lines) {
    // Each line is a piece of the text, in order; the blanks at a break are left out, and a
    // word broken in two may end its first piece with a hyphen of its own.
    std::vector<std::size_t> starts;
    // Searching onwards from the end of the previous line gives repeated words their own place:
    // "go go" broken in two yields 0, then the search from 2 finds 3.
    std::size_t cursor = 0;
    for (const std::string& line : lines) {
        std::size_t at = text.find(line, cursor);
        if (at == std::string::npos && !line.empty() && line.back() == '-')
            at = text.find(std::string_view(line).substr(0, line.size() - 1), cursor);
        if (at == std::string::npos) {
            // The entry is still added, so starts keeps the same indices as lines. DrawText draws
            // such a line without its marks.
            starts.push_back(std::string::npos);
            continue;
        }
        starts.push_back(at);
        cursor = at + line.size();
    }
    return starts;
}

void TreeRenderer::DrawText(const Element& e, const Text& text, float alpha) {
    if (text.text.empty() || text.color.a * alpha <= 0)
        return;
    const Rect& r = e.WorldRect();
    float scale = e.WorldScale();
    const Wrapped& wrapped = WrapFor(e, text);
    int pixelSize = SdlTextEngine::PixelSize(wrapped.fontSize * scale);
    float lineHeight = wrapped.lineHeight * scale;
    float blockHeight = lineHeight * static_cast<float>(wrapped.lines.size());
    // A block taller than the rectangle makes the difference negative and spills over: height 100,
    // block 140 and a factor of 0.5 put the top 20 pixels above the rectangle.
    float top = r.y + (r.h - blockHeight) * AlignY(text.alignment);
    for (std::size_t i = 0; i < wrapped.lines.size(); ++i) {
        // Text may overflow its rectangle, so lines are culled one by one, by their own slot
        // (with room for tall signs) and only upright: how wide a line is, is known only once
        // it is rendered.
        float slot = top + lineHeight * static_cast<float>(i);
        // With a line height of 40, a slot at 300 is tested from 260 to 380.
        if (!Visible({visible_.x, slot - lineHeight, visible_.w, 3 * lineHeight}))
            continue;
        if (!text.marks.empty() && i < wrapped.starts.size() &&
            wrapped.starts[i] != std::string::npos) {
            DrawMarkedLine(r, slot, lineHeight, text, wrapped.lines[i], wrapped.starts[i],
                           pixelSize, alpha);
            continue;
        }
        const TextTextures::Line& line = texts_.Get(wrapped.lines[i], pixelSize, text.bold);
        if (!line.texture)
            continue;
        // Whole pixels keep the glyphs as crisp as SDL_ttf rendered them.
        SDL_Rect d{static_cast<int>(std::lround(r.x + (r.w - line.width) * AlignX(text.alignment))),
                   static_cast<int>(std::lround(slot + (lineHeight - line.height) / 2)), line.width,
                   line.height};
        Tint(line.texture, text.color, alpha);
        SDL_RenderCopy(renderer_, line.texture, nullptr, &d);
    }
}

void TreeRenderer::DrawMarkedLine(const Rect& r, float slot, float lineHeight, const Text& text,
                                  const std::string& content, std::size_t start, int pixelSize,
                                  float alpha) {
    // The line in pieces, each plain or marked, drawn one after the other.
    struct Piece {
        std::string text;
        bool marked = false;
        const TextTextures::Line* line = nullptr;
    };
    std::vector<Piece> pieces;
    const std::size_t end = start + content.size();
    std::size_t at = start;
    auto add = [&](std::size_t from, std::size_t to, bool marked) {
        if (to <= from)
            return;
        // The offsets count from the start of the whole text, so the line's own start is taken off
        // before cutting.
        std::string piece = content.substr(from - start, to - from);
        // Touching pieces of the same kind become one, so adjoining marks share a single band
        // without a seam.
        if (!pieces.empty() && pieces.back().marked == marked)
            pieces.back().text += piece;
        else
            pieces.push_back({std::move(piece), marked});
    };
    // For the line "a red car" starting at 10, a mark at 12 of length 3 gives from = 12 and to =
    // min(15, 19) = 15: "a " plain, "red" marked, " car" plain.
    for (const TextMark& mark : text.marks) {
        // The limits cut a mark that began on an earlier line or runs on into the next. Marks
        // should come in order of their start: `at` never moves back, so any part of a mark before
        // it is left out.
        std::size_t from = std::max(mark.start, at);
        std::size_t to = std::min(mark.start + mark.length, end);
        if (to <= from)
            continue;
        add(at, from, false);
        add(from, to, true);
        at = to;
    }
    add(at, end, false);
    int width = 0;
    for (Piece& piece : pieces) {
        // All pieces are measured before the first is drawn, because alignment needs the full
        // width. The pointers are used in the second loop, so a line must stay in place in the
        // cache while further ones are fetched.
        piece.line = &texts_.Get(piece.text, pixelSize, piece.marked || text.bold);
        width += piece.line->width;
    }
    float x = r.x + (r.w - static_cast<float>(width)) * AlignX(text.alignment);
    for (const Piece& piece : pieces) {
        const TextTextures::Line& line = *piece.line;
        if (piece.marked && line.width > 0) {
            // A band the height of the line, a little wider than the letters.
            float pad = lineHeight * 0.08f;
            // At a line height of 50 the band starts 3 below the slot, is 44 high and sticks out 4
            // on each side. It is drawn before its letters, so they lie on top.
            SDL_FRect band{x - pad, slot + lineHeight * 0.06f, line.width + 2 * pad,
                           lineHeight * 0.88f};
            shapes_.FillRoundedRect(band, lineHeight * 0.18f, ToSdl(text.markColor, alpha));
        }
        if (line.texture) {
            SDL_Rect d{static_cast<int>(std::lround(x)),
                       static_cast<int>(std::lround(slot + (lineHeight - line.height) / 2)),
                       line.width, line.height};
            Tint(line.texture, text.color, alpha);
            SDL_RenderCopy(renderer_, line.texture, nullptr, &d);
        }
        // x keeps its fraction and only the drawn position is rounded, so rounding errors do not
        // add up along the line.
        x += static_cast<float>(line.width);
    }
}

Result<Picture> TreeRenderer::ReadPixels() {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0)
        return Result<Picture>::Error(std::string("Cannot read the screen: ") + SDL_GetError());
    Picture picture;
    picture.width = w;
    picture.height = h;
    picture.source = "screen";
    // The cast comes first so that the product is worked out in size_t, not int; 1080x1920 needs
    // 8,294,400 bytes.
    picture.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    // RGBA32 means the byte order R, G, B, A on every platform, and a pitch of w * 4 packs the
    // rows without padding, matching the buffer's size.
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, picture.rgba.data(),
                             w * 4) != 0) {
        return Result<Picture>::Error(std::string("Cannot read the screen: ") + SDL_GetError());
    }
    return picture;
}

bool TreeRenderer::SaveScreenshot(const Backend& backend, const std::string& pngPath) {
    // When the current loop runs on another backend, or there is none, nothing is redrawn and the
    // pixels are read as they stand.
    if (auto* loop = FrameLoop::Current(); loop && &loop->backend() == &backend && loop->root())
        Draw(*loop->root());
    auto pixels = ReadPixels();
    if (!pixels.ok()) {
        Log::Error("Screenshot " + pngPath + ": " + pixels.error());
        return false;
    }
    if (Status written = PictureLoader::WritePng(*pixels, pngPath); !written.ok()) {
        Log::Error(written.error());
        return false;
    }
    return true;
}

}  // namespace vireon
