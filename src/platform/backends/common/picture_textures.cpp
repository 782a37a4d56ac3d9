#include "platform/backends/common/picture_textures.h"

#include <SDL.h>

#include "platform/runtime/log.h"

namespace vireon {

PictureTextures::PictureTextures(SDL_Renderer* renderer) : renderer_(renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer_, &info) == 0) {
        maxTextureWidth_ = info.max_texture_width;
        maxTextureHeight_ = info.max_texture_height;
    }
}

PictureTextures::~PictureTextures() {
    for (auto& [key, entry] : entries_)
        Release(entry);
}

void PictureTextures::Release(Entry& entry) {
    if (entry.texture)
        SDL_DestroyTexture(entry.texture);
    entry.texture = nullptr;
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
    if (!Upload(entry, *picture))
        Release(entry);
    return entry.texture;
}

bool PictureTextures::Upload(Entry& entry, const Picture& picture) {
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
    // Raw images (video frames) change their pixels at the same size: update in place.
    if (!entry.texture || entry.width != picture.width || entry.height != picture.height) {
        Release(entry);
        entry.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32,
                                          SDL_TEXTUREACCESS_STATIC, picture.width, picture.height);
        if (!entry.texture) {
            Log::Error("Cannot make a texture for " + picture.source + ": " + SDL_GetError());
            return false;
        }
        entry.width = picture.width;
        entry.height = picture.height;
        SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
    }
    SDL_UpdateTexture(entry.texture, nullptr, picture.rgba.data(), picture.width * 4);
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
