#include "screens/video_overlay.h"

#include <algorithm>

#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/video_player.h"
#include "platform/ui/widgets.h"
#include "screens/caption_box.h"
#include "screens/ui_kit.h"
#include "screens/video_choices.h"
#include "screens/video_icons.h"
#include "video/fullscreen_video_player_manager_script.h"

namespace vireon {

namespace {

constexpr float kBarHeight = 380;
// The row of choices (subtitles, speeds) below the buttons.
constexpr float kChoicesTop = 250;
constexpr float kButton = 150;

// A round, dark-backed icon button.
Button& IconButton(Element& parent, const std::string& name, VideoIcon icon, Vec2 anchor,
                   Vec2 position, float size = kButton) {
    Element& e = parent.AddChild(name);
    ui::Place(e, anchor, position, {size, size});
    auto& disc = e.Add<Image>(palette::kStageBacking.WithAlpha(0.45f));
    disc.cornerRadius = size / 2;
    Element& sign = e.AddChild(name + "Icon");
    ui::Stretch(sign, size * 0.12f, size * 0.12f, size * 0.12f, size * 0.12f);
    auto& picture = sign.Add<Image>(palette::kOnStage);
    picture.sprite = VideoIconPicture(icon);
    picture.preserveAspect = true;
    picture.raycastTarget = false;
    return e.Add<Button>();
}

// A text button of the control bar ("-10 s", "+10 s").
Button& SkipButton(Element& parent, const std::string& name, const std::string& text,
                   Vec2 position) {
    Element& e = parent.AddChild(name);
    ui::Place(e, {0, 0}, position, {kButton, kButton}, {0, 0});
    auto& disc = e.Add<Image>(palette::kOnStage.WithAlpha(0.14f));
    disc.cornerRadius = kButton / 2;
    Text& label = ui::Label(e, name + "Text", text, 40, palette::kOnStage);
    label.bold = true;
    label.alignment = Alignment::Center;
    label.wrap = false;
    ui::Stretch(label.element());
    return e.Add<Button>();
}

// Shows the play sign while the player is paused and the pause sign while it plays.
class PlayPauseSign : public Component {
public:
    PlayPauseSign(VideoPlayer& player, Element& play, Element& pause)
        : player_(player), play_(play), pause_(pause) {}
    void Start() override { Update(); }
    void Update() override {
        bool playing = player_.isPlaying();
        if (play_.activeSelf() == playing)
            play_.SetActive(!playing);
        if (pause_.activeSelf() != playing)
            pause_.SetActive(playing);
    }

private:
    VideoPlayer& player_;
    Element& play_;
    Element& pause_;
};

// Keeps the controls a fair share of a short (landscape) screen: below 1500 units of height
// they shrink with it, to no less than 0.6, and the picture takes the room.
class OverlayFit : public Component {
public:
    OverlayFit(Element& bar, Element& picture, Element& close)
        : bar_(bar), picture_(picture), close_(close) {}
    void Start() override { Update(); }
    void Update() override {
        FrameLoop* loop = FrameLoop::Current();
        if (!loop)
            return;
        Vec2 canvas = loop->CanvasSize();
        float s = std::clamp(canvas.y / 1500.f, 0.6f, 1.f);
        // Scaled about its bottom edge, and widened by 1/s so that it still spans the screen.
        bar_.rect().scale = {s, s};
        bar_.rect().sizeDelta = {canvas.x * (1.f / s - 1.f), kBarHeight};
        close_.rect().scale = {s, s};
        float bottom = kBarHeight * s;
        picture_.rect().sizeDelta = {0, -bottom};
        picture_.rect().position = {0, -bottom / 2};
    }

private:
    Element& bar_;
    Element& picture_;
    Element& close_;
};

// The picture above the control bar, its proportions kept, with the large play sign and the
// subtitle line: white bold text on a dark backing that fits the text, just above the bottom
// of the picture area.
Element& AddPicture(Element& videoRoot, FullscreenVideoPlayerManagerScript& manager) {
    Element& picture = videoRoot.AddChild("image");
    ui::Stretch(picture, 0, 0, 0, kBarHeight);
    auto& surface = picture.Add<RawImage>();
    surface.preserveAspect = true;
    manager.image = &surface;

    Element& play = picture.AddChild("playButton");
    ui::Place(play, {0.5f, 0.5f}, {0, 0}, {300, 300});
    auto& playSign = play.Add<Image>(palette::kOnStage);
    playSign.sprite = VideoIconPicture(VideoIcon::BigPlay);
    playSign.preserveAspect = true;
    play.SetActive(false);
    manager.playButton = &play;

    Element& subtitles = picture.AddChild("subtitles");
    subtitles.rect().anchorMin = subtitles.rect().anchorMax = {0.5f, 1};
    subtitles.rect().pivot = {0.5f, 1};
    subtitles.rect().position = {0, -30};
    auto& backing = subtitles.Add<Image>(palette::kStageBacking.WithAlpha(0.68f));
    backing.cornerRadius = 14;
    backing.raycastTarget = false;
    Text& line = ui::Label(subtitles, "subtitlesText", "", 46, palette::kOnStage);
    line.alignment = Alignment::Center;
    line.bold = true;
    ui::Stretch(line.element(), 28, 14, 28, 14);
    subtitles.Add<CaptionBox>(line, 960.f, Vec2{28, 14});
    manager.subtitles = &subtitles;
    return picture;
}

// The seek bar across the top of the control bar: a touch area with a track, its fill and a
// handle.
void AddSeekBar(Element& bar, FullscreenVideoPlayerManagerScript& manager) {
    Element& sliderElement = bar.AddChild("slider");
    sliderElement.rect().anchorMin = {0, 0};
    sliderElement.rect().anchorMax = {1, 0};
    sliderElement.rect().pivot = {0.5f, 0};
    sliderElement.rect().sizeDelta = {-80, 90};
    sliderElement.rect().position = {0, 0};
    sliderElement.Add<Image>(palette::kClear);  // the touch area
    Element& track = ui::Panel(sliderElement, "sliderTrack", palette::kOnStage.WithAlpha(0.3f), 7);
    track.rect().anchorMin = {0, 0.5f};
    track.rect().anchorMax = {1, 0.5f};
    track.rect().sizeDelta = {0, 14};
    track.Get<Image>()->raycastTarget = false;
    Element& fill = ui::Panel(track, "sliderFill", palette::kAccent, 7);
    fill.Get<Image>()->raycastTarget = false;
    Element& handle = ui::Panel(track, "sliderHandle", palette::kAccent, 28);
    handle.rect().sizeDelta = {56, 56};
    handle.Get<Image>()->raycastTarget = false;
    auto& slider = sliderElement.Add<Slider>();
    slider.fill = &fill;
    slider.handle = &handle;
    slider.onPointerDown.push_back(
        Callback(manager, &FullscreenVideoPlayerManagerScript::SliderDragged));
    slider.onPointerUp.push_back(
        Callback(manager, &FullscreenVideoPlayerManagerScript::SliderNotDragged));
    manager.slider = &slider;
}

// The play/pause button of the bar, showing the sign of what a press does.
void AddToggleButton(Element& bar, FullscreenVideoPlayerManagerScript& manager,
                     VideoPlayer& player) {
    Element& toggle = bar.AddChild("ToggleVideo");
    ui::Place(toggle, {0, 0}, {40 + kButton + 30, 90}, {kButton, kButton}, {0, 0});
    auto& toggleDisc = toggle.Add<Image>(palette::kOnStage.WithAlpha(0.14f));
    toggleDisc.cornerRadius = kButton / 2;
    for (auto [name, icon] : {std::pair{"ToggleVideoPlay", VideoIcon::Play},
                              std::pair{"ToggleVideoPause", VideoIcon::Pause}}) {
        Element& sign = toggle.AddChild(name);
        ui::Stretch(sign, 30, 30, 30, 30);
        auto& image = sign.Add<Image>(palette::kOnStage);
        image.sprite = VideoIconPicture(icon);
        image.preserveAspect = true;
        image.raycastTarget = false;
    }
    toggle.Add<PlayPauseSign>(player, *toggle.Child(0), *toggle.Child(1));
    toggle.Add<Button>().AddListener(
        Callback(manager, &FullscreenVideoPlayerManagerScript::ToggleVideo));
}

// The control bar along the bottom: the seek bar, the skips either side of play/pause, and
// the position label at the right; below them subtitles on/off and the speeds.
Element& AddControlBar(Element& videoRoot, FullscreenVideoPlayerManagerScript& manager,
                       VideoPlayer& player) {
    Element& bar = ui::Panel(videoRoot, "controls", palette::kStageBacking.WithAlpha(0.72f));
    bar.rect().anchorMin = {0, 1};
    bar.rect().anchorMax = {1, 1};
    bar.rect().pivot = {0.5f, 1};
    bar.rect().sizeDelta = {0, kBarHeight};
    AddSeekBar(bar, manager);
    SkipButton(bar, "Back10", "-10 s", {40, 90})
        .AddListener(Callback(manager, &FullscreenVideoPlayerManagerScript::Back10));
    AddToggleButton(bar, manager, player);
    SkipButton(bar, "Forward10", "+10 s", {40 + 2 * (kButton + 30), 90})
        .AddListener(Callback(manager, &FullscreenVideoPlayerManagerScript::Forward10));
    AddVideoChoices(bar, manager, {40, kChoicesTop}, {});

    Text& time = ui::Label(bar, "timeText", "", 44, palette::kOnStage);
    time.alignment = Alignment::Right;
    time.wrap = false;
    time.element().rect().anchorMin = {0, 0};
    time.element().rect().anchorMax = {1, 0};
    time.element().rect().pivot = {1, 0};
    time.element().rect().sizeDelta = {-80, kButton};
    time.element().rect().position = {-40, 90};
    manager.timeText = &time;
    return bar;
}

}  // namespace

FullscreenVideoPlayerManagerScript& AddVideoOverlay(Element& root) {
    Element& videoRoot = root.AddChild("videoRoot");
    ui::Stretch(videoRoot);
    videoRoot.Add<Image>(palette::kStageBacking);  // the backdrop; taps on it reach the relay
    // The player first, so that its step has shown this frame's picture before the controller
    // reads the position.
    auto& player = videoRoot.Add<VideoPlayer>();
    auto& manager = videoRoot.Add<FullscreenVideoPlayerManagerScript>();
    manager.videoRoot = &videoRoot;
    manager.videoPlayer = &player;

    Element& picture = AddPicture(videoRoot, manager);
    Button& close = IconButton(videoRoot, "CloseVideo", VideoIcon::Close, {1, 0}, {-100, 100}, 140);
    close.AddListener(Callback(manager, &FullscreenVideoPlayerManagerScript::CloseVideo));
    Element& bar = AddControlBar(videoRoot, manager, player);

    videoRoot.Add<OverlayFit>(bar, picture, close.element());
    // The back key closes the video as its close button does, and leaves the screen as it is.
    videoRoot.Add<ClosesOnBack>().onBack =
        Callback(manager, &FullscreenVideoPlayerManagerScript::CloseVideo);
    videoRoot.SetActive(false);
    return manager;
}

}  // namespace vireon
