/*
 * Runs the app in an SDL window: it opens the window, turns SDL's events into InputEvents and
 * presents the drawn frames. Create makes the object and Open fills it step by step, while the
 * destructor copes with an Open that stopped halfway. PollEvents empties SDL's queue through
 * Translate, which passes window, mouse and finger events to their own translators. These share
 * the pixel size kept by UpdateScreenSize and the record of what is pressed, so that losing the
 * focus can release it. Drawing and screenshots go to the TreeRenderer.
 */
#include "platform/backends/sdl/sdl_backend.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>
#include <utility>

#include "platform/backends/common/sdl_text_engine.h"
#include "platform/backends/common/tree_renderer.h"
#include "platform/media/picture_loader.h"
#include "platform/runtime/log.h"

namespace vireon {

namespace {

// Leaves room for the window's title bar and frame, which the usable bounds do not include.
constexpr float kDesktopShare = 0.92f;
// Limit for a side asked for in the options; Open refuses anything larger before it calls SDL.
constexpr int kMaxSide = 16384;

}  // namespace

// One scale for both sides keeps the default proportions, and the 1 in the minimum means the
// window is shrunk but never enlarged. If the usable height is half the default and the width
// leaves more room, the scale is 0.5 * 0.92 = 0.46.
SDL_Point SdlBackend::FitDefaultSize(const SDL_Rect& usable) {
    // Open passes an empty rectangle when SDL cannot tell the bounds.
    if (usable.w <= 0 || usable.h <= 0)
        return {kDefaultWidth, kDefaultHeight};
    float scale = std::min(
        {1.f, usable.w * kDesktopShare / kDefaultWidth, usable.h * kDesktopShare / kDefaultHeight});
    return {std::max(1, static_cast<int>(std::lround(kDefaultWidth * scale))),
            std::max(1, static_cast<int>(std::lround(kDefaultHeight * scale)))};
}

Result<std::unique_ptr<SdlBackend>> SdlBackend::Create(const SdlBackendOptions& options) {
    std::unique_ptr<SdlBackend> backend(new SdlBackend());
    // On failure the half-opened backend is destroyed on return, and its destructor gives back
    // what Open had already acquired.
    if (Status opened = backend->Open(options); !opened.ok())
        return opened;
    return backend;
}

Status SdlBackend::Open(const SdlBackendOptions& options) {
    // 0x0 asks for the default size, but a single zero, such as 0x600, is refused.
    if (options.width < 0 || options.height < 0 || options.width > kMaxSide ||
        options.height > kMaxSide || (options.width == 0) != (options.height == 0)) {
        return Status::Error("Invalid window size " + std::to_string(options.width) + "x" +
                             std::to_string(options.height));
    }
    // Touches arrive as finger events; SDL's mouse events made from them would press twice.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    // The same holds the other way round: a mouse press repeated as a finger event would arrive as
    // two pointers.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // SDL reads this hint when a texture is created, so it must be set before the first one is
    // made.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // The Android back button then arrives as SDLK_AC_BACK, which the key table below maps to
    // Key::Back, instead of leaving the app.
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return Status::Error(std::string("Cannot open a window: ") + SDL_GetError());
    // Set right after the success, so that each later return lets the destructor shut the
    // subsystems down again.
    videoInitialised_ = true;
    // Without a display SDL falls back to a driver that draws nowhere: the app would run with
    // no window and no word. Only a driver asked for by name (SDL_VIDEODRIVER) may do that.
    if (const char* driver = SDL_GetCurrentVideoDriver();
        driver && !SDL_getenv("SDL_VIDEODRIVER")) {
        std::string name = driver;
        if (name == "offscreen" || name == "dummy" || name == "evdev")
            return Status::Error("no display was found: SDL offers only its " + name + " driver");
    }

    auto text = SdlTextEngine::Create();
    if (!text.ok())
        return Status::Error(text.error());
    text_ = std::move(*text);

    SDL_Point size{options.width, options.height};
    // Looking at one side is enough, since the check at the top lets a zero through only when both
    // are zero.
    if (size.x == 0) {
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0)
            usable = {};
        size = FitDefaultSize(usable);
    }
    // With high DPI allowed, the output may have more pixels than the window has units, which is
    // why mouse positions go through MouseToPixels.
    window_ =
        SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         size.x, size.y, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_)
        return Status::Error(std::string("Cannot open a window: ") + SDL_GetError());
    sdlRenderer_ =
        SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!sdlRenderer_) {
        Log::Warn(std::string("No accelerated renderer (") + SDL_GetError() +
                  "); drawing in software");
        sdlRenderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!sdlRenderer_)
        return Status::Error(std::string("Cannot make a renderer: ") + SDL_GetError());
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(sdlRenderer_, &info) == 0)
        Log::Info(std::string("Renderer: ") + info.name);
    renderer_ = std::make_unique<TreeRenderer>(sdlRenderer_, *text_);
    // Needs the renderer made above. ScreenSize and the pointer conversions use the values stored
    // here.
    UpdateScreenSize();
    // Comes after the last step that can fail, so an Open that fails does not put its engine in
    // place as the current one.
    TextEngine::SetCurrent(text_.get());
    // On the desktop a keyboard is always there; text goes to whichever field has the focus.
    SDL_StartTextInput();
    return Status::Ok();
}

