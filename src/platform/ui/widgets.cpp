#include "platform/ui/widgets.h"

#include <algorithm>

#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"

namespace vireon {

namespace {
InputField* gFocused = nullptr;
}  // namespace

bool Selectable::IsInteractable() const {
    if (!interactable || !enabled())
        return false;
    for (const Element* e = &element(); e; e = e->parent()) {
        if (auto* group = e->Get<CanvasGroup>(); group && !group->interactable)
            return false;
    }
    return true;
}

Color Selectable::PressedColor(Color c) {
    if (c.a < 0.05f)
        return {0, 0, 0, 0.08f};
    return {c.r * 0.82f, c.g * 0.82f, c.b * 0.82f, c.a};
}

void Selectable::SetPressed(bool pressed) {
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
    SetValue((p.x - r.x) / r.w * maxValue);
}

void Slider::ApplyValue() {
    float fraction = maxValue > 0 ? value_ / maxValue : 0.f;
    if (fill) {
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

void InputField::SetText(const std::string& text) {
    std::string value = text;
    if (characterLimit > 0 && value.size() > characterLimit)
        value.resize(characterLimit);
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
    if (!IsInteractable())
        return;
    if (gFocused && gFocused != this)
        gFocused->EndEdit();
    gFocused = this;
    focused_ = true;
}

void InputField::EndEdit() {
    if (!focused_)
        return;
    focused_ = false;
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
    std::string next = text_;
    if (input.GetKeyDown(Key::Backspace) && !next.empty()) {
        // Remove one whole UTF-8 character.
        std::size_t cut = next.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(next[cut]) & 0xC0) == 0x80)
            --cut;
        next.erase(cut);
    }
    next += input.typedText();
    if (next != text_)
        SetText(next);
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
