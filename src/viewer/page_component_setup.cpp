/*
 * Fills one row of a guide page and carries out its button presses. A Setup form puts texts and
 * pictures into the row's widgets and stores the links and video names; the click handlers later
 * read those stored values. Pictures pass through ShowPicture, except in the form that takes just
 * a picture and a text, so that the look of the empty place is kept and DropPictures can restore
 * it. Handlers that leave the page write the target into StaticVariables, save the scroll position
 * and ask the fader for the next scene, whose code reads the target from there.
 */
#include "viewer/page_component_setup.h"

#include <cstdlib>

#include "core/app_services.h"
#include "core/fader_manager.h"
#include "core/static_string_setter_script.h"
#include "core/static_variables.h"
#include "platform/device/url_opener.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "video/fullscreen_video_player_manager_script.h"
#include "viewer/package_paths.h"
#include "viewer/page_manager.h"
#include "viewer/picture_viewer.h"
#include "viewer/video_links.h"

namespace vireon {

namespace {

std::string Caps(const std::string& text, bool allCaps) {
    return allCaps ? ToUpperText(text) : text;
}

// Every "\n" doubled, so the lines of an image's text stand apart as paragraphs.
std::string DoubleLineBreaks(const std::string& text) {
    // "a\nb" becomes "a\n\nb"; the reserve covers the input's length, and each doubled break may
    // grow the string past it.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '\n')
            out += '\n';
    }
    return out;
}

// A number in the invariant format ("." as the decimal point, "," as a thousands separator,
// optional sign and exponent); nothing when the text is not one.
std::optional<float> ParseInvariant(const std::string& text) {
    // Commas are dropped wherever they stand: "1,080.5" reads as 1080.5, and "1,5" as 15, not 1.5.
    std::string plain;
    for (char c : text) {
        if (c != ',')
            plain += c;
    }
    // Without this check an empty text would count as 0: strtof consumes nothing, so end would
    // equal both the start and the end of the string and pass the test below.
    if (plain.empty())
        return std::nullopt;
    char* end = nullptr;
    // strtof follows the C locale, which the app never changes: the point is the separator.
    float value = std::strtof(plain.c_str(), &end);
    // The whole text must be consumed, so "120px" gives nothing rather than 120.
    if (end != plain.c_str() + plain.size())
        return std::nullopt;
    return value;
}

}  // namespace

// PageManager::AddRow hands itself to the rows it builds; the lookup by element name serves a row
// that still has no manager when it starts.
void PageComponentSetup::Start() {
    if (!_pageManager) {
        auto* loop = FrameLoop::Current();
        Element* camera = loop ? loop->Find("Main Camera") : nullptr;
        _pageManager = camera ? camera->Get<PageManager>() : nullptr;
    }
}

// Any number other than 0 means the second picture. The sprite is null before the first load and
// after DropPictures, and a tap then does nothing.
void PageComponentSetup::OpenPictureClicked(std::int32_t pictureNumber) {
    Image* target = pictureNumber == 0 ? image : image2;
    if (!target || !target->sprite || !_pageManager || !_pageManager->pictureViewer)
        return;
    // The row shows its file decoded for the row; the viewer decodes the same file (the
    // picture's source) again at the screen's size, showing the row's meanwhile.
    _pageManager->pictureViewer->Open(target->sprite->source, target->sprite);
}

// A null picture leaves the target as it is; clearing is left to DropPictures.
void PageComponentSetup::ShowPicture(Image* target, Element* holder, const PicturePtr& p) {
    if (!target || !p)
        return;
    std::optional<EmptyLook>& emptyLook = target == image2 ? emptyLook2_ : emptyLook_;
    // Recorded once, before the first sprite is set, because SetTone below replaces the look that
    // must come back later.
    if (!target->sprite && !emptyLook)
        emptyLook = EmptyLook{target->role, target->color};
    target->sprite = p;
    target->SetTone(palette::kPicture);
    if (target == image2 && secondHalf)
        secondHalf->SetActive(true);
    // The picture fills the row's width with its proportions kept.
    if (holder && p->width > 0) {
        // A negative preferredHeight means no height was set. An 800 x 600 picture gives the ratio
        // 0.75. The ratio stays on the holder after the sprite is dropped, which is what keeps the
        // row's height and the scroll offsets below it steady.
        if (auto* le = holder->Get<LayoutElement>(); le && le->preferredHeight < 0)
            le->aspectRatio = static_cast<float>(p->height) / static_cast<float>(p->width);
    }
}

