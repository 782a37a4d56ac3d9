// Draws an element tree with an SDL_Renderer: the window and the headless backend share it, so
// a headless screenshot shows exactly what the window would.
//
// Active elements are drawn in tree order, each element's graphics (in component order)
// before its children. Rectangles come from the last layout pass (WorldRect(), in pixels);
// sizes given in layout units (corner radii, borders, font sizes) are multiplied by the
// element's WorldScale(). A CanvasGroup multiplies the alpha of everything below it; a Mask
// clips its children (not its own graphics) to its rectangle, nested masks intersecting.
//
// Costs: pictures become textures once (PictureTextures), rendered lines of text are cached
// (TextTextures), and the line breaks of each label are kept until its text, size or width
// changes, so a frame that changed nothing renders no glyphs and measures no text.
// UI thread only.
#pragma once

#include <SDL.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/backends/common/picture_textures.h"
#include "platform/backends/common/shape_painter.h"
#include "platform/backends/common/text_textures.h"
#include "platform/runtime/result.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/geometry.h"

namespace vireon {

class Element;
class Image;
class RawImage;
class SdlTextEngine;
class Text;
struct Picture;

class TreeRenderer {
public:
    // Borrows both; they must outlive the renderer.
    TreeRenderer(SDL_Renderer* renderer, SdlTextEngine& text);
    TreeRenderer(const TreeRenderer&) = delete;
    TreeRenderer& operator=(const TreeRenderer&) = delete;

    // Clears the target and draws the tree; the caller presents.
    void Draw(Element& root);
    // Releases the textures of pictures that nobody holds any more (Draw does it too).
    void ReleaseUnused() { pictures_.Sweep(); }
    // The pixels of the render target as they are now, rows top to bottom.
    Result<Picture> ReadPixels();
    // Draws the current screen of the running frame loop (when this renderer's backend runs
    // it) and writes what it drew to a PNG file; logs and returns false on failure. Both
    // backends take screenshots this way: a presented frame is gone from the back buffer.
    bool SaveScreenshot(const Backend& backend, const std::string& pngPath);

    Color clearColor = Color::Rgb(0x000000);

    const PictureTextures& pictureTextures() const { return pictures_; }
    const TextTextures& textTextures() const { return texts_; }

private:
    struct Wrapped {
        std::string text;
        float fontSize = 0;
        bool bold = false;
        float lineSpacing = 0;
        float wrapWidth = 0;
        std::vector<std::string> lines;
        float lineHeight = 0;  // layout units
        std::uint64_t drawn = 0;
        // Where each line starts in the text (npos when it cannot be told), for marked texts.
        std::vector<std::size_t> starts;
    };

    void DrawElement(Element& e, float alpha, const std::optional<Rect>& clip);
    void DrawImage(const Element& e, const Image& image, float alpha);
    void DrawRawImage(const Element& e, const RawImage& image, float alpha);
    void DrawText(const Element& e, const Text& text, float alpha);
    void SetClip(const std::optional<Rect>& clip);
    // Whether any of `r` can show: inside the screen and the masks above.
    bool Visible(const Rect& r) const;
    const Wrapped& WrapFor(const Element& e, const Text& text);
    static std::vector<std::size_t> LineStarts(const std::string& text,
                                               const std::vector<std::string>& lines);
    // One line of a marked text: its plain and marked pieces side by side, the marked ones
    // bold on their band.
    void DrawMarkedLine(const Rect& r, float slot, float lineHeight, const Text& text,
                        const std::string& content, std::size_t start, int pixelSize, float alpha);

    SDL_Renderer* renderer_;
    SdlTextEngine& engine_;
    PictureTextures pictures_;
    TextTextures texts_;
    ShapePainter shapes_;
    std::unordered_map<const Text*, Wrapped> wrapped_;
    std::uint64_t frame_ = 0;
    Rect screen_;
    Rect visible_;  // the screen, or the intersection of the masks being drawn into
};

}  // namespace vireon
