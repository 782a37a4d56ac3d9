#include "platform/backends/common/picture_textures.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

#include "platform/runtime/log.h"

namespace vireon {

PictureTextures::PictureTextures(SDL_Renderer* renderer)
    : renderer_(renderer), spriteFormat_(SDL_PIXELFORMAT_RGBA32) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer_, &info) == 0) {
        maxTextureWidth_ = info.max_texture_width;
        maxTextureHeight_ = info.max_texture_height;
        // Pictures are kept in the renderer's own pixel order where it takes ARGB, so that
        // drawing one is a copy, not a conversion of every pixel in every frame.
        for (Uint32 i = 0; i < info.num_texture_formats; ++i) {
            if (info.texture_formats[i] == SDL_PIXELFORMAT_ARGB8888)
                spriteFormat_ = SDL_PIXELFORMAT_ARGB8888;
        }
    }
    targetsSupported_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
}

SDL_Texture* PictureTextures::GetScaled(const Picture* picture, int width, int height) {
    auto it = entries_.find(picture);
    if (it == entries_.end() || !it->second.texture || !targetsSupported_ || width <= 0 ||
        height <= 0)
        return nullptr;
    Entry& entry = it->second;
    if (width > entry.width || height > entry.height ||
        (width == entry.width && height == entry.height))
        return nullptr;  // only smaller copies save work
    if (entry.scaled && entry.scaledWidth == width && entry.scaledHeight == height)
        return entry.scaled;
    bool steady = entry.askedWidth == width && entry.askedHeight == height;
    entry.askedWidth = width;
    entry.askedHeight = height;
    if (!steady || !MakeScaled(entry, width, height))
        return nullptr;
    return entry.scaled;
}

bool PictureTextures::MakeScaled(Entry& entry, int width, int height) {
    if (entry.scaled)
        SDL_DestroyTexture(entry.scaled);
    entry.scaled =
        SDL_CreateTexture(renderer_, spriteFormat_, SDL_TEXTUREACCESS_TARGET, width, height);
    if (!entry.scaled)
        return false;
    // Drawn by the renderer itself, so the copy looks as the picture drawn scaled would.
    SDL_Texture* previous = SDL_GetRenderTarget(renderer_);
    SDL_Rect clip{};
    bool clipped = SDL_RenderIsClipEnabled(renderer_) == SDL_TRUE;
    if (clipped)
        SDL_RenderGetClipRect(renderer_, &clip);
    bool made = SDL_SetRenderTarget(renderer_, entry.scaled) == 0;
    if (made) {
        SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_NONE);
        SDL_SetTextureColorMod(entry.texture, 255, 255, 255);
        SDL_SetTextureAlphaMod(entry.texture, 255);
        made = SDL_RenderCopy(renderer_, entry.texture, nullptr, nullptr) == 0;
        SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
    }
    SDL_SetRenderTarget(renderer_, previous);
    SDL_RenderSetClipRect(renderer_, clipped ? &clip : nullptr);
    if (!made) {
        SDL_DestroyTexture(entry.scaled);
        entry.scaled = nullptr;
        return false;
    }
    SDL_SetTextureBlendMode(entry.scaled, SDL_BLENDMODE_BLEND);
    entry.scaledWidth = width;
    entry.scaledHeight = height;
    ++scaledCopies_;
    return true;
}

bool PictureTextures::Opaque(const Picture* picture) const {
    auto it = entries_.find(picture);
    return it != entries_.end() && it->second.opaque;
}

PictureTextures::~PictureTextures() {
    for (auto& [key, entry] : entries_)
        Release(entry);
}

void PictureTextures::Release(Entry& entry) {
    if (entry.texture)
        SDL_DestroyTexture(entry.texture);
    entry.texture = nullptr;
    if (entry.scaled)
        SDL_DestroyTexture(entry.scaled);
    entry.scaled = nullptr;
    entry.scaledWidth = entry.scaledHeight = entry.askedWidth = entry.askedHeight = 0;
}

