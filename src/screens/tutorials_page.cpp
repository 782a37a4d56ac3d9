#include "screens/tutorials_page.h"

#include "core/app_services.h"
#include "core/fader_manager.h"
#include "core/static_string_setter_script.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "screens/ui_kit.h"
#include "video/tutorial_demo_script.h"
#include "video/tutorials_manager.h"

namespace vireon {

namespace {

constexpr float kHeaderHeight = 200;

// The clips, made from the app's own screens by resources/tutorials/make-clips, with the static
// string that names each.
struct Clip {
    const char* file;
    const char* title;
};
const Clip kClips[] = {
    {"01_find_serial.mp4", "tutorial_find_serial"},
    {"02_download_guide.mp4", "tutorial_download"},
    {"03_read_page_and_video.mp4", "tutorial_read_page"},
};

}  // namespace

std::unique_ptr<Element> BuildTutorialsPage() {
    auto root = ui::ScreenRoot();
    Element& holder = root->AddChild("TutorialsManager");
    auto& manager = holder.Add<TutorialsManager>();

    ui::HeaderParts header = ui::Header(*root, "headerText", kHeaderHeight);
    header.title.element().Add<StaticStringSetterScript>("how_to_use");
    header.back.AddListener([&manager] { manager.PreviousPageClicked(); });

    Element& column = ui::ScrollColumn(*root, "TutorialsScroll", kHeaderHeight, 0, 60, 28);

    column.rect().sizeDelta = {0, 0};  // as wide as the screen, no wider
    Text& intro = ui::Paragraph(column, "tutorialsIntro", 34, false, palette::kMuted);
    intro.element().Add<StaticStringSetterScript>("tutorials_intro");

    // The clips are phone screens, so the surface is upright: 9 by 16 inside a dark frame.
    Element& frame = ui::Panel(column, "TutorialFrame", Color::Rgb(0x0d1410), 28);
    frame.Add<LayoutElement>(-1, 1000);
    Element& surface = frame.AddChild("image");
    ui::Place(surface, {0.5f, 0.5f}, {0, 0}, {540, 960});
    auto& picture = surface.Add<RawImage>();
    picture.preserveAspect = true;
    auto& demo = surface.Add<TutorialDemoScript>();
    demo.image = &picture;
    std::string folder = AppServices::ResourceDirectory() + "/tutorials/";
    for (const Clip& clip : kClips)
        demo.videoToPlay.push_back(folder + clip.file);

    for (std::size_t i = 0; i < std::size(kClips); ++i) {
        auto index = static_cast<std::int32_t>(i);
        Button& row =
            ui::SecondaryButton(column, "Init_" + std::to_string(i), kClips[i].title).button;
        row.AddListener([&demo, index] { demo.Init(index); });
    }

    ui::NotificationBox(*root, kHeaderHeight + 30);
    manager.fader = ui::Fader(*root).Get<FaderManager>();
    return root;
}

}  // namespace vireon
