// The window backend: an SDL2 window with an accelerated renderer (vsync where available, the
// software renderer otherwise), the real clock, and input from mouse, touch screen and
// keyboard turned into the frame loop's events:
//   left mouse button          pointer 0 down / move / up
//   touch fingers              pointers 1, 2, ... (normalised positions turned into pixels)
//   Escape, Android back       Key::Back          space     Key::Jump
//   1, 2                       Key::Num1, Num2    Enter, Backspace
//   typed text                 Text               closing the window   Quit
// Positions are in drawable pixels, which on a high-density display differ from the window's
// points. The screen size follows the window as it is resized. UI thread only.
#pragma once

#include <SDL.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/clock.h"
#include "platform/runtime/frame_pacer.h"
#include "platform/runtime/result.h"
#include "platform/ui/frame_loop.h"

namespace vireon {

class SdlTextEngine;
class TreeRenderer;

struct SdlBackendOptions {
    // The screen size in pixels; 0 means the phone-shaped default, scaled down to fit the
    // desktop.
    int width = 0;
    int height = 0;
    std::string title = "Vireon";
};

class SdlBackend final : public Backend {
public:
    static constexpr int kDefaultWidth = 1080;
    static constexpr int kDefaultHeight = 1920;

    // Fails when there is no display, or the fonts or a renderer cannot be had.
    static Result<std::unique_ptr<SdlBackend>> Create(const SdlBackendOptions& options = {});
    ~SdlBackend() override;
    SdlBackend(const SdlBackend&) = delete;
    SdlBackend& operator=(const SdlBackend&) = delete;

    Clock& clock() override { return clock_; }
    Vec2 ScreenSize() const override;
    std::vector<InputEvent> PollEvents() override;
    void Draw(Element& root, float unitScale) override;
    void ReleaseUnused() override;
    void WaitForNextFrame(int targetFrameRate) override;
    bool SaveScreenshot(const std::string& pngPath) override;

    SDL_Window* window() const { return window_; }

    // The window size for the phone-shaped default on a desktop whose usable area is
    // `usable`: as large as fits, keeping the proportions, never larger than the default.
    static SDL_Point FitDefaultSize(const SDL_Rect& usable);

private:
    SdlBackend() = default;
    Status Open(const SdlBackendOptions& options);
    void UpdateScreenSize();
    Vec2 MouseToPixels(int x, int y) const;
    int TouchIdFor(SDL_FingerID finger, bool create);
    // Adds what an SDL event means to the app to `out`: quit, pointer, wheel, key or text.
    void Translate(const SDL_Event& event, std::vector<InputEvent>& out);
    void TranslateWindow(const SDL_WindowEvent& window, std::vector<InputEvent>& out);
    void TranslateMouse(const SDL_Event& event, std::vector<InputEvent>& out);
    void TranslateFinger(const SDL_TouchFingerEvent& finger, std::vector<InputEvent>& out);

    RealClock clock_;
    bool videoInitialised_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* sdlRenderer_ = nullptr;
    std::unique_ptr<SdlTextEngine> text_;
    std::unique_ptr<TreeRenderer> renderer_;
    int pixelWidth_ = 0;
    int pixelHeight_ = 0;
    bool mouseDown_ = false;
    Vec2 lastMouse_;
    struct HeldFinger {
        int id = 0;
        Vec2 position;
    };
    std::map<SDL_FingerID, HeldFinger> fingers_;
    int nextTouchId_ = 1;
    FramePacer pacer_;
};

}  // namespace vireon