SDL_Texture* PictureTextures::Get(const PicturePtr& picture, std::optional<std::uint64_t> version) {
    if (!picture)
        return nullptr;
    auto [it, inserted] = entries_.try_emplace(picture.get());
    Entry& entry = it->second;
    // A freed picture's address can be reused by a new one: the weak pointer tells them apart.
    bool samePicture = !inserted && entry.picture.lock() == picture;
    if (samePicture && (!version || entry.version == *version))
        return entry.texture;
    if (!samePicture) {
        Release(entry);
        entry = Entry{};
        entry.picture = picture;
    }
    entry.version = version.value_or(0);
    if (!Upload(entry, *picture, version.has_value()))
        Release(entry);
    return entry.texture;
}

bool PictureTextures::Upload(Entry& entry, const Picture& picture, bool changing) {
    std::size_t expected =
        static_cast<std::size_t>(std::max(picture.width, 0)) * std::max(picture.height, 0) * 4;
    if (picture.width <= 0 || picture.height <= 0 || picture.rgba.size() != expected) {
        Log::Error("Picture " + picture.source + " has no valid pixels (" +
                   std::to_string(picture.width) + "x" + std::to_string(picture.height) + ")");
        return false;
    }
    if ((maxTextureWidth_ > 0 && picture.width > maxTextureWidth_) ||
        (maxTextureHeight_ > 0 && picture.height > maxTextureHeight_)) {
        Log::Error("Picture " + picture.source + " is too large to draw (" +
                   std::to_string(picture.width) + "x" + std::to_string(picture.height) + ")");
        return false;
    }
    // Raw images (video frames) change their pixels at the same size: update in place. They
    // stay in the pictures' own RGBA order, uploaded as they come.
    Uint32 format = changing ? static_cast<Uint32>(SDL_PIXELFORMAT_RGBA32) : spriteFormat_;
    if (!entry.texture || entry.width != picture.width || entry.height != picture.height) {
        Release(entry);
        entry.texture = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STATIC,
                                          picture.width, picture.height);
        if (!entry.texture) {
            Log::Error("Cannot make a texture for " + picture.source + ": " + SDL_GetError());
            return false;
        }
        entry.width = picture.width;
        entry.height = picture.height;
        SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
    }
    const int pitch = picture.width * 4;
    if (format == SDL_PIXELFORMAT_RGBA32) {
        SDL_UpdateTexture(entry.texture, nullptr, picture.rgba.data(), pitch);
    } else {
        // Converted a band of rows at a time, so the picture is never held twice.
        constexpr int kBand = 32;
        std::vector<std::uint8_t> band(static_cast<std::size_t>(pitch) * kBand);
        for (int y = 0; y < picture.height; y += kBand) {
            int rows = std::min(kBand, picture.height - y);
            SDL_ConvertPixels(picture.width, rows, SDL_PIXELFORMAT_RGBA32,
                              picture.rgba.data() + static_cast<std::size_t>(pitch) * y, pitch,
                              format, band.data(), pitch);
            SDL_Rect rect{0, y, picture.width, rows};
            SDL_UpdateTexture(entry.texture, &rect, band.data(), pitch);
        }
    }
    // Raw images are drawn as they come and change every frame: their alpha is not looked at.
    entry.opaque = !changing;
    for (std::size_t i = 3; i < picture.rgba.size() && entry.opaque; i += 4)
        entry.opaque = picture.rgba[i] == 255;
    ++uploads_;
    if (picture.freePixelsOnUpload) {
        // The texture holds the pixels now; the picture was made to give them up (UI thread
        // only, like every reader of a drawn picture).
        std::vector<std::uint8_t>().swap(const_cast<Picture&>(picture).rgba);
    }
    return true;
}

void PictureTextures::Sweep() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.picture.expired()) {
            Release(it->second);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace vireon