void PageComponentSetup::ShowEmptyLook(Image& image, const std::optional<EmptyLook>& look) {
    if (!look)
        return;
    image.role = look->role;
    image.color = look->color;
    image.FollowTheme();  // the theme may have changed while the picture was shown
}

void PageComponentSetup::DropPictures() {
    if (image && image->sprite) {
        image->sprite = nullptr;
        ShowEmptyLook(*image, emptyLook_);
    }
    if (image2 && image2->sprite) {
        image2->sprite = nullptr;
        ShowEmptyLook(*image2, emptyLook2_);
    }
}

void PageComponentSetup::BringBackPictures(PicturePtr picture1, PicturePtr pictureTwo) {
    ShowPicture(image, picture, picture1);
    if (pictureTwo)
        ShowPicture(image2, picture2, pictureTwo);
}

// Only ever turns the second half on: an empty text clears the label but does not hide a half that
// a picture already shows.
void PageComponentSetup::ShowText2(const std::string& text) {
    if (_text2)
        _text2->text = text;
    if (secondHalf && !text.empty())
        secondHalf->SetActive(true);
}

void PageComponentSetup::EnableButtons() {
    for (Button* button : buttons)
        button->interactable = true;
}

void PageComponentSetup::Setup(const std::string& text) {
    if (_text)
        _text->text = text;
}

void PageComponentSetup::Setup(const std::string& text, const std::string& link) {
    if (_text)
        _text->text = text;
    _link = link;
    EnableButtons();
}

// Used for icon rows. The sprite is set directly, so the image keeps its own tone and the holder
// gets no ratio; no empty look is recorded either.
void PageComponentSetup::Setup(PicturePtr p, const std::string& text) {
    if (image)
        image->sprite = std::move(p);
    if (_text)
        _text->text = text;
}

void PageComponentSetup::Setup(PicturePtr p, const std::string& text, const std::string& width,
                               const std::string& height) {
    // Must come before preferredHeight is set below, since ShowPicture stores the ratio only while
    // no height is set.
    ShowPicture(image, picture, p);
    if (_text)
        _text->text = DoubleLineBreaks(text);
    // The sizes are the picture's, in layout units: it keeps its proportions inside them and
    // never grows past the row's width. (The row itself spans the page's column.)
    auto* le = picture ? picture->Get<LayoutElement>() : nullptr;
    if (auto w = width.empty() ? std::nullopt : ParseInvariant(width); w) {
        if (rectTrans)
            rectTrans->rect().sizeDelta = {*w, 1080};
        // The width limit is expressed as a height cap: width 540 with an 800 x 600 picture gives
        // 540 * 600 / 800 = 405.
        if (le && p && p->width > 0)
            le->maxHeight = *w * static_cast<float>(p->height) / static_cast<float>(p->width);
    }
    if (auto h = height.empty() ? std::nullopt : ParseInvariant(height); h && le)
        le->preferredHeight = *h;
}

void PageComponentSetup::Setup(PicturePtr p, const std::string& text, const std::string& link) {
    ShowPicture(image, picture, p);
    if (_text)
        _text->text = Caps(text, allCaps);
    _link = link;
    EnableButtons();
}

void PageComponentSetup::Setup(PicturePtr picture1, PicturePtr pictureTwo, const std::string& text1,
                               const std::optional<std::string>& text2) {
    ShowPicture(image, picture, picture1);
    if (_text)
        _text->text = Caps(text1, allCaps);
    if (pictureTwo)
        ShowPicture(image2, picture2, pictureTwo);
    // Without a second text the label and the second half stay untouched, unlike the forms with
    // links, which write an empty text.
    if (text2)
        ShowText2(Caps(*text2, allCaps));
}

// PageManager also uses this form for every two-picture row that is not a video, whatever its
// setup type, so the links may be empty.
void PageComponentSetup::Setup(PicturePtr picture1, PicturePtr pictureTwo, const std::string& text1,
                               const std::optional<std::string>& text2, const std::string& link1,
                               const std::optional<std::string>& link2) {
    ShowPicture(image, picture, picture1);
    if (_text)
        _text->text = Caps(text1, allCaps);
    _link = link1;
    _link2 = link2.value_or("");
    if (pictureTwo)
        ShowPicture(image2, picture2, pictureTwo);
    ShowText2(text2 ? Caps(*text2, allCaps) : "");
    EnableButtons();
}

