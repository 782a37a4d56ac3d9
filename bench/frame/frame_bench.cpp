// The per-frame cost of a screen of 1,000 elements, headless: once with drawing switched off
// (input, start and per-frame steps, tasks, layout and the GUI pass, as FrameLoop reports in
// lastUpdateSeconds()), the figure that must stay under a millisecond; and once with drawing,
// for information. Prints mean, median and 95th percentile over the measured frames.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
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
    loop.LoadScreen("List");
    loop.RunFrame();

    std::printf("frame_bench: %d elements, %dx%d, %d frames after %d warm-up frames\n",
                CountElements(*loop.root()), 1080, 1920, kFrames, kWarmupFrames);

    auto run = [&](bool drawing) {
        backend.SetDrawing(drawing);
        std::vector<double> update, whole;
        for (int i = 0; i < kWarmupFrames + kFrames; ++i) {
            auto begin = std::chrono::steady_clock::now();
            loop.RunFrame();
            double total =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                    .count();
            if (i >= kWarmupFrames) {
                update.push_back(loop.lastUpdateSeconds() * 1000.0);
                whole.push_back(total);
            }
        }
        return std::make_pair(Summarise(update), Summarise(whole));
    };

    auto [offUpdate, offWhole] = run(false);
    std::printf("drawing off: update mean %.3f ms, median %.3f ms, p95 %.3f ms (goal < 1 ms)%s\n",
                offUpdate.mean, offUpdate.median, offUpdate.p95,
                offUpdate.mean < 1.0 ? "" : "  ** over the goal **");
    std::printf("drawing off: whole frame mean %.3f ms\n", offWhole.mean);
    auto [onUpdate, onWhole] = run(true);
    std::printf(
        "drawing on (software renderer, 1080x1920): update mean %.3f ms; whole frame "
        "mean %.3f ms, median %.3f ms, p95 %.3f ms\n",
        onUpdate.mean, onWhole.mean, onWhole.median, onWhole.p95);
    std::printf("text lines rendered: %llu, picture uploads: %llu\n",
                static_cast<unsigned long long>(backend.renderer().textTextures().renders()),
                static_cast<unsigned long long>(backend.renderer().pictureTextures().uploads()));
    return 0;
}