// The order follows who depends on whom: the TreeRenderer borrows the SDL renderer and the text
// engine, so it goes first, and the SDL renderer goes before its window. The checks are for an
// Open that ended before these were made.
SdlBackend::~SdlBackend() {
    renderer_.reset();
    if (sdlRenderer_)
        SDL_DestroyRenderer(sdlRenderer_);
    if (window_)
        SDL_DestroyWindow(window_);
    text_.reset();
    if (videoInitialised_)
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

// A failed query or an empty size keeps the last good values, so the layout is not suddenly given
// a screen of 0x0.
void SdlBackend::UpdateScreenSize() {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(sdlRenderer_, &w, &h) == 0 && w > 0 && h > 0) {
        pixelWidth_ = w;
        pixelHeight_ = h;
    }
}

Vec2 SdlBackend::ScreenSize() const {
    return {static_cast<float>(pixelWidth_), static_cast<float>(pixelHeight_)};
}

// A window 800 units wide with 1600 pixels gives a factor of 2, so a mouse at 100 lands on pixel
// 200. The factor 1 avoids dividing by an empty window size.
Vec2 SdlBackend::MouseToPixels(int x, int y) const {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    float sx = ww > 0 ? static_cast<float>(pixelWidth_) / ww : 1.f;
    float sy = wh > 0 ? static_cast<float>(pixelHeight_) / wh : 1.f;
    return {x * sx, y * sy};
}

// Only a finger going down may create an entry; a move or lift of an unknown finger gets -1 and is
// dropped by TranslateFinger. That happens after a focus loss has emptied fingers_, so the real
// lift does not release the pointer a second time.
int SdlBackend::TouchIdFor(SDL_FingerID finger, bool create) {
    if (auto it = fingers_.find(finger); it != fingers_.end())
        return it->second.id;
    if (!create)
        return -1;
    // The mouse is pointer 0; fingers count up from 1 and are not reused, so a late event
    // of a lifted finger can never be mistaken for a new one.
    int id = nextTouchId_++;
    fingers_[finger] = {id, {}};
    return id;
}