void PageComponentSetup::Setup(PicturePtr picture1, PicturePtr pictureTwo, const std::string& text1,
                               const std::optional<std::string>& text2, const std::string& link1,
                               const std::optional<std::string>& link2, const std::string& video,
                               const std::optional<std::string>& video2,
                               FullscreenVideoPlayerManagerScript* videoManager,
                               Element* videoPlayer) {
    ShowPicture(image, picture, picture1);
    if (_text)
        _text->text = text1;
    _link = link1;
    _link2 = link2.value_or("");
    _video = video;
    _video2 = video2.value_or("");
    _videoManager = videoManager;
    _videoPlayer = videoPlayer;
    if (pictureTwo)
        ShowPicture(image2, picture2, pictureTwo);
    ShowText2(text2.value_or(""));
    // The stem is worked out once here; PlayOffline adds the language at press time.
    if (!_video.empty())
        _sub = package_paths::SubtitleStem(_video);
    if (!_video2.empty())
        _sub2 = package_paths::SubtitleStem(_video2);
    EnableButtons();
}

void PageComponentSetup::Setup(std::int32_t height) {
    if (rectTrans)
        rectTrans->rect().sizeDelta.y = static_cast<float>(height);
}

void PageComponentSetup::SaveScrollPosition() {
    // Despite its name, GetScrollPosition stores the position, both in StaticVariables and as the
    // place to return to.
    if (_pageManager)
        _pageManager->GetScrollPosition();
}

void PageComponentSetup::FollowLink(const std::string& link) {
    using SV = StaticVariables;
    if (link.empty())
        return;
    // The page being left goes onto the history before nextPage is overwritten. Following "B" from
    // "A" leaves "A" on top and "B" as nextPage, which PageManager::Awake reads as its target.
    SV::pageHistory.push(SV::nextPage.value_or(""));
    SV::nextPage = link;
    fader = FaderManager::Find();
    // Saving after the push is fine: the page manager files the place under the depth and page
    // name it took when it started, not under the values just changed.
    SaveScrollPosition();
    if (fader)
        fader->LoadScene("PageTemplate");
    SV::guideDepth += 1;
}

void PageComponentSetup::VisNavButtonClicked() {
    using SV = StaticVariables;
    if (_link.empty())
        return;
    SV::targetVisNavPage = _link;
    // A chain of pictures entered from a page starts afresh: entries left by an earlier chain
    // that was quit part-way must not send a later back step to a picture of that chain.
    while (!SV::visnavHistory.empty())
        SV::visnavHistory.pop();
    fader = FaderManager::Find();
    SaveScrollPosition();
    if (fader)
        fader->LoadScene("VisNavPage");
}

void PageComponentSetup::VideoButtonClicked() {
    using SV = StaticVariables;
    if (_link.empty() && _video.empty())
        return;
    // Any other mode, including none set, plays from the package.
    if (SV::currentMode.value_or("") == "online") {
        Log::Info("Original link: " + _link);
        std::string address =
            EmbedAddress(_link, AppServices::VideoHost(), SV::currentLanguage.value_or(""));
        if (!address.empty())
            OpenUrlOutsideApp(address);
        return;
    }
    PlayOffline(_video, _sub);
}

void PageComponentSetup::VideoButtonClicked(std::int32_t videoNumber) {
    using SV = StaticVariables;
    const std::string& link = videoNumber == 0 ? _link : _link2;
    const std::string& video = videoNumber == 0 ? _video : _video2;
    const std::string& stem = videoNumber == 0 ? _sub : _sub2;
    if (link.empty() && video.empty())
        return;
    if (SV::currentMode.value_or("") == "online") {
        // Here the link is opened as it stands, while the handler without a number first turns it
        // into an embed address.
        if (!link.empty())
            OpenUrlOutsideApp(link);
        return;
    }
    PlayOffline(video, stem);
}

void PageComponentSetup::PlayOffline(const std::string& video, const std::string& stem) {
    using SV = StaticVariables;
    // With stem "pump_change" and language "fi" the subtitle is root +
    // "subtitles/pump_change_fi.srt". An empty stem or language gives an empty path, and the video
    // then opens without subtitles.
    const std::string root = SV::currentPath.value_or("");
    std::string subtitle =
        package_paths::SubtitlePath(root, stem, SV::currentLanguage.value_or(""));
    // Cleared when there is no file, so a video without subtitles never shows those of the
    // video played before it.
    if (subtitle.empty() || !FileSystem::Exists(subtitle))
        subtitle.clear();
    OpenVideoOverlay(_videoPlayer, _videoManager, package_paths::VideoPath(root, video), subtitle);
}

}  // namespace vireon
