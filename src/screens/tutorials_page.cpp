#include "screens/tutorials_page.h"

#include <algorithm>

#include "core/app_services.h"
#include "core/fader_manager.h"
#include "core/static_string_setter_script.h"
#include "core/static_variables.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "screens/ui_kit.h"
#include "video/tutorial_demo_script.h"
#include "video/tutorials_manager.h"

namespace vireon {

namespace {

constexpr float kHeaderHeight = 200;

// The clips, made from the app's own screens by resources/tutorials/make-clips in each of the
// interface's languages (NAME.fi.mp4, NAME.sv.mp4, NAME.en.mp4), with the static string that
// names each.
struct Clip {
    const char* name;
    const char* title;
};
const Clip kClips[] = {
    {"01_find_serial", "tutorial_find_serial"},
    {"02_download_guide", "tutorial_download"},
    {"03_read_page_and_video", "tutorial_read_page"},
    {"04_cabin_view", "tutorial_cabin"},
};

}  // namespace

std::string TutorialClipFile(const std::string& name, const std::string& language) {
    // The clips show the interface in the language it is shown in; another code shows
    // English, as the static strings do.
    const char* code = language == "fi" || language == "sv" ? language.c_str() : "en";
    return name + "." + code + ".mp4";
}

namespace {}  // namespace

std::unique_ptr<Element> BuildTutorialsPage() {
    auto root = ui::ScreenRoot();
    Element& holder = root->AddChild("TutorialsManager");
    auto& manager = holder.Add<TutorialsManager>();

    ui::HeaderParts header = ui::Header(*root, "headerText", kHeaderHeight);
    header.title.element().Add<StaticStringSetterScript>("how_to_use");
    header.back.AddListener(Callback(manager, &TutorialsManager::PreviousPageClicked));

    Element& column = ui::ScrollColumn(*root, "TutorialsScroll", kHeaderHeight, 0, 60, 28);

    column.rect().sizeDelta = {0, 0};  // as wide as the screen, no wider
    Text& intro = ui::Paragraph(column, "tutorialsIntro", 34, false, palette::kMuted);
    intro.element().Add<StaticStringSetterScript>("tutorials_intro");

    // The clips are phone screens, so the surface is upright: 9 by 16 inside a dark frame. On a
    // tall screen the rows follow the clip; on a wide one (a desktop window) they stand beside
    // it, and the clip is as tall as the screen leaves room for, so it is seen whole.
    Vec2 canvas{1080, 1920};
    if (FrameLoop* loop = FrameLoop::Current())
        canvas = loop->CanvasSize();
    bool wide = canvas.x > canvas.y;
    float frameHeight = wide ? std::clamp(canvas.y - kHeaderHeight - 190, 300.f, 1000.f) : 1000.f;
    float surfaceHeight = frameHeight - 40;
    Element* frameParent = &column;
    Element* rowsParent = &column;
    if (wide) {
        Element& side = column.AddChild("TutorialsSideBySide");
        side.Add<LayoutElement>(-1, frameHeight);
        auto& line = side.Add<HorizontalLayoutGroup>();
        line.spacing = 40;
        frameParent = &side;
        Element& rows = side.AddChild("TutorialClips");
        rows.Add<LayoutElement>().flexibleWidth = 1;
        auto& list = rows.Add<VerticalLayoutGroup>();
        list.spacing = 24;
        rowsParent = &rows;
    }
    Element& frame = ui::Panel(*frameParent, "TutorialFrame", palette::kStage, 28);
    frame.Add<LayoutElement>(wide ? surfaceHeight * 9 / 16 + 40 : -1, frameHeight);
    if (wide)
        frame.SetSiblingIndex(0);
    Element& surface = frame.AddChild("image");
    ui::Place(surface, {0.5f, 0.5f}, {0, 0}, {surfaceHeight * 9 / 16, surfaceHeight});
    auto& picture = surface.Add<RawImage>();
    picture.preserveAspect = true;
    auto& demo = surface.Add<TutorialDemoScript>();
    demo.image = &picture;
    std::string folder = AppServices::ResourceDirectory() + "/tutorials/";
    std::string language = StaticVariables::currentLanguage.value_or("fi");
    for (const Clip& clip : kClips)
        demo.videoToPlay.push_back(folder + TutorialClipFile(clip.name, language));

    for (std::size_t i = 0; i < std::size(kClips); ++i) {
        auto index = static_cast<std::int32_t>(i);
        Button& row =
            ui::SecondaryButton(*rowsParent, "Init_" + std::to_string(i), kClips[i].title).button;
        row.AddListener(
            Callback(demo, [index](TutorialDemoScript& target) { target.Init(index); }));
    }

    ui::NotificationBox(*root, kHeaderHeight + 30);
    manager.fader = ui::Fader(*root).Get<FaderManager>();
    return root;
}

}  // namespace vireon
