/*
 * Turns pointer events and per-frame key input into widget state and writes that state to the
 * elements that show it. Value setters clamp or clean the new value, stop if nothing changed,
 * store it and only then run a copy of the handler list, so a handler reading the widget sees the
 * new value. Text fields share one focus pointer, so that one field edits at a time; its per-frame
 * step applies the keys, goes through the text setter and then places the caret. Scroll, caret
 * position and press-to-cursor mapping rest on the same measured width, which keeps them in
 * agreement.
 */
#include "platform/ui/widgets.h"

#include <algorithm>
#include <cmath>

#include "platform/text/utf8.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/text_engine.h"

namespace vireon {

namespace {
InputField* gFocused = nullptr;
}  // namespace

bool Selectable::IsInteractable() const {
    if (!interactable || !enabled())
        return false;
    // The walk starts at the widget's own element, so a canvas group on that same element counts
    // too.
    for (const Element* e = &element(); e; e = e->parent()) {
        if (auto* group = e->Get<CanvasGroup>(); group && !group->interactable)
            return false;
    }
    return true;
}

Color Selectable::PressedColor(Color c) {
    // A nearly clear colour has nothing to darken, so it becomes a faint black shade; otherwise
    // each channel drops to 82 %, 0.5 to 0.41 for example, and alpha stays.
    if (c.a < 0.05f)
        return {0, 0, 0, 0.08f};
    return {c.r * 0.82f, c.g * 0.82f, c.b * 0.82f, c.a};
}

void Selectable::SetPressed(bool pressed) {
    // Repeats must stop here: a second press would save the darkened colour as the released one,
    // and a release without a press would write a colour that was never saved.
    if (pressed == pressed_)
        return;
    pressed_ = pressed;
    auto* image = element().Get<Image>();
    if (!image)
        return;
    if (pressed) {
        released_ = image->color;
        image->color = PressedColor(image->color);
    } else {
        image->color = released_;
    }
}

void Button::Click() {
    // Copy: a handler may add listeners.
    auto handlers = onClick;
    for (auto& fn : handlers)
        fn();
}

void Toggle::SetIsOn(bool on) {
    if (on == isOn_)
        return;
    isOn_ = on;
    ShowGraphic();
    // The others go off before this toggle's handlers run, so a handler finds the group already
    // settled.
    if (on && group)
        group->NotifyOn(*this);
    auto handlers = onValueChanged;
    for (auto& fn : handlers)
        fn(on);
}

void Toggle::SetIsOnWithoutNotify(bool on) {
    isOn_ = on;
    ShowGraphic();
}

void Toggle::OnPointerClick(const PointerEvent&) {
    // In a group that does not allow switching off, pressing the toggle that is on keeps it on.
    if (isOn_ && group && !group->allowSwitchOff)
        return;
    SetIsOn(!isOn_);
}

void Toggle::ShowGraphic() {
    if (graphic)
        graphic->SetActive(isOn_);
}

void ToggleGroup::NotifyOn(Toggle& on) {
    for (Toggle* t : toggles) {
        // Silently: a toggle switched off by the group did not change by a press of its own,
        // so its change handlers (which may switch further toggles) stay out of it.
        if (t != &on && t->isOn())
            t->SetIsOnWithoutNotify(false);
    }
}

void Slider::SetValue(float v) {
    // std::clamp needs its upper bound at or above the lower one; a negative maxValue is therefore
    // treated as 0.
    v = std::clamp(v, 0.f, std::max(0.f, maxValue));
    if (v == value_)
        return;
    value_ = v;
    auto handlers = onValueChanged;
    for (auto& fn : handlers)
        fn(v);
}

void Slider::SetValueWithoutNotify(float v) {
    value_ = std::clamp(v, 0.f, std::max(0.f, maxValue));
}

void Slider::OnPointerDown(const PointerEvent& e) {
    Selectable::OnPointerDown(e);
    // The value is set first, so the onPointerDown handlers already read the pressed position.
    SetFromPointer(e.position);
    auto handlers = onPointerDown;
    for (auto& fn : handlers)
        fn();
}

void Slider::OnPointerUp(const PointerEvent& e) {
    Selectable::OnPointerUp(e);
    auto handlers = onPointerUp;
    for (auto& fn : handlers)
        fn();
}

void Slider::SetFromPointer(Vec2 p) {
    const Rect& r = element().WorldRect();
    if (r.w <= 0)
        return;
    // With the left edge at 100, a width of 200 and maxValue 10, a pointer at 150 gives 2.5; a
    // pointer dragged past either end is clamped by SetValue().
    SetValue((p.x - r.x) / r.w * maxValue);
}

void Slider::ApplyValue() {
    float fraction = maxValue > 0 ? value_ / maxValue : 0.f;
    if (fill) {
        // The fraction goes into the anchors and not into a pixel size, so the track's width is
        // not needed here.
        fill->rect().anchorMin = {0, 0};
        fill->rect().anchorMax = {fraction, 1};
        fill->rect().sizeDelta = {0, 0};
        fill->rect().position = {0, 0};
    }
    if (handle) {
        handle->rect().anchorMin = {fraction, 0.5f};
        handle->rect().anchorMax = {fraction, 0.5f};
        handle->rect().position = {0, 0};
    }
}

void InputField::DropFocus() {
    if (gFocused)
        gFocused->focused_ = false;
    gFocused = nullptr;
}

InputField* InputField::Focused() {
    return gFocused;
}

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx: in "ä" (C3 A4), A4 masked with C0 gives 80,
// while C3 gives C0.
bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The boundary of the character before / after `at`.
std::size_t PreviousBoundary(const std::string& s, std::size_t at) {
    if (at == 0)
        return 0;
    // In "aä" (61 C3 A4), starting from offset 3 steps back over A4 and stops at 1, the start of
    // "ä".
    std::size_t i = at - 1;
    while (i > 0 && IsContinuation(s[i]))
        --i;
    return i;
}

std::size_t NextBoundary(const std::string& s, std::size_t at) {
    if (at >= s.size())
        return s.size();
    std::size_t i = at + 1;
    while (i < s.size() && IsContinuation(s[i]))
        ++i;
    return i;
}

double Now() {
    auto* loop = FrameLoop::Current();
    return loop ? loop->clock().Now() : 0;
}

}  // namespace

