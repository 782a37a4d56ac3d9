// The per-frame cost of the frame loop, headless with the software renderer:
// - a list of 1,000 elements left alone (idle: the screen does not change, so no frame draws),
//   the whole frame, which must stay under a millisecond; with drawing switched off, the steps
//   1 to 7 alone (lastUpdateSeconds());
// - the same list redrawn in every frame (MarkChanged), for information;
// - a start page: a 1600x1000 picture shown 1080 wide above a few labels, redrawn in every
//   frame (the frames of an animation on it) and idle.
// Prints mean, median and 95th percentile over the measured frames.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <tuple>
#include <vector>

#include "platform/backends/common/tree_renderer.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"

namespace {

using namespace vireon;

constexpr int kRows = 250;  // four elements each
constexpr int kWarmupFrames = 60;
constexpr int kFrames = 600;

// A list like a guide's table of contents: rows with a background, an icon, a label and a
// small badge, in a vertical layout group inside a masked viewport.
std::unique_ptr<Element> BuildScreen() {
    auto root = std::make_unique<Element>("Canvas");
    root->Add<Image>(Color::Rgb(0xf2f4f5));
    Element& list = root->AddChild("List");
    list.rect().anchorMin = {0, 0};
    list.rect().anchorMax = {1, 1};
    list.rect().sizeDelta = {0, 0};
    list.Add<Mask>();
    auto& group = list.Add<VerticalLayoutGroup>();
    group.spacing = 8;
    group.padding = {24, 24, 24, 24};
    for (int i = 0; i < kRows; ++i) {
        Element& row = list.AddChild("Row#" + std::to_string(i));
        row.Add<LayoutElement>(-1, 96);
        row.Add<Image>(Color::Rgb(0xffffff)).cornerRadius = 12;
        row.Add<Button>();
        Element& icon = row.AddChild("Icon");
        icon.rect().anchorMin = icon.rect().anchorMax = {0, 0.5f};
        icon.rect().position = {56, 0};
        icon.rect().sizeDelta = {64, 64};
        icon.Add<Image>(Color::Rgb(0x2e5d3a));
        Element& label = row.AddChild("Label");
        label.rect().anchorMin = {0, 0};
        label.rect().anchorMax = {1, 1};
        label.rect().position = {60, 0};
        label.rect().sizeDelta = {-240, 0};
        auto& text = label.Add<Text>("Ohje " + std::to_string(i) + ": hydrauliikka ja öljyt ⓘ", 36);
        text.alignment = Alignment::Left;
        Element& badge = row.AddChild("Badge");
        badge.rect().anchorMin = badge.rect().anchorMax = {1, 0.5f};
        badge.rect().position = {-60, 0};
        badge.rect().sizeDelta = {48, 48};
        badge.Add<Image>(Color::Rgb(0xd03030)).cornerRadius = 24;
    }
    return root;
}

// A start page: the machine's picture, 1600x1000, fitted into the top of the screen, the title
// and four section buttons.
std::unique_ptr<Element> BuildStartPage() {
    auto root = std::make_unique<Element>("Canvas");
    root->Add<Image>(Color::Rgb(0xffffff));
    auto picture = std::make_shared<Picture>();
    picture->width = 1600;
    picture->height = 1000;
    picture->rgba.resize(std::size_t{1600} * 1000 * 4);
    for (std::size_t i = 0; i < picture->rgba.size(); i += 4) {
        std::size_t pixel = i / 4;
        picture->rgba[i] = static_cast<std::uint8_t>(pixel % 1600 / 7);
        picture->rgba[i + 1] = static_cast<std::uint8_t>(pixel / 1600 / 4);
        picture->rgba[i + 2] = 0x60;
        picture->rgba[i + 3] = 0xff;
    }
    Element& machine = root->AddChild("machineImage");
    machine.rect().anchorMin = {0, 1};
    machine.rect().anchorMax = {1, 1};
    machine.rect().pivot = {0.5f, 1};
    machine.rect().sizeDelta = {0, 700};
    auto& image = machine.Add<Image>();
    image.sprite = picture;
    image.preserveAspect = true;
    for (int i = 0; i < 4; ++i) {
        Element& button = root->AddChild("Section#" + std::to_string(i));
        button.rect().anchorMin = button.rect().anchorMax = {0.5f, 0.5f};
        button.rect().position = {0, -100.f - 180.f * i};
        button.rect().sizeDelta = {900, 150};
        button.Add<Image>(Color::Rgb(0x2e5d3a)).cornerRadius = 20;
        button.Add<Button>();
        Element& label = button.AddChild("Label");
        label.rect().anchorMin = {0, 0};
        label.rect().anchorMax = {1, 1};
        label.rect().sizeDelta = {0, 0};
        label.Add<Text>("Osio " + std::to_string(i + 1), 44, Color::Rgb(0xffffff)).alignment =
            Alignment::Center;
    }
    return root;
}

struct Figures {
    double mean = 0, median = 0, p95 = 0;
};

Figures Summarise(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    Figures f;
    f.mean = std::accumulate(ms.begin(), ms.end(), 0.0) / ms.size();
    f.median = ms[ms.size() / 2];
    f.p95 = ms[ms.size() * 95 / 100];
    return f;
}

int CountElements(const Element& e) {
    int n = 1;
    for (auto& child : e.children())
        n += CountElements(*child);
    return n;
}

}  // namespace

