/*
 * Gathers what the store knows about one button and builds the panel's column from it. FromStore
 * fills an ARButtonInfo; Setup keeps a copy, starts the picture load, clears the old rows and adds
 * new ones. The load and the rows meet in img: AddShopButtons points it at the picture row,
 * RemoveShopButtons resets it, and FetchAssets gives the loaded sprite to the image it points to
 * when the load ends.
 */
#include "cabin/extra_info_panel_setup.h"

#include "core/app_services.h"
#include "core/preference_keys.h"
#include "core/static_variables.h"

#include "platform/media/picture_loader.h"
#include "platform/runtime/log.h"
#include "platform/storage/preferences.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "video/video_player_manager_script.h"

namespace vireon {

namespace keys = cabin_keys;

namespace {

// A language's name as the server lists it ("Deutsch"); its code when it is not listed.
std::string LanguageName(const std::string& code) {
    // The list in memory is asked first; an entry with an empty long name is passed over, so the
    // stored lists can still supply one.
    if (StaticVariables::languages) {
        for (const LanguageOption& option : *StaticVariables::languages) {
            if (option.langShort == code && !option.langLong.empty())
                return option.langLong;
        }
    }
    Preferences& prefs = AppServices::Prefs();
    std::vector<std::string> codes =
        language_keys::SplitList(prefs.GetString(language_keys::kAllLanguagesShort));
    std::vector<std::string> names =
        language_keys::SplitList(prefs.GetString(language_keys::kAllLanguagesLong));
    // The two lists are paired by position, and the shorter one sets the limit: with codes de, fi
    // and the single name Deutsch, "fi" is returned as its code.
    for (std::size_t i = 0; i < codes.size() && i < names.size(); ++i) {
        if (codes[i] == code && !names[i].empty())
            return names[i];
    }
    return code;
}

}  // namespace

ARButtonInfo ARButtonInfo::FromStore(const Preferences& prefs, const std::string& id,
                                     const std::string& lang) {
    // The fallback is decided for each text alone, so a German name can stand above an English
    // description.
    auto text = [&](const std::string& key, const std::string& fallbackKey) {
        std::string value = prefs.GetString(key);
        return value.empty() ? prefs.GetString(fallbackKey) : value;
    };
    ARButtonInfo info;
    info.buttonName = text(keys::ButtonName(lang, id), keys::ButtonName("en", id));
    info.buttonDescription =
        text(keys::ButtonDescription(lang, id), keys::ButtonDescription("en", id));
    info.pathToImg = prefs.GetString(keys::ButtonImage(id));
    info.pathToVid = prefs.GetString(keys::ButtonVideo(id));
    info.language = lang;
    info.pathToSubs = prefs.GetString(keys::ButtonSubtitle(lang, id));
    info.subtitleLanguage = lang;
    // The language is recorded with the path because SubtitleNote compares it with the texts'
    // language. It ends as `lang`, as "en", or as "" when neither has subtitles.
    if (info.pathToSubs.empty()) {
        info.pathToSubs = prefs.GetString(keys::ButtonSubtitle("en", id));
        info.subtitleLanguage = info.pathToSubs.empty() ? "" : "en";
    }
    info.imgHeight = prefs.GetFloat(keys::ButtonImageHeight(id));
    info.imgWidth = prefs.GetFloat(keys::ButtonImageWidth(id));
    info.shown = text(keys::ButtonShown(lang, id), keys::ButtonShown("en", id));
    return info;
}

void ExtraInfoPanelSetup::Setup(const ARButtonInfo& info) {
    // The copy comes first, since both the load and the new rows read from `button`.
    button = info;
    if (!button.pathToImg.empty())
        StartTask(FetchAssets(DownloadableType::Image));
    RemoveShopButtons();
    AddShopButtons();
}

void ExtraInfoPanelSetup::RemoveShopButtons() {
    if (!content)
        return;
    // Going from the last child to the first keeps the remaining indexes valid if Destroy takes a
    // child out at once. The unsigned counter stops at 1, hence the i - 1.
    for (std::size_t i = content->ChildCount(); i > 0; --i)
        content->Child(i - 1)->Destroy();
    // It pointed into a row just destroyed; null keeps a load that ends later from writing there.
    img = nullptr;
}

void ExtraInfoPanelSetup::AddShopButtons() {
    if (!content)
        return;
    // The return type is spelled out so that callers get the new element itself and not a copy.
    auto make = [&](const Template& t) -> Element& {
        Element& e = Instantiate(t, *content);
        e.rect().scale = {1, 1};
        return e;
    };
    if (Text* name = make(buttonNameTemplate).Get<Text>())
        name->text = button.buttonName;
    if (button.pathToImg.empty()) {
        make(emptySpaceTemplate);
    } else {
        Element& picture = make(buttonImgTemplate);
        img = picture.Get<Image>();
        // The stored size goes to the layout element now, before the sprite is there.
        if (auto* layout = picture.Get<LayoutElement>()) {
            layout->preferredHeight = button.imgHeight;
            layout->preferredWidth = button.imgWidth;
        }
    }
    if (Text* description = make(buttonDescriptionTemplate).Get<Text>())
        description->text = button.buttonDescription;
    // Leaving here also skips the subtitle note, which belongs to a video.
    if (button.pathToVid.empty()) {
        make(emptySpaceTemplate);
        return;
    }
    Element& video = make(buttonVidTemplate);
    // The player must sit on the template's second child; moving it there leaves the panel without
    // a working video.
    Element* holder = video.Child(1);
    auto* player = holder ? holder->Get<VideoPlayerManagerScript>() : nullptr;
    if (!player) {
        Log::Error("The video template has no inline player");
        return;
    }
    player->videoToPlayUrl = button.pathToVid;
    player->subtitleForVidFile = button.pathToSubs;
    player->fullscreenVideo = fullScreenVideo;
    player->fullscreenManager = fullScreenManager;
    // Init comes after the paths and the fullscreen targets are assigned, so that they are in
    // place when it runs.
    player->Init();
    // The note is added after the video row, and only if the screen supplies a template for it.
    if (std::string note = SubtitleNote(button); !note.empty() && subtitleNoteTemplate) {
        if (Text* line = make(subtitleNoteTemplate).Get<Text>())
            line->text = note;
    }
}

// With texts in "de" and subtitles in "en" there is a note; with both in "de", no video or no
// known text language there is none.
std::string ExtraInfoPanelSetup::SubtitleNote(const ARButtonInfo& info) {
    if (info.pathToVid.empty() || info.language.empty() || info.subtitleLanguage == info.language)
        return "";
    // This must precede the last return, which would otherwise name an empty language.
    if (info.subtitleLanguage.empty())
        return "No subtitles in " + LanguageName(info.language);
    return "Subtitles in " + LanguageName(info.subtitleLanguage) + " (none in " +
           LanguageName(info.language) + ")";
}

Task<> ExtraInfoPanelSetup::FetchAssets(DownloadableType type) {
    if (type != DownloadableType::Image)
        co_return;
    Pending<Result<PicturePtr>> load = PictureLoader::Load(button.pathToImg);
    Result<PicturePtr> picture = co_await load;
    if (!picture) {
        // A failed load leaves the picture row in place without a new sprite.
        Log::Warn(picture.error());
        co_return;
    }
    // Null when the column was cleared during the wait or the picture template has no Image.
    if (img)
        img->sprite = *picture;
}

}  // namespace vireon