void InputField::SetText(const std::string& text) {
    std::string value = IsValidUtf8(text) ? text : ValidUtf8(text);
    // The limit counts bytes, not characters: with a limit of 4, "aaaä" (5 bytes) is cut to "aaa".
    if (characterLimit > 0 && value.size() > characterLimit) {
        // Cut at a character boundary, never in the middle of a character.
        std::size_t cut = characterLimit;
        while (cut > 0 && IsContinuation(value[cut]))
            --cut;
        value.resize(cut);
    }
    // Compared before text_ is overwritten: a different text sends the cursor to its end, the same
    // text leaves it alone.
    if (cursor_ > value.size() || value != text_)
        cursor_ = value.size();
    if (value == text_) {
        Refresh();
        return;
    }
    text_ = value;
    Refresh();
    auto handlers = onValueChanged;
    for (auto& fn : handlers)
        fn(text_);
}

void InputField::Focus() {
    // A field already being edited keeps its cursor; a newly focused one starts at the end of its
    // text.
    BeginEdit(focused_ ? cursor_ : text_.size());
}

void InputField::BeginEdit(std::size_t cursor) {
    if (!IsInteractable())
        return;
    // The other field's edit ends in full, onEndEdit handlers included, before this field takes
    // the focus.
    if (gFocused && gFocused != this)
        gFocused->EndEdit();
    gFocused = this;
    cursor_ = std::min(cursor, text_.size());
    focused_ = true;
    // Restarting the blink period makes the caret show at once, whatever phase it was in.
    blinkStart_ = Now();
    PlaceCaret();
}

void InputField::OnPointerClick(const PointerEvent& e) {
    // Where the finger landed in the text as it shows; the text stays where it is under it.
    BeginEdit(CursorAt(e.position.x));
}

float InputField::TextLeft() const {
    if (textArea) {
        float scale = textArea->WorldScale() > 0 ? textArea->WorldScale() : 1.f;
        // scroll_ is in layout units and the rectangle in screen units, hence the scale.
        return textArea->WorldRect().x - scroll_ * scale;
    }
    return textComponent ? textComponent->element().WorldRect().x : element().WorldRect().x;
}

float InputField::ShownWidth(std::size_t bytes) const {
    if (!textComponent)
        return 0;
    // Measured at the whole pixel size the letters are drawn in: glyphs do not scale evenly,
    // so a text measured at its layout size and scaled down comes out narrower than it shows.
    const Element& room = textArea ? *textArea : textComponent->element();
    float scale = room.WorldScale() > 0 ? room.WorldScale() : 1.f;
    TextStyle style = textComponent->Style();
    // A size of 15 at scale 1.5 is 22.5 and is measured at 23; the width is then divided by 1.5 to
    // return to layout units.
    style.fontSize = std::max(1.f, std::round(style.fontSize * scale));
    return TextEngine::Current().LineWidth(text_.substr(0, std::min(bytes, text_.size())), style) /
           scale;
}

void InputField::FollowCursor() {
    if (!textArea || !textComponent)
        return;
    float room = std::max(0.f, textArea->Size().x);
    float whole = ShownWidth(text_.size());
    float scroll = 0;
    if (whole > room) {
        float at = ShownWidth(cursor_);
        // Slide only as far as needed to bring the cursor in, from either side; and never so
        // far that room is left empty after the text's end.
        scroll = std::min(scroll_, at);
        // With a room of 100, a text of 250 and no slide yet, a cursor at 180 gives a slide of 80;
        // moving it back to 50 then lowers the slide to 50.
        scroll = std::max(scroll, at - room);
        scroll = std::clamp(scroll, 0.f, whole - room);
    }
    scroll_ = scroll;
    textComponent->element().rect().position.x = -scroll_;
}

