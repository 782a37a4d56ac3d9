#include "viewer/visnav_manager.h"

#include <algorithm>
#include <cstdlib>

#include "core/back_actions.h"
#include "core/fader_manager.h"
#include "core/static_variables.h"
#include "platform/runtime/log.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "viewer/package_paths.h"
#include "viewer/package_pictures.h"
#include "viewer/visnav_button_setup.h"

namespace vireon {

std::optional<float> VisNavManager::ReadPosition(std::string_view text) {
    auto lastPoint = text.rfind('.');
    auto lastComma = text.rfind(',');
    char decimal = 0;
    if (lastPoint != std::string_view::npos && lastComma != std::string_view::npos) {
        decimal = lastPoint > lastComma ? '.' : ',';
    } else if (lastPoint != std::string_view::npos) {
        decimal = std::count(text.begin(), text.end(), '.') == 1 ? '.' : 0;
    } else if (lastComma != std::string_view::npos) {
        decimal = std::count(text.begin(), text.end(), ',') == 1 ? ',' : 0;
    }
    std::string plain;
    for (char c : text) {
        if (c == decimal) {
            plain += '.';
        } else if (c == '.' || c == ',') {
            continue;  // a thousands separator
        } else {
            plain += c;
        }
    }
    // Digits, a sign, the point and an exponent only: no blanks, no "inf", no hexadecimal.
    if (plain.empty() || plain.find_first_not_of("0123456789+-.eE") != std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    // The app never changes the C locale, so strtof reads "." as the decimal point.
    float value = std::strtof(plain.c_str(), &end);
    if (end != plain.c_str() + plain.size())
        return std::nullopt;
    return value;
}

void VisNavManager::Awake() {
    using SV = StaticVariables;
    coordinateFactor = kCoordinateFactor;
    if (auto* loop = FrameLoop::Current())
        SV::notificationBox = loop->Find("NotificationBox");
    const std::string target = SV::targetVisNavPage.value_or("");
    Log::Info("Target visnav: " + target);
    auto file = package_paths::VisNavFile(SV::currentPath.value_or(""),
                                          SV::currentLanguage.value_or(""), target);
    if (!file) {
        Log::Error("Visual navigation page refused: \"" + target + "\" is not a plain name");
        return;
    }
    auto text = PackageRecords::LoadText(*file);
    if (!text) {
        Log::Error("Visual navigation page unreadable: " + text.error());
        return;
    }
    auto record = PackageRecords::ReadVisNav(*text);
    if (!record) {
        Log::Error("Visual navigation page unreadable: " + *file + ": " + record.error());
        return;
    }
    visNav = std::move(*record);
    StartTask(SetBackground());
}

Task<> VisNavManager::SetBackground() {
    const std::string root = StaticVariables::currentPath.value_or("");
    std::string url = package_paths::PictureUrl(root, visNav->background);
    Pending<Result<PicturePtr>> load = LoadPackagePicture(url, ScreenBox());
    Result<PicturePtr> loaded = co_await load;
    if (!loaded) {
        Log::Error("Error: " + loaded.error());
        co_return;
    }
    if (background) {
        background->sprite = *loaded;
        background->color = Color::Rgb(0xffffff);
        FitPicture();
    }
}

void VisNavManager::Start() {
    PlaceHotspots();
    FitPicture();
}

void VisNavManager::PlaceHotspots() {
    if (!visNav || !background || !buttonTemplate)
        return;
    for (const VisNavButton& button : visNav->buttons) {
        auto x = ReadPosition(button.posx);
        auto y = ReadPosition(button.posy);
        if (!x || !y) {
            Log::Warn("Hotspot \"" + button.name + "\" skipped: its position (" + button.posx +
                      ", " + button.posy + ") is not a number");
            continue;
        }
        Element& hotspot = Instantiate(buttonTemplate, background->element());
        auto& rt = hotspot.rect();
        rt.anchorMin = rt.anchorMax = {0.5f, 0.5f};
        // The package's y grows upwards, the layout's downwards.
        rt.position = {*x * coordinateFactor, -*y * coordinateFactor};
        rt.scale = {1, 1};
        if (auto* setup = hotspot.Get<VisNavButtonSetup>())
            setup->Setup(button, videoManager, videoPlayer);
    }
}

// The picture element is kPictureWidth units wide in its own coordinates and scaled as a whole
// to the largest size that fits the picture area, so the hotspots scale with it.
void VisNavManager::FitPicture() {
    if (!background)
        return;
    Element& picture = background->element();
    float aspect = 0.625f;  // until the picture is there: the proportions of the sample pictures
    if (background->sprite && background->sprite->width > 0)
        aspect = static_cast<float>(background->sprite->height) /
                 static_cast<float>(background->sprite->width);
    picture.rect().anchorMin = picture.rect().anchorMax = {0.5f, 0.5f};
    picture.rect().pivot = {0.5f, 0.5f};
    picture.rect().sizeDelta = {kPictureWidth, kPictureWidth * aspect};
    if (!pictureArea)
        return;
    Vec2 area = pictureArea->Size();
    if (area.x <= 0 || area.y <= 0)
        return;
    float scale = std::min(area.x / kPictureWidth, area.y / (kPictureWidth * aspect));
    picture.rect().scale = {scale, scale};
}

void VisNavManager::Update() {
    auto* loop = FrameLoop::Current();
    if (loop && loop->input().BackPressed())
        PreviousVisNavPage();
    FitPicture();
}

void VisNavManager::PreviousVisNavPage() {
    if (fader)
        RunBackAction(BackScreen::VisNavPage, *fader);
}

void VisNavManager::QuitVisNav() {
    if (fader)
        fader->LoadScene("PageTemplate");
}

void VisNavManager::CloseVideoPlayer() {
    if (videoPlayer)
        videoPlayer->SetActive(false);
}

}  // namespace vireon