namespace {

InputEvent PointerAt(InputEvent::Type type, int id, Vec2 position) {
    InputEvent e;
    e.type = type;
    e.touchId = id;
    e.position = position;
    return e;
}

// The keys the app reads, by the keys that give them.
constexpr std::pair<SDL_Keycode, Key> kKeys[] = {
    {SDLK_ESCAPE, Key::Back},    {SDLK_AC_BACK, Key::Back},
    {SDLK_SPACE, Key::Jump},     {SDLK_1, Key::Num1},
    {SDLK_KP_1, Key::Num1},      {SDLK_2, Key::Num2},
    {SDLK_KP_2, Key::Num2},      {SDLK_RETURN, Key::Enter},
    {SDLK_KP_ENTER, Key::Enter}, {SDLK_BACKSPACE, Key::Backspace},
    {SDLK_LEFT, Key::Left},      {SDLK_RIGHT, Key::Right},
};

// The key a key press gives, if the app reads it. Held keys repeat; only Backspace and the
// arrows should (deleting a word, moving the text cursor by holding them).
std::optional<Key> KeyOf(const SDL_KeyboardEvent& press) {
    SDL_Keycode sym = press.keysym.sym;
    if (press.repeat && sym != SDLK_BACKSPACE && sym != SDLK_LEFT && sym != SDLK_RIGHT)
        return std::nullopt;
    // Tab is kept out of the table because Shift decides which of two keys it gives.
    if (sym == SDLK_TAB)
        return (press.keysym.mod & KMOD_SHIFT) ? Key::BackTab : Key::Tab;
    for (const auto& [code, key] : kKeys) {
        if (code == sym)
            return key;
    }
    return std::nullopt;
}

}  // namespace

// One SDL event may add nothing, one entry or several: a focus loss adds a release for each
// pointer still held. Entries are appended, so the order of the queue is kept.
void SdlBackend::Translate(const SDL_Event& event, std::vector<InputEvent>& out) {
    switch (event.type) {
        case SDL_QUIT:
        case SDL_APP_TERMINATING: {
            InputEvent e;
            e.type = InputEvent::Type::Quit;
            out.push_back(e);
            break;
        }
        case SDL_WINDOWEVENT:
            TranslateWindow(event.window, out);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEMOTION:
        case SDL_MOUSEWHEEL:
            TranslateMouse(event, out);
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            TranslateFinger(event.tfinger, out);
            break;
        case SDL_KEYDOWN:
            // Key releases are not reported. A key such as 1 can give both this event and a Text
            // event, because SDL sends typed characters separately.
            if (std::optional<Key> key = KeyOf(event.key)) {
                InputEvent e;
                e.type = InputEvent::Type::KeyDown;
                e.key = *key;
                out.push_back(e);
            }
            break;
        case SDL_TEXTINPUT: {
            InputEvent e;
            e.type = InputEvent::Type::Text;
            e.text = event.text.text;
            out.push_back(e);
            break;
        }
        case SDL_DROPFILE: {
            // SDL hands over the path's memory.
            if (event.drop.file) {
                InputEvent e;
                e.type = InputEvent::Type::FileDropped;
                e.text = event.drop.file;
                out.push_back(e);
                // Must come after e.text has been filled from the path. Without it, each dropped
                // file would leak its path.
                SDL_free(event.drop.file);
            }
            break;
        }
        default:
            break;
    }
}