int main() {
    auto made = HeadlessBackend::Create({1080, 1920});
    if (!made.ok()) {
        std::fprintf(stderr, "%s\n", made.error().c_str());
        return 1;
    }
    HeadlessBackend& backend = **made;
    FrameLoop loop(backend);
    loop.RegisterScreen("List", BuildScreen);
    loop.RegisterScreen("StartPage", BuildStartPage);
    loop.LoadScreen("List");
    loop.RunFrame();

    std::printf("frame_bench: %d elements, %dx%d, %d frames after %d warm-up frames\n",
                CountElements(*loop.root()), 1080, 1920, kFrames, kWarmupFrames);

    // Runs frames; `change` makes every frame draw. Returns the steps 1-7 and the whole frames.
    auto run = [&](bool drawing, bool change) {
        backend.SetDrawing(drawing);
        std::vector<double> update, whole;
        std::uint64_t drawnBefore = loop.framesDrawn();
        for (int i = 0; i < kWarmupFrames + kFrames; ++i) {
            if (i == kWarmupFrames)
                drawnBefore = loop.framesDrawn();
            auto begin = std::chrono::steady_clock::now();
            if (change)
                loop.MarkChanged();
            loop.RunFrame();
            double total =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                    .count();
            if (i >= kWarmupFrames) {
                update.push_back(loop.lastUpdateSeconds() * 1000.0);
                whole.push_back(total);
            }
        }
        std::uint64_t drawn = loop.framesDrawn() - drawnBefore;
        return std::make_tuple(Summarise(update), Summarise(whole), drawn);
    };
    auto print = [](const char* what, const Figures& f, std::uint64_t drawn) {
        std::printf("  %-44s mean %7.3f ms  median %7.3f ms  p95 %7.3f ms  (%llu of %d drawn)\n",
                    what, f.mean, f.median, f.p95, static_cast<unsigned long long>(drawn), kFrames);
    };

    auto [offUpdate, offWhole, offDrawn] = run(false, false);
    std::printf("List of 1,000 elements:\n");
    print("steps 1-7, drawing switched off", offUpdate, offDrawn);
    auto [idleUpdate, idleWhole, idleDrawn] = run(true, false);
    print("idle, whole frame", idleWhole, idleDrawn);
    auto [busyUpdate, busyWhole, busyDrawn] = run(true, true);
    print("redrawn every frame, whole frame", busyWhole, busyDrawn);

    loop.LoadScreen("StartPage");
    loop.RunFrame();
    std::printf("Start page (1600x1000 picture shown 1080 wide):\n");
    auto [startBusyUpdate, startBusy, startBusyDrawn] = run(true, true);
    print("redrawn every frame, whole frame", startBusy, startBusyDrawn);
    auto [startIdleUpdate, startIdle, startIdleDrawn] = run(true, false);
    print("idle, whole frame", startIdle, startIdleDrawn);
    std::printf(
        "text lines rendered: %llu, picture uploads: %llu, smaller copies: %llu\n",
        static_cast<unsigned long long>(backend.renderer().textTextures().renders()),
        static_cast<unsigned long long>(backend.renderer().pictureTextures().uploads()),
        static_cast<unsigned long long>(backend.renderer().pictureTextures().scaledCopies()));
    double worstIdle = std::max(idleWhole.mean, startIdle.mean);
    std::printf("goal: idle frames under 1 ms of work (worst idle mean %.3f ms): %s\n", worstIdle,
                worstIdle < 1.0 ? "met" : "NOT met");
    return 0;
}
