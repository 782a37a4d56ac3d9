/*
 * Runs the shared tree renderer on an SDL software renderer whose target is a plain surface.
 * Create builds the parts in order of dependence: text engine, surface, SDL renderer, tree
 * renderer. Input comes from a queue filled by PushEvent, and frames reach the surface only while
 * drawing is on or when a capture asks for one.
 */
#include "platform/backends/headless/headless_backend.h"

#include "platform/backends/common/sdl_text_engine.h"
#include "platform/backends/common/tree_renderer.h"
#include "platform/media/picture_loader.h"
#include "platform/runtime/log.h"

namespace vireon {

namespace {
// Guards against sizes that would make the surface absurdly large (a typo in --size).
constexpr int kMaxSide = 16384;
}  // namespace

HeadlessBackend::HeadlessBackend(const HeadlessOptions& options)
    : clock_(options.fixedStep),
      width_(options.width),
      height_(options.height),
      drawing_(options.drawing) {}

Result<std::unique_ptr<HeadlessBackend>> HeadlessBackend::Create(const HeadlessOptions& options) {
    if (options.width <= 0 || options.height <= 0 || options.width > kMaxSide ||
        options.height > kMaxSide) {
        return Status::Error("Invalid screen size " + std::to_string(options.width) + "x" +
                             std::to_string(options.height));
    }
    // Written as a negation so that NaN, which fails the comparison, is refused along with zero
    // and negative steps.
    if (!(options.fixedStep > 0))
        return Status::Error("Invalid fixed step " + std::to_string(options.fixedStep));
    // Owned from the start, so an early return below destroys the half-built backend; the
    // destructor's null checks serve that case.
    std::unique_ptr<HeadlessBackend> backend(new HeadlessBackend(options));
    auto text = SdlTextEngine::Create();
    if (!text.ok())
        return Status::Error(text.error());
    backend->text_ = std::move(*text);
    // The software renderer draws into a plain surface; no video subsystem is needed.
    backend->surface_ = SDL_CreateRGBSurfaceWithFormat(0, options.width, options.height, 32,
                                                       SDL_PIXELFORMAT_ARGB8888);
    if (!backend->surface_)
        return Status::Error(std::string("Cannot make the screen surface: ") + SDL_GetError());
    backend->sdlRenderer_ = SDL_CreateSoftwareRenderer(backend->surface_);
    if (!backend->sdlRenderer_)
        return Status::Error(std::string("Cannot make the renderer: ") + SDL_GetError());
    backend->renderer_ = std::make_unique<TreeRenderer>(backend->sdlRenderer_, *backend->text_);
    TextEngine::SetCurrent(backend->text_.get());
    return backend;
}

HeadlessBackend::~HeadlessBackend() {
    // The tree renderer goes first: its textures belong to the SDL renderer, which in turn draws
    // into the surface, and it borrows the text engine, released last.
    renderer_.reset();
    if (sdlRenderer_)
        SDL_DestroyRenderer(sdlRenderer_);
    if (surface_)
        SDL_FreeSurface(surface_);
    text_.reset();
}

Vec2 HeadlessBackend::ScreenSize() const {
    return {static_cast<float>(width_), static_cast<float>(height_)};
}

std::vector<InputEvent> HeadlessBackend::PollEvents() {
    std::vector<InputEvent> out;
    // The swap hands over the queue and leaves it empty, so each event is delivered once.
    out.swap(events_);
    return out;
}

void HeadlessBackend::Draw(Element& root, float) {
    if (drawing_) {
        renderer_->Draw(root);
        SDL_RenderPresent(sdlRenderer_);
    }
}

void HeadlessBackend::ReleaseUnused() {
    renderer_->ReleaseUnused();
}

Result<Picture> HeadlessBackend::Capture() {
    // When no loop runs on this backend, the pixels returned are those the surface already holds.
    if (auto* loop = FrameLoop::Current(); loop && &loop->backend() == this && loop->root())
        renderer_->Draw(*loop->root());
    return renderer_->ReadPixels();
}

bool HeadlessBackend::SaveScreenshot(const std::string& pngPath) {
    return renderer_->SaveScreenshot(*this, pngPath);
}

}  // namespace vireon
