#include "platform/ui/frame_loop.h"

#include <algorithm>
#include <cassert>
#include <chrono>

#include "platform/runtime/log.h"
#include "platform/runtime/main_thread_queue.h"
#include "platform/ui/draw_state.h"
#include "platform/ui/event_system.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"

namespace vireon {

namespace {
FrameLoop* gCurrent = nullptr;
}  // namespace

FrameLoop::FrameLoop(Backend& backend)
    : backend_(backend), scheduler_(backend.clock()), events_(std::make_unique<EventSystem>()) {
    assert(!gCurrent && "one frame loop at a time");
    gCurrent = this;
    Scheduler::SetCurrent(&scheduler_);
}

FrameLoop::~FrameLoop() {
    // Destroy the screen while the loop is still current, so components can cancel their tasks.
    root_.reset();
    parkedOverlay_.reset();
    pendingStart_.clear();
    Scheduler::SetCurrent(nullptr);
    gCurrent = nullptr;
}

FrameLoop* FrameLoop::Current() {
    return gCurrent;
}

void FrameLoop::RegisterScreen(const std::string& name, ScreenBuilder builder) {
    screens_[name] = std::move(builder);
}

bool FrameLoop::HasScreen(const std::string& name) const {
    return screens_.count(name) > 0;
}

void FrameLoop::LoadScreen(const std::string& name) {
    requestedName_ = name;
}

Element* FrameLoop::Find(const std::string& name) const {
    return root_ ? root_->Find(name) : nullptr;
}

Element* FrameLoop::FindByTag(const std::string& tag) const {
    return root_ ? root_->FindByTag(tag) : nullptr;
}

float FrameLoop::UnitScale() const {
    Vec2 size = backend_.ScreenSize();
    if (size.x <= 0)
        return 1.f;
    float scale = size.x / kReferenceWidth;
    if (size.y > 0 && size.x > size.y)
        scale = std::min(scale, size.y / kReferenceHeight);
    return scale;
}

Vec2 FrameLoop::CanvasSize() const {
    float scale = UnitScale();
    Vec2 size = backend_.ScreenSize();
    return {size.x / scale, size.y / scale};
}

void FrameLoop::QueueStart(Component* component) {
    pendingStart_.push_back(component);
}

void FrameLoop::Forget(Component* component) {
    std::erase(pendingStart_, component);
    // One whose start step is due in the step running now is dropped there.
    std::replace(starting_.begin(), starting_.end(), component, static_cast<Component*>(nullptr));
    scheduler_.CancelOwner(component);
    // A field that goes away loses the focus without running its end-edit handlers: they may
    // reach for elements that go in the same sweep.
    if (InputField::Focused() == component)
        InputField::DropFocus();
}

void FrameLoop::RunStartSteps() {
    // Each component is queued once, when it awakes on a live element. The list is a member so
    // that Forget() can drop a component that is destroyed before its turn comes.
    starting_.swap(pendingStart_);
    for (std::size_t i = 0; i < starting_.size(); ++i) {
        Component* c = starting_[i];
        if (!c || c->started_)
            continue;
        c->started_ = true;
        c->Start();
    }
    starting_.clear();
}

void FrameLoop::UpdateTree(Element& e) {
    if (!e.activeSelf())
        return;
    // Index loops: an Update may add children or components (they get their start step first,
    // in the next frame, and are skipped until then).
    for (std::size_t i = 0; i < e.components().size(); ++i) {
        Component* c = e.components()[i].get();
        if (c->enabled() && c->started())
            c->Update();
    }
    for (std::size_t i = 0; i < e.children().size(); ++i)
        UpdateTree(*e.children()[i]);
}

void FrameLoop::GuiTree(Element& e) {
    if (!e.activeSelf())
        return;
    for (std::size_t i = 0; i < e.components().size(); ++i) {
        Component* c = e.components()[i].get();
        if (c->enabled() && c->started())
            c->OnGui();
    }
    for (std::size_t i = 0; i < e.children().size(); ++i)
        GuiTree(*e.children()[i]);
}

void FrameLoop::RunFrame() {
    auto begin = std::chrono::steady_clock::now();
    backend_.clock().BeginFrame();

    // 1. Input.
    std::vector<InputEvent> events = backend_.PollEvents();
    events.insert(events.end(), injected_.begin(), injected_.end());
    injected_.clear();
    for (auto& ev : events) {
        if (ev.type == InputEvent::Type::Quit)
            quitRequested_ = true;
    }
    input_.BeginFrame(events);
    if (root_) {
        LayoutTree(*root_, backend_.ScreenSize(), UnitScale());
        events_->Process(root_.get(), input_);
    }

    // 2. Hand-over of background work.
    MainThreadQueue::Instance().Drain();

    // 3. Start steps of components created since the last frame. Those that the start steps
    // create in turn wait for the next frame.
    RunStartSteps();

    // 4. Per-frame steps.
    if (root_)
        UpdateTree(*root_);

    // 5. Tasks, 6. delayed calls.
    scheduler_.Tick();
    scheduler_.RunDelayedCalls();

    // 7. Layout, GUI pass, drawing.
    if (root_) {
        LayoutTree(*root_, backend_.ScreenSize(), UnitScale());
        // From where the focused control is laid out in this frame (it may have scrolled).
        if (PlaceFocusRing())
            LayoutTree(*root_, backend_.ScreenSize(), UnitScale());
        GuiTree(*root_);
    }
    // Drawing only when something shows differently: an idle screen costs the walk, no more.
    lastFrameDrew_ = false;
    if (root_) {
        std::uint64_t state = DrawStateOf(*root_);
        Vec2 screen = backend_.ScreenSize();
        DrawStateHash withScreen;
        withScreen.Add(state);
        withScreen.Add(screen.x);
        withScreen.Add(screen.y);
        state = withScreen.value();
        bool draw = changed_ || input_.hadEvents() || state != drawnState_;
        const double now = backend_.clock().Now();
        if (draw && !changed_ && !input_.hadEvents() && !drawRateLimits_.empty()) {
            int perSecond = *std::min_element(drawRateLimits_.begin(), drawRateLimits_.end());
            draw = now - lastDrawTime_ >= 1.0 / perSecond - 1e-9;
        }
        if (draw) {
            changed_ = false;
            drawnState_ = state;
            lastFrameDrew_ = true;
            lastDrawTime_ = now;
            ++framesDrawn_;
        }
    }
    lastUpdateSeconds_ =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (lastFrameDrew_)
        backend_.Draw(*root_, UnitScale());
    else
        backend_.ReleaseUnused();

    // 8. End of frame.
    scheduler_.RunEndOfFrame();
    if (sweepNeeded_ && root_) {
        sweepNeeded_ = false;
        root_->SweepDestroyed();
        events_->Validate(root_.get());
    }
    if (endOfFrameHook_)
        endOfFrameHook_();
    if (!requestedName_.empty())
        SwitchScreen();
}

void FrameLoop::SwitchScreen() {
    std::string name = std::exchange(requestedName_, "");
    auto it = screens_.find(name);
    if (it == screens_.end()) {
        Log::Error("Screen not found: " + name);
        return;
    }
    events_->Reset();
    if (auto* field = InputField::Focused())
        field->EndEdit();
    // The overlay (the toast) outlives screens: it leaves the old tree before that is destroyed.
    if (overlay_ && root_ && overlay_->parent() == root_.get())
        parkedOverlay_ = root_->DetachChild(overlay_);
    focusRing_ = nullptr;
    root_.reset();
    pendingStart_.clear();
    currentName_ = name;
    Log::Info("Screen: " + name);
    root_ = it->second();
    changed_ = true;
    // The screen arrives whole: its load steps run first, then its start steps.
    root_->GoLive();
    if (parkedOverlay_)
        root_->AddChild(std::move(parkedOverlay_));
    LayoutTree(*root_, backend_.ScreenSize(), UnitScale());
    RunStartSteps();
    // Start steps fill labels; lay out again so the screen is measured as it will be drawn.
    LayoutTree(*root_, backend_.ScreenSize(), UnitScale());
}

bool FrameLoop::PlaceFocusRing() {
    // The ring marks a control the user can press now: one hidden with its panel (a screen
    // within the screen that Enter left) or covered by a popup loses the focus.
    events_->DropUnreachableFocus(*root_);
    Element* focus = events_->keyboardFocus();
    if (!focus && !focusRing_)
        return false;
    if (!focusRing_) {
        auto ring = std::make_unique<Element>("FocusRing");
        auto& image = ring->Add<Image>(Color::Rgb(0x1a73e8));
        image.borderWidth = 6;
        image.cornerRadius = 20;
        image.raycastTarget = false;
        ring->Add<LayoutElement>().ignoreLayout = true;
        focusRing_ = root_->AddChild(std::move(ring));
    }
    bool changed = focusRing_->activeSelf() != (focus != nullptr);
    focusRing_->SetActive(focus != nullptr);
    if (!focus)
        return changed;
    if (focusRing_->SiblingIndex() + 1 != root_->ChildCount()) {
        focusRing_->SetSiblingIndex(root_->ChildCount() - 1);
        changed = true;
    }
    // In the root's units, from where the control was laid out last.
    float scale = UnitScale();
    constexpr float kGap = 8;
    const Rect& r = focus->WorldRect();
    auto& rt = focusRing_->rect();
    Vec2 position{r.x / scale - kGap, r.y / scale - kGap};
    Vec2 size{r.w / scale + 2 * kGap, r.h / scale + 2 * kGap};
    changed = changed || !(rt.position == position) || !(rt.sizeDelta == size);
    rt.anchorMin = rt.anchorMax = {0, 0};
    rt.pivot = {0, 0};
    rt.position = position;
    rt.sizeDelta = size;
    return changed;
}

void FrameLoop::RemoveDrawRateLimit(int perSecond) {
    auto it = std::find(drawRateLimits_.begin(), drawRateLimits_.end(), perSecond);
    if (it != drawRateLimits_.end())
        drawRateLimits_.erase(it);
}

DrawRateLimit::DrawRateLimit(int perSecond)
    : loop_(FrameLoop::Current()), perSecond_(std::max(1, perSecond)) {
    if (loop_)
        loop_->AddDrawRateLimit(perSecond_);
}

DrawRateLimit::~DrawRateLimit() {
    // The loop may be gone (a task destroyed with it) or be another one by now.
    if (loop_ && loop_ == FrameLoop::Current())
        loop_->RemoveDrawRateLimit(perSecond_);
}

void FrameLoop::SetOverlay(std::unique_ptr<Element> overlay) {
    overlay_ = overlay.get();
    overlay->GoLive();
    if (root_) {
        root_->AddChild(std::move(overlay));
    } else {
        parkedOverlay_ = std::move(overlay);
    }
}

void FrameLoop::Run() {
    while (!quitRequested_) {
        RunFrame();
        backend_.WaitForNextFrame(targetFrameRate_);
    }
}

}  // namespace vireon
