#include "screens/scan_serial.h"

#include "acquisition/guide_installer.h"
#include "acquisition/guide_size_request.h"
#include "cabin/cabin_store.h"
#include "core/app_services.h"
#include "core/fader_manager.h"
#include "platform/storage/file_system.h"
#include "platform/storage/preferences.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "scan/scan_serial_manager.h"
#include "screens/ui_kit.h"

namespace vireon {

namespace {

constexpr float kHeaderHeight = 200;
// The frame the plate is held in: a type plate's proportions.
constexpr float kFrameWidth = 880;
constexpr float kFrameHeight = 520;
// On a screen wider than tall the serial read shows in a card at the right, this wide, and the
// frame stays in the part to its left; on a phone held upright it shows at the foot, under the
// frame.
constexpr float kSideCardWidth = 860;

struct Arrangement {
    bool wide = false;
    Vec2 frameAnchor{0.5f, 0.4f};
    Vec2 frameOffset{0, 0};
};

Arrangement ArrangementFor(Vec2 canvas) {
    Arrangement a;
    a.wide = canvas.x > canvas.y;
    if (a.wide) {
        a.frameAnchor = {0.5f, 0.5f};
        a.frameOffset = {-(kSideCardWidth + 40) / 2, 0};
    }
    return a;
}

// The server knows a serial when it gives the size of its guide.
Task<ServerVerdict> AskGuideServer(std::string serial) {
    double megabytes = ParseGuideSize(co_await RequestGuideSize(serial, "online"));
    co_return megabytes >= 0 ? ServerVerdict::Known
    : megabytes == -1        ? ServerVerdict::Unreachable
                             : ServerVerdict::Unknown;
}

// A guide of the serial on the device (either area), or its cabin data.
bool StoredOnDevice(const std::string& serial) {
    if (!FileSystem::IsSafePathSegment(serial))
        return false;
    std::string root = AppServices::DataDirectory() + "/";
    for (const char* mode : {"offline", "online"}) {
        if (FileSystem::IsDirectory(GuideDirectory(root, mode, serial)))
            return true;
    }
    return AppServices::HasPrefs() &&
           !AppServices::Prefs().GetString(cabin_keys::SerialLayouts(serial)).empty();
}

// The frame's four corners, drawn as brackets, over a faint outline.
void BuildFrame(Element& area, ScanSerialManager& manager, const Arrangement& at) {
    Element& frame = area.AddChild("scanFrame");
    ui::Place(frame, at.frameAnchor, at.frameOffset, {kFrameWidth, kFrameHeight});
    auto& outline = frame.Add<Image>(palette::kOnStage.WithAlpha(0.35f));
    outline.borderWidth = 3;
    outline.cornerRadius = 24;
    outline.raycastTarget = false;
    constexpr float kArm = 110, kThick = 12;
    const Vec2 corners[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        Vec2 c = corners[i];
        for (bool across : {true, false}) {
            Element& arm = ui::Panel(frame, "FrameCorner", palette::kAccent, kThick / 2);
            Vec2 size = across ? Vec2{kArm, kThick} : Vec2{kThick, kArm};
            ui::Place(arm, c, {0, 0}, size, c);
            arm.Get<Image>()->raycastTarget = false;
        }
    }
    manager.scanFrame = &frame;

    // The guidance above the frame, the serial being read under it.
    Element& pill = ui::Panel(area, "guidancePanel", palette::kStageBacking.WithAlpha(0.55f), 40);
    ui::Place(pill, at.frameAnchor, at.frameOffset + Vec2{0, -kFrameHeight / 2 - 80},
              {kFrameWidth, 96});
    pill.Get<Image>()->raycastTarget = false;
    manager.guidancePanel = &pill;
    Text& guidance = ui::Label(pill, "guidanceText", "", 40, palette::kOnStage);
    guidance.alignment = Alignment::Center;
    guidance.bestFit = true;
    guidance.minFontSize = 24;
    ui::Stretch(guidance.element(), 24, 0, 24, 0);
    manager.guidanceText = &guidance;
    Text& candidate = ui::Label(area, "candidateText", "", 40, palette::kOnStage.WithAlpha(0.9f));
    candidate.alignment = Alignment::Center;
    candidate.bestFit = true;
    candidate.minFontSize = 24;
    ui::Place(candidate.element(), at.frameAnchor, at.frameOffset + Vec2{0, kFrameHeight / 2 + 70},
              {kFrameWidth, 80});
    manager.candidateText = &candidate;
}

// The serial read, with its two buttons, at the foot of the screen.
void BuildResult(Element& root, ScanSerialManager& manager, const Arrangement& at) {
    Element& sheet = ui::Panel(root, "resultPanel", palette::kSurface, 36);
    if (at.wide) {
        ui::Place(sheet, {1, 0.5f}, {-40, kHeaderHeight / 2}, {kSideCardWidth, 0}, {1, 0.5f});
    } else {
        // Its lower corners below the screen's edge: a sheet that rises from the foot.
        ui::Place(sheet, {0.5f, 1}, {0, 36}, {ui::kColumnWidth, 0}, {0.5f, 1});
    }
    auto& column = sheet.Add<VerticalLayoutGroup>();
    column.padding = {70, 70, 50, at.wide ? 60.f : 86.f};
    column.spacing = 18;
    column.fitContent = true;
    manager.serialCaption = &ui::Paragraph(sheet, "serialCaption", 34, true, palette::kMuted);
    Text& serial = ui::Label(sheet, "serialText", "", 104, palette::kText);
    serial.bold = true;
    serial.bestFit = true;
    serial.minFontSize = 48;
    serial.wrap = false;
    serial.element().Add<LayoutElement>(-1, 140);
    manager.serialText = &serial;
    manager.sourceText = &ui::Paragraph(sheet, "sourceText", 32, false, palette::kMuted);
    auto use = ui::PrimaryButton(sheet, "UseSerialButtonClicked", "", "useSerialButtonText", false);
    use.button.AddListener([&manager] { manager.UseSerialButtonClicked(); });
    manager.useSerialButtonText = &use.label;
    auto again = ui::SecondaryButton(sheet, "ScanAgainButtonClicked", "", "scanAgainButtonText");
    again.button.AddListener([&manager] { manager.ScanAgainButtonClicked(); });
    manager.scanAgainButtonText = &again.label;
    sheet.SetActive(false);
    manager.resultPanel = &sheet;
}

// Without a camera and without a photo: what to do instead.
void BuildNoCamera(Element& area, ScanSerialManager& manager) {
    ui::DialogParts card = ui::DialogCard(area, "noCameraPanel", 900, 56, 36);
    manager.noCameraText = &ui::Paragraph(card.content, "noCameraText", 40);
    auto back = ui::SecondaryButton(card.content, "BackButtonClicked", "", "backButtonText");
    back.button.AddListener([&manager] { manager.BackButtonClicked(); });
    manager.backButtonText = &back.label;
    card.card.SetActive(false);
    manager.noCameraPanel = &card.card;
}

}  // namespace

Button& ScanSerialButton(Element& parent, float size) {
    Element& e = parent.AddChild("ScanSerialButtonClicked");
    e.rect().sizeDelta = {size, size};
    e.Add<LayoutElement>(size, size);
    e.Add<Image>(palette::kPrimary).cornerRadius = 24;
    // The sign: a viewfinder's four corners round a few bars of a code.
    Element& sign = e.AddChild("ScanSign");
    ui::Place(sign, {0.5f, 0.5f}, {0, 0}, {size * 0.56f, size * 0.46f});
    const Vec2 corners[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    float arm = size * 0.16f, thick = size * 0.055f;
    for (Vec2 c : corners) {
        for (bool across : {true, false}) {
            Element& part = ui::Panel(sign, "ScanSignCorner", palette::kOnPrimary, thick / 2);
            ui::Place(part, c, {0, 0}, across ? Vec2{arm, thick} : Vec2{thick, arm}, c);
            part.Get<Image>()->raycastTarget = false;
        }
    }
    const float bars[] = {0.3f, 0.42f, 0.5f, 0.62f, 0.7f};
    for (float x : bars) {
        Element& bar = ui::Panel(sign, "ScanSignBar", palette::kOnPrimary);
        ui::Place(bar, {x, 0.5f}, {0, 0}, {x == 0.5f ? thick * 1.6f : thick * 0.8f, size * 0.22f});
        bar.Get<Image>()->raycastTarget = false;
    }
    return e.Add<Button>();
}

std::unique_ptr<Element> BuildScanSerial() {
    auto root = ui::ScreenRoot();
    root->Get<Image>()->SetTone(palette::kStage);
    Element& holder = root->AddChild("ScanSerialManager");
    auto& manager = holder.Add<ScanSerialManager>();
    manager.askServer = AskGuideServer;
    manager.storedOnDevice = StoredOnDevice;

    auto* loop = FrameLoop::Current();
    Arrangement at = ArrangementFor(loop ? loop->CanvasSize() : Vec2{1080, 1920});
    Element& area = root->AddChild("CameraArea");
    ui::Stretch(area, 0, kHeaderHeight, 0, 0);
    area.Add<Mask>();
    manager.cameraArea = &area;
    // The picture covers the area, as a camera's viewfinder does (the controller sizes it).
    Element& picture = area.AddChild("cameraView");
    ui::Place(picture, {0.5f, 0.5f}, {0, 0}, {1080, 1920});
    auto& view = picture.Add<RawImage>();
    view.raycastTarget = false;
    manager.cameraView = &view;
    BuildFrame(area, manager, at);
    BuildNoCamera(area, manager);
    BuildResult(*root, manager, at);

    ui::HeaderParts header = ui::Header(*root, "headerTitle", kHeaderHeight);
    header.back.AddListener([&manager] { manager.PreviousPageClicked(); });
    manager.headerTitle = &header.title;
    ui::NotificationBox(*root, kHeaderHeight + 30);
    manager.fader = ui::Fader(*root).Get<FaderManager>();
    return root;
}

}  // namespace vireon
