// Rendered lines of text, kept as textures keyed by (line, pixel size, bold), so that a frame
// whose texts did not change renders no glyphs. Lines are white; the renderer tints them. The
// least recently used lines go first once the cache holds too many or too many bytes.
// UI thread only; the textures belong to one SDL_Renderer.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

struct SDL_Renderer;
struct SDL_Texture;

namespace vireon {

class SdlTextEngine;

class TextTextures {
public:
    static constexpr std::size_t kMaxEntries = 2048;
    static constexpr std::size_t kMaxBytes = 64u << 20;

    struct Line {
        SDL_Texture* texture = nullptr;  // null for an empty or unrenderable line
        int width = 0;
        int height = 0;
    };

    TextTextures(SDL_Renderer* renderer, SdlTextEngine& engine);
    ~TextTextures();
    TextTextures(const TextTextures&) = delete;
    TextTextures& operator=(const TextTextures&) = delete;

    const Line& Get(const std::string& text, int pixelSize, bool bold);

    std::size_t size() const { return order_.size(); }
    std::size_t bytes() const { return bytes_; }
    std::uint64_t renders() const { return renders_; }

private:
    struct Entry {
        std::string key;
        Line line;
    };
    void Trim();

    SDL_Renderer* renderer_;
    SdlTextEngine& engine_;
    std::list<Entry> order_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    std::size_t bytes_ = 0;
    std::uint64_t renders_ = 0;
};

}  // namespace vireon
