// The headless backend: the same frame loop, layout and renderer as the window, with a virtual
// clock and an off-screen surface instead of a window, so tests, flows and screenshots run
// without a display and every timing rule can be stepped exactly.
//
// Drawing can be switched off for tests and benchmarks that only look at the element tree.
// Screenshots always draw the current tree first, so they show the present state whether
// drawing is on or off and also right after a screen change at the end of a frame.
// UI thread only.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/media/picture.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/result.h"
#include "platform/ui/frame_loop.h"

namespace vireon {

class SdlTextEngine;
class TreeRenderer;

struct HeadlessOptions {
    int width = 1080;
    int height = 1920;
    double fixedStep = 1.0 / 60.0;
    bool drawing = true;
};

class HeadlessBackend final : public Backend {
public:
    // Fails when the fonts cannot be found or the surface cannot be made.
    static Result<std::unique_ptr<HeadlessBackend>> Create(const HeadlessOptions& options = {});
    ~HeadlessBackend() override;
    HeadlessBackend(const HeadlessBackend&) = delete;
    HeadlessBackend& operator=(const HeadlessBackend&) = delete;

    Clock& clock() override { return clock_; }
    Vec2 ScreenSize() const override;
    std::vector<InputEvent> PollEvents() override;
    void Draw(Element& root, float unitScale) override;
    void ReleaseUnused() override;
    void WaitForNextFrame(int) override {}
    bool SaveScreenshot(const std::string& pngPath) override;

    void SetDrawing(bool drawing) { drawing_ = drawing; }
    bool drawing() const { return drawing_; }
    // Events handed to the frame loop by the next PollEvents(), as a device would report them.
    void PushEvent(InputEvent event) { events_.push_back(std::move(event)); }
    // Draws the current screen (when a frame loop runs one) and returns its pixels.
    Result<Picture> Capture();

    VirtualClock& virtualClock() { return clock_; }
    TreeRenderer& renderer() { return *renderer_; }
    SdlTextEngine& textEngine() { return *text_; }

private:
    HeadlessBackend(const HeadlessOptions& options);

    VirtualClock clock_;
    int width_;
    int height_;
    bool drawing_;
    std::vector<InputEvent> events_;
    std::unique_ptr<SdlTextEngine> text_;
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* sdlRenderer_ = nullptr;
    std::unique_ptr<TreeRenderer> renderer_;
};

}  // namespace vireon
