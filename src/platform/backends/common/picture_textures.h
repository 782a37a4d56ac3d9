// The textures of pictures, one per picture, uploaded on first use and kept while the picture
// lives. The cache holds pictures weakly: when the last image lets go of a picture, its texture
// is released at the next sweep, so screens that come and go do not pile up textures. A
// picture marked freePixelsOnUpload gives up its pixels once they are in its texture.
// UI thread only; the textures belong to one SDL_Renderer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "platform/media/picture.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace vireon {

class PictureTextures {
public:
    explicit PictureTextures(SDL_Renderer* renderer);
    ~PictureTextures();
    PictureTextures(const PictureTextures&) = delete;
    PictureTextures& operator=(const PictureTextures&) = delete;

    // The texture of a picture; with a version (raw images), the pixels are uploaded again
    // when the version differs from the one uploaded. Null for a picture that cannot be a
    // texture (malformed or too large; logged when first seen).
    SDL_Texture* Get(const PicturePtr& picture, std::optional<std::uint64_t> version = {});
    // The picture's texture made smaller, to `width` x `height` pixels, for a picture drawn
    // smaller than it is: drawing that is a copy of its rows instead of a rescale of the whole
    // picture in every frame. Made once the same size is asked for in two draws in a row (a
    // picture being zoomed is not re-made each frame), kept for one size per picture, and
    // dropped with the picture. Null when there is none (yet): draw the picture's texture
    // scaled. Call after Get() for the picture.
    SDL_Texture* GetScaled(const Picture* picture, int width, int height);
    // Whether every pixel of the picture's uploaded texture is opaque; such a picture can be
    // drawn without blending.
    bool Opaque(const Picture* picture) const;
    // Releases the textures of pictures that nobody holds any more.
    void Sweep();

    std::size_t size() const { return entries_.size(); }
    std::uint64_t uploads() const { return uploads_; }
    // How many smaller copies were made so far.
    std::uint64_t scaledCopies() const { return scaledCopies_; }

private:
    struct Entry {
        std::weak_ptr<const Picture> picture;
        SDL_Texture* texture = nullptr;
        int width = 0;
        int height = 0;
        std::uint64_t version = 0;
        bool opaque = false;
        SDL_Texture* scaled = nullptr;
        int scaledWidth = 0;
        int scaledHeight = 0;
        int askedWidth = 0;  // the size asked for by the last draw
        int askedHeight = 0;
    };
    bool MakeScaled(Entry& entry, int width, int height);
    // `changing`: a raw image, whose pixels are uploaded again when its version moves.
    bool Upload(Entry& entry, const Picture& picture, bool changing);
    void Release(Entry& entry);

    SDL_Renderer* renderer_;
    int maxTextureWidth_ = 0;
    int maxTextureHeight_ = 0;
    std::uint32_t spriteFormat_;  // an SDL_PixelFormatEnum
    std::unordered_map<const Picture*, Entry> entries_;
    std::uint64_t uploads_ = 0;
    std::uint64_t scaledCopies_ = 0;
    bool targetsSupported_ = false;
};

}  // namespace vireon
