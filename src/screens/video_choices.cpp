/*
 * Builds a row of six buttons, one for subtitles and five for speeds, and keeps their marks in
 * step with VideoSettings. A press only calls the controller's handler; the buttons hold no state.
 * ChoiceMarks, added to the row last, reads the settings on each update and shows the choice from
 * there, so a change made elsewhere appears here too.
 */
#include "screens/video_choices.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"
#include "screens/ui_kit.h"
#include "video/video_playback.h"
#include "video/video_settings.h"

namespace vireon {

namespace {

// Shows each button's mark while its choice holds, and draws its label dark on the mark.
class ChoiceMarks : public Component {
public:
    // Borrowed pointers to children of the row that carries the ChoiceMarks; they must not be
    // removed while it runs.
    struct Mark {
        Element* mark;
        Text* label;
        int speed;  // 0: the subtitles button
    };
    explicit ChoiceMarks(std::vector<Mark> marks) : marks_(std::move(marks)) {}
    // Sets the marks at once, so the row does not first show them all, as they are built active.
    void Start() override { Update(); }
    void Update() override {
        const bool subtitles = VideoSettings::SubtitlesOn();
        const int speed = VideoSettings::SpeedPercent();
        for (Mark& m : marks_) {
            // With subtitles on and a speed of 125, both "CC" and "1.25x" are marked. A speed
            // without a button leaves the five speed buttons unmarked.
            bool chosen = m.speed == 0 ? subtitles : m.speed == speed;
            if (m.mark->activeSelf() != chosen)
                m.mark->SetActive(chosen);
            Tone tone = chosen ? palette::kOnAccent : palette::kOnStage;
            if (m.label->role != tone.role)
                m.label->SetTone(tone);
        }
    }

private:
    std::vector<Mark> marks_;
};

// Drops a trailing zero: 75 gives "0.75x", 150 has the rest 50 and gives "1.5x", and 200 has no
// rest and gives "2x".
std::string SpeedLabel(int percent) {
    std::string text = std::to_string(percent / 100);
    if (int rest = percent % 100; rest != 0)
        text += "." + std::to_string(rest % 10 == 0 ? rest / 10 : rest);
    return text + "x";
}

// Makes the look only; the caller adds the Button to the row's newest child.
ChoiceMarks::Mark ChoiceButton(Element& row, const std::string& name, const std::string& text,
                               float x, const VideoChoicesLook& look, int speed) {
    Element& e = row.AddChild(name);
    ui::Place(e, {0, 0}, {x, 0}, {look.width, look.height}, {0, 0});
    auto& disc = e.Add<Image>(look.idle);
    disc.cornerRadius = look.height / 2;
    // Added before the label so that the label lies on top of it.
    Element& mark = ui::Panel(e, name + "Mark", palette::kAccent, look.height / 2);
    ui::Stretch(mark);
    mark.Get<Image>()->raycastTarget = false;
    Text& label = ui::Label(e, name + "Text", text, look.fontSize, palette::kOnStage);
    label.bold = true;
    label.alignment = Alignment::Center;
    label.wrap = false;
    ui::Stretch(label.element());
    return {&mark, &label, speed};
}

}  // namespace

Element& AddVideoChoices(Element& parent, VideoPlayback& controller, Vec2 position,
                         const VideoChoicesLook& look) {
    Element& row = parent.AddChild("videoChoices");
    // With the default look 6 * 150 + 5 * 20 = 1000. The counts are fixed, so another speed in the
    // table below needs them raised.
    float width = 6 * look.width + 5 * look.gap;
    ui::Place(row, {0, 0}, position, {width, look.height}, {0, 0});
    std::vector<ChoiceMarks::Mark> marks;
    marks.push_back(ChoiceButton(row, "ToggleSubtitles", "CC", 0, look, 0));
    row.Child(0)->Add<Button>().AddListener(Callback(controller, &VideoPlayback::ToggleSubtitles));
    using Handler = void (VideoPlayback::*)();
    // The percentage gives the button's name, its label and the value its mark is compared with,
    // so it must match the speed its handler sets.
    const std::pair<int, Handler> speeds[] = {
        {75, &VideoPlayback::ChangeSpeed_75},   {100, &VideoPlayback::ChangeSpeed_100},
        {125, &VideoPlayback::ChangeSpeed_125}, {150, &VideoPlayback::ChangeSpeed_150},
        {200, &VideoPlayback::ChangeSpeed_200},
    };
    float x = look.width + look.gap;
    for (auto [percent, handler] : speeds) {
        marks.push_back(ChoiceButton(row, "ChangeSpeed_" + std::to_string(percent),
                                     SpeedLabel(percent), x, look, percent));
        // The last child is the button just made, so nothing else may be added to the row in
        // between.
        row.Child(row.ChildCount() - 1)->Add<Button>().AddListener(Callback(controller, handler));
        x += look.width + look.gap;
    }
    row.Add<ChoiceMarks>(std::move(marks));
    return row;
}

}  // namespace vireon
