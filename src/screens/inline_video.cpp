/*
 * Builds the element tree of a video row and wires it to the player script on its "inlineVideo"
 * child. The builder passes the script pointers to the picture surface, the play sign and the
 * subtitle text, so the script works on elements of its own tree. It sets no video here: the
 * caller fills in the paths and the fullscreen target on the instance, then calls Init. Children
 * are added back to front, which puts the controls over the picture.
 */
#include "screens/inline_video.h"

#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/template.h"
#include "platform/ui/widgets.h"
#include "screens/caption_box.h"
#include "screens/ui_kit.h"
#include "screens/video_choices.h"
#include "screens/video_icons.h"
#include "video/video_player_manager_script.h"

namespace vireon {

namespace {
constexpr float kHeight = 620;
}  // namespace

Template InlineVideoTemplate() {
    return Template("InlineVideo", [](Element& rootElement) {
        Element* root = &rootElement;
        root->rect().sizeDelta = {960, kHeight};
        root->Add<LayoutElement>(-1, kHeight);

        Element& frame = ui::Panel(*root, "videoFrame", palette::kStageBacking, 24);
        ui::Stretch(frame);
        frame.Get<Image>()->raycastTarget = false;

        // Callers fetch this element as Child(1), so the frame must stay the only child added to
        // the root before it.
        Element& player = root->AddChild("inlineVideo");
        ui::Stretch(player, 12, 12, 12, 12);
        auto& manager = player.Add<VideoPlayerManagerScript>();

        Element& picture = player.AddChild("image");
        ui::Stretch(picture);
        auto& surface = picture.Add<RawImage>();
        surface.preserveAspect = true;
        manager.image = &surface;

        Element& play = picture.AddChild("playButton");
        ui::Place(play, {0.5f, 0.5f}, {0, 0}, {200, 200});
        auto& sign = play.Add<Image>(palette::kOnStage);
        sign.sprite = VideoIconPicture(VideoIcon::BigPlay);
        sign.preserveAspect = true;
        manager.playButton = &play;

        Element& backing = picture.AddChild("subtitlesBacking");
        // Anchor and pivot both lie on the bottom edge, so the backing ends 20 units above the
        // picture's bottom and a taller caption grows upwards.
        backing.rect().anchorMin = backing.rect().anchorMax = {0.5f, 1};
        backing.rect().pivot = {0.5f, 1};
        backing.rect().position = {0, -20};
        auto& dark = backing.Add<Image>(palette::kStageBacking.WithAlpha(0.68f));
        dark.cornerRadius = 12;
        dark.raycastTarget = false;
        Text& line = ui::Label(backing, "subtitles", "", 32, palette::kOnStage);
        line.alignment = Alignment::Center;
        line.bold = true;
        ui::Stretch(line.element(), 20, 10, 20, 10);
        // The 20 and 10 repeat the label's insets above; change them together.
        backing.Add<CaptionBox>(line, 900.f, Vec2{20, 10});
        manager.subtitles = &line;

        AddVideoChoices(player, manager, {20, 20},
                        {100, 76, 10, 30, palette::kStageBacking.WithAlpha(0.6f)});

        Element& full = player.AddChild("PlayFullScreen");
        ui::Place(full, {1, 0}, {-70, 70}, {110, 110});
        auto& disc = full.Add<Image>(palette::kStageBacking.WithAlpha(0.5f));
        disc.cornerRadius = 55;
        Element& fullSign = full.AddChild("PlayFullScreenIcon");
        ui::Stretch(fullSign, 14, 14, 14, 14);
        auto& fullImage = fullSign.Add<Image>(palette::kOnStage);
        fullImage.sprite = VideoIconPicture(VideoIcon::Fullscreen);
        // The sign lies over the disc, so it lets taps through to the disc, whose element carries
        // the button.
        fullImage.raycastTarget = false;
        full.Add<Button>().AddListener(
            Callback(manager, &VideoPlayerManagerScript::PlayFullScreen));
    });
}

}  // namespace vireon
