/*
 * Builds two waiting indicators, a row of pulsing dots and a download bar, both created hidden.
 * The dots are animated by a component on their own row, and the bar is handed back as pointers
 * for the download code to drive.
 */
#include "screens/spinner.h"

#include <cmath>

#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "screens/ui_kit.h"

namespace vireon {

void Spinner::Update() {
    auto* loop = FrameLoop::Current();
    // Without a running loop a step of one sixtieth of a second is assumed.
    time_ += loop ? loop->clock().DeltaTime() : 1.0 / 60;
    double phase = std::fmod(time_ / period, 1.0);
    for (std::size_t i = 0; i < dots.size(); ++i) {
        double offset = static_cast<double>(i) / static_cast<double>(dots.size());
        // Time since the wave passed this dot, as a share of the period. Adding 1 keeps fmod's
        // operand positive. With three dots at phase 0.5, d is 0.5, 0.17 and 0.83, giving alphas
        // of about 0.31, 0.58 and 0.26.
        double d = std::fmod(phase - offset + 1.0, 1.0);
        dots[i]->color.a = static_cast<float>(0.25 + 0.75 * std::exp(-d * 5.0));
    }
}

Element& SpinnerRow(Element& column, const std::string& name) {
    Element& loading = column.AddChild(name);
    loading.Add<LayoutElement>(-1, 90);
    auto& row = loading.Add<HorizontalLayoutGroup>();
    row.spacing = 28;
    row.childAlignment = Alignment::Center;
    row.controlChildHeight = false;
    auto& spinner = loading.Add<Spinner>();
    for (int i = 0; i < 3; ++i) {
        Element& dot = ui::Panel(loading, "Dot#" + std::to_string(i), palette::kPrimary, 18);
        dot.rect().sizeDelta = {36, 36};
        spinner.dots.push_back(dot.Get<Image>());
    }
    loading.SetActive(false);
    return loading;
}

DownloadProgressView DownloadProgressRow(Element& column, const std::string& name) {
    Element& progress = column.AddChild(name);
    auto& progressColumn = progress.Add<VerticalLayoutGroup>();
    progressColumn.spacing = 14;
    Element& bar = ui::Panel(progress, name + "Bar", palette::kBorder, 12);
    bar.Add<LayoutElement>(-1, 24);
    Element& fill = ui::Panel(bar, "Fill", palette::kPrimary, 12);
    auto& slider = bar.Add<Slider>();
    // The slider only displays progress and takes no input.
    slider.interactable = false;
    slider.fill = &fill;
    Text& amount = ui::Label(progress, name + "Text", "", 34, palette::kMuted);
    amount.alignment = Alignment::Center;
    progress.SetActive(false);
    DownloadProgressView view;
    view.panel = &progress;
    view.bar = &slider;
    view.label = &amount;
    return view;
}

}  // namespace vireon