void SdlBackend::TranslateWindow(const SDL_WindowEvent& window, std::vector<InputEvent>& out) {
    // Done while the queue is still being read, so pointer events that follow are already
    // converted with the new size.
    if (window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        UpdateScreenSize();
    // The window's contents were lost (uncovered, restored): paint the frame again.
    if (window.event == SDL_WINDOWEVENT_EXPOSED || window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
        window.event == SDL_WINDOWEVENT_RESTORED) {
        if (FrameLoop* loop = FrameLoop::Current())
            loop->MarkChanged();
    }
    // A press whose release goes to another window would otherwise stay down forever and turn
    // the next press into a drag.
    if (window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // The focus event carries no position, so the last known one is used. With mouseDown_
        // cleared, TranslateMouse ignores a button release that arrives later, and one press does
        // not end twice.
        if (mouseDown_) {
            mouseDown_ = false;
            out.push_back(PointerAt(InputEvent::Type::PointerUp, 0, lastMouse_));
        }
        for (auto& [finger, held] : fingers_)
            out.push_back(PointerAt(InputEvent::Type::PointerUp, held.id, held.position));
        fingers_.clear();
    }
}

void SdlBackend::TranslateMouse(const SDL_Event& event, std::vector<InputEvent>& out) {
    using Type = InputEvent::Type;
    // Touches reach the app as fingers; SDL's mouse events made from them are left out.
    switch (event.type) {
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT && event.button.which != SDL_TOUCH_MOUSEID) {
                mouseDown_ = true;
                lastMouse_ = MouseToPixels(event.button.x, event.button.y);
                out.push_back(PointerAt(Type::PointerDown, 0, lastMouse_));
            }
            break;
        case SDL_MOUSEMOTION:
            // Motion counts only during a press, so the app sees drags but no hovering. The
            // position is remembered for a release forced by a focus loss.
            if (mouseDown_ && event.motion.which != SDL_TOUCH_MOUSEID) {
                lastMouse_ = MouseToPixels(event.motion.x, event.motion.y);
                out.push_back(PointerAt(Type::PointerMove, 0, lastMouse_));
            }
            break;
        case SDL_MOUSEBUTTONUP:
            // mouseDown_ is required so that a release without a reported press, or one already
            // ended by a focus loss, adds no PointerUp.
            if (event.button.button == SDL_BUTTON_LEFT && mouseDown_ &&
                event.button.which != SDL_TOUCH_MOUSEID) {
                mouseDown_ = false;
                out.push_back(
                    PointerAt(Type::PointerUp, 0, MouseToPixels(event.button.x, event.button.y)));
            }
            break;
        case SDL_MOUSEWHEEL:
            // A purely sideways turn has y = 0 and is left out.
            if (event.wheel.which != SDL_TOUCH_MOUSEID && event.wheel.y != 0) {
                int x = 0, y = 0;
                // The position is asked for separately and comes in window units, so it needs the
                // same conversion as the other mouse events.
                SDL_GetMouseState(&x, &y);
                InputEvent turn;
                turn.type = Type::Wheel;
                turn.position = MouseToPixels(x, y);
                // A flipped device reports the opposite sign, so y = -1 becomes 1 and both kinds
                // agree.
                turn.wheel = static_cast<float>(event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED
                                                    ? -event.wheel.y
                                                    : event.wheel.y);
                out.push_back(std::move(turn));
            }
            break;
        default:
            break;
    }
}

// Multiplying by the pixel size gives pixels at once, without MouseToPixels: 0.5 across an output
// 1600 wide is 800.
void SdlBackend::TranslateFinger(const SDL_TouchFingerEvent& finger, std::vector<InputEvent>& out) {
    using Type = InputEvent::Type;
    // Finger positions are fractions of the window.
    Vec2 position{finger.x * pixelWidth_, finger.y * pixelHeight_};
    int id = TouchIdFor(finger.fingerId, finger.type == SDL_FINGERDOWN);
    if (id < 0)
        return;
    // Remembered so that TranslateWindow can release the finger where it last was. The entry
    // exists here, because TouchIdFor has just found or made it.
    fingers_[finger.fingerId].position = position;
    Type type = finger.type == SDL_FINGERDOWN     ? Type::PointerDown
                : finger.type == SDL_FINGERMOTION ? Type::PointerMove
                                                  : Type::PointerUp;
    out.push_back(PointerAt(type, id, position));
    // Removed only after its PointerUp is queued. If SDL uses the same finger id again, the next
    // touch still gets a new number.
    if (finger.type == SDL_FINGERUP)
        fingers_.erase(finger.fingerId);
}

// Takes everything waiting in the queue, so a frame works with all input that has arrived by then,
// oldest first.
std::vector<InputEvent> SdlBackend::PollEvents() {
    std::vector<InputEvent> out;
    SDL_Event event;
    while (SDL_PollEvent(&event))
        Translate(event, out);
    return out;
}

void SdlBackend::ReleaseUnused() {
    renderer_->ReleaseUnused();
}

// The scale argument is not needed, as the TreeRenderer takes its scales from the elements.
void SdlBackend::Draw(Element& root, float) {
    renderer_->Draw(root);
    SDL_RenderPresent(sdlRenderer_);
}

void SdlBackend::WaitForNextFrame(int targetFrameRate) {
    pacer_.Wait(targetFrameRate);
}

// The backend passes itself so that the renderer can tell whether the current frame loop runs on
// it. The frame drawn for the picture is not presented here.
bool SdlBackend::SaveScreenshot(const std::string& pngPath) {
    return renderer_->SaveScreenshot(*this, pngPath);
}

}  // namespace vireon
