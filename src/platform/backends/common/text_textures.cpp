/*
 * Looks up a line of text in an index that points into a recency list, and on a miss renders it,
 * uploads it and puts it at the front. Trimming then drops entries from the back. The list, the
 * index and the byte total describe the same entries, so they change together.
 */
#include "platform/backends/common/text_textures.h"

#include <SDL.h>

#include "platform/backends/common/sdl_text_engine.h"

namespace vireon {

namespace {
std::size_t BytesOf(const TextTextures::Line& line) {
    return static_cast<std::size_t>(line.width) * line.height * 4;
}
}  // namespace

TextTextures::TextTextures(SDL_Renderer* renderer, SdlTextEngine& engine)
    : renderer_(renderer), engine_(engine) {}

TextTextures::~TextTextures() {
    for (auto& entry : order_) {
        if (entry.line.texture)
            SDL_DestroyTexture(entry.line.texture);
    }
}

const TextTextures::Line& TextTextures::Get(const std::string& text, int pixelSize, bool bold) {
    std::string key = text;
    // The zero byte keeps text and size apart: without it, "A1" at size 2 and "A" at size 12 would
    // share a key.
    key.push_back('\0');
    key += std::to_string(pixelSize);
    key.push_back(bold ? 'b' : 'r');
    if (auto it = index_.find(key); it != index_.end()) {
        order_.splice(order_.begin(), order_, it->second);
        return it->second->line;
    }
    Line line;
    if (SDL_Surface* surface = engine_.RenderLine(text, pixelSize, bold)) {
        line.texture = SDL_CreateTextureFromSurface(renderer_, surface);
        if (line.texture) {
            line.width = surface->w;
            line.height = surface->h;
            SDL_SetTextureBlendMode(line.texture, SDL_BLENDMODE_BLEND);
        }
        SDL_FreeSurface(surface);
    }
    // A failed line is cached too, with no texture and zero bytes, so it is not retried while it
    // stays.
    ++renders_;
    order_.push_front({key, line});
    index_.emplace(std::move(key), order_.begin());
    bytes_ += BytesOf(line);
    Trim();
    return order_.front().line;
}

void TextTextures::Trim() {
    // The newest entry always stays, even if it alone is over the budget: it is being drawn.
    while (order_.size() > 1 && (order_.size() > kMaxEntries || bytes_ > kMaxBytes)) {
        Entry& last = order_.back();
        bytes_ -= BytesOf(last.line);
        if (last.line.texture)
            SDL_DestroyTexture(last.line.texture);
        // The key lives in the list node, so the index entry goes before the node does.
        index_.erase(last.key);
        order_.pop_back();
    }
}

}  // namespace vireon