std::size_t InputField::CursorAt(float screenX) const {
    if (!textComponent)
        return text_.size();
    const Element& room = textArea ? *textArea : textComponent->element();
    float scale = room.WorldScale() > 0 ? room.WorldScale() : 1.f;
    float x = (screenX - TextLeft()) / scale;
    std::size_t best = 0;
    float bestDistance = -1;
    // Measures the text up to each boundary, the empty and the whole text included, and keeps the
    // nearest; a tie keeps the earlier one. With boundaries at widths 0, 10 and 20, an x of 14
    // picks the one at 10.
    for (std::size_t at = 0;; at = NextBoundary(text_, at)) {
        float width = ShownWidth(at);
        float distance = std::fabs(width - x);
        if (bestDistance < 0 || distance < bestDistance) {
            best = at;
            bestDistance = distance;
        }
        if (at >= text_.size())
            break;
    }
    return best;
}

void InputField::PlaceCaret() {
    FollowCursor();
    if (!caret)
        return;
    // With a period of 1.0, a time of 2.3 since the start leaves 0.3 and the caret is lit; 2.7
    // leaves 0.7 and it is dark.
    bool on = focused_ && std::fmod(Now() - blinkStart_, kBlinkPeriod) < kBlinkPeriod / 2;
    caret->SetActive(on);
    if (on)
        PositionCaret();
}

void InputField::FitText() {
    FollowCursor();
    if (caret && caret->activeSelf())
        PositionCaret();
}

void InputField::PositionCaret() {
    if (!caret || !textComponent)
        return;
    const Element& field = element();
    float scale = field.WorldScale() > 0 ? field.WorldScale() : 1.f;
    // The caret is anchored to the field's left edge, so the text's screen position is turned into
    // an offset from that edge.
    float left = (TextLeft() - field.WorldRect().x) / scale;
    float width = ShownWidth(cursor_);
    auto& rt = caret->rect();
    rt.anchorMin = {0, 0.5f};
    rt.anchorMax = {0, 0.5f};
    rt.pivot = {0.5f, 0.5f};
    rt.position = {left + width, 0};
}

void InputField::EndEdit() {
    if (!focused_)
        return;
    // The focus is cleared before the handlers run, so a handler can focus another field, and
    // calling EndEdit() again from one does nothing.
    focused_ = false;
    PlaceCaret();
    if (gFocused == this)
        gFocused = nullptr;
    auto handlers = onEndEdit;
    for (auto& fn : handlers)
        fn(text_);
}

void InputField::OnDisable() {
    Selectable::OnDisable();
    EndEdit();
}

void InputField::Update() {
    if (!focused_)
        return;
    auto* loop = FrameLoop::Current();
    if (!loop)
        return;
    const Input& input = loop->input();
    // Keys work on a copy of the text and cursor, so several edits in one frame end in a single
    // SetText() and one run of the change handlers.
    std::string next = text_;
    std::size_t cursor = std::min(cursor_, next.size());
    bool moved = false;
    if (input.GetKeyDown(Key::Left)) {
        cursor = PreviousBoundary(next, cursor);
        moved = true;
    }
    if (input.GetKeyDown(Key::Right)) {
        cursor = NextBoundary(next, cursor);
        moved = true;
    }
    if (input.GetKeyDown(Key::Backspace) && cursor > 0) {
        // Remove the whole UTF-8 character before the cursor.
        std::size_t cut = PreviousBoundary(next, cursor);
        next.erase(cut, cursor - cut);
        cursor = cut;
        moved = true;
    }
    const std::string typed = ValidUtf8(input.typedText());
    if (!typed.empty()) {
        std::size_t room = typed.size();
        if (characterLimit > 0)
            room = next.size() < characterLimit ? characterLimit - next.size() : 0;
        // Whole characters only.
        std::size_t take = std::min(room, typed.size());
        // With a limit of 10 and 7 bytes present, 3 bytes of room remain; of a typed "äö" (4
        // bytes), offset 3 is inside "ö", so only "ä" goes in.
        while (take > 0 && take < typed.size() && IsContinuation(typed[take]))
            --take;
        std::string insert = typed.substr(0, take);
        next.insert(cursor, insert);
        cursor += insert.size();
        moved = true;
    }
    if (next != text_)
        SetText(next);
    // SetText() has moved the cursor to the end, so the edit's own position is put back, bounded
    // in case a change handler shortened the text.
    cursor_ = std::min(cursor, text_.size());
    if (moved)
        blinkStart_ = Now();
    PlaceCaret();
    // Enter comes last, so that text typed in the same frame is already in what the onEndEdit and
    // onSubmit handlers see.
    if (input.GetKeyDown(Key::Enter)) {
        EndEdit();
        auto handlers = onSubmit;
        for (auto& fn : handlers)
            fn();
    }
}

void InputField::Refresh() {
    if (textComponent)
        textComponent->text = text_;
    if (placeholder)
        placeholder->SetActive(text_.empty());
}

}  // namespace vireon
