/*
 * Turns queued pointer, key, text, wheel and drop events into the state that widgets read for one
 * frame. BeginFrame clears the last frame's lists, starts a touch for each finger still down, then
 * applies the events in order until one has to wait. fingers_ carries pressed fingers from frame
 * to frame and held_ carries the waiting events; the other lists last one frame.
 */
#include "platform/ui/input.h"

#include <algorithm>

namespace vireon {

bool Input::GetKeyDown(Key key) const {
    return std::find(keysDown_.begin(), keysDown_.end(), key) != keysDown_.end();
}

void Input::ConsumeKey(Key key) {
    // KeyDown events are stored without a check for duplicates, so a key reported twice in a frame
    // must lose both entries, or GetKeyDown would still find it.
    std::erase(keysDown_, key);
}

void Input::BeginFrame(const std::vector<InputEvent>& newEvents) {
    std::vector<InputEvent> events = std::move(held_);
    held_.clear();
    events.insert(events.end(), newEvents.begin(), newEvents.end());
    hadEvents_ = !events.empty();
    keysDown_.clear();
    typed_.clear();
    wheel_.clear();
    dropped_.clear();
    // Fingers lifted last frame are gone now.
    std::erase_if(fingers_, [](const Finger& f) { return !f.down; });
    std::vector<Touch> touches;
    auto touchFor = [&](int id) -> Touch* {
        for (auto& t : touches) {
            if (t.id == id)
                return &t;
        }
        return nullptr;
    };
    for (auto& f : fingers_)
        touches.push_back({f.id, TouchPhase::Stationary, f.position, {}});

    // A finger that went down or up in this frame cannot change again in it: its next event, and
    // every event after that, belongs to the next frame.
    auto changedThisFrame = [&](const InputEvent& ev) {
        if (ev.type != InputEvent::Type::PointerDown && ev.type != InputEvent::Type::PointerMove &&
            ev.type != InputEvent::Type::PointerUp) {
            return false;
        }
        const Touch* t = touchFor(ev.touchId);
        return t && (t->phase == TouchPhase::Began || t->phase == TouchPhase::Ended);
    };
    for (std::size_t i = 0; i < events.size(); ++i) {
        const InputEvent& ev = events[i];
        // Touches start the frame as Stationary, so the first event is never held and the queue
        // keeps draining. For a down, move and up of one finger, this frame shows Began and holds
        // two events; the next applies both and shows Ended, with the move in its delta.
        if (changedThisFrame(ev)) {
            held_.assign(events.begin() + static_cast<std::ptrdiff_t>(i), events.end());
            break;
        }
        switch (ev.type) {
            case InputEvent::Type::PointerDown: {
                auto it = std::find_if(fingers_.begin(), fingers_.end(),
                                       [&](const Finger& f) { return f.id == ev.touchId; });
                // A finger found here is still down from an earlier frame: a second press without
                // a release restarts it as Began rather than adding a duplicate.
                if (it == fingers_.end()) {
                    fingers_.push_back({ev.touchId, ev.position, true});
                } else {
                    *it = {ev.touchId, ev.position, true};
                }
                if (Touch* t = touchFor(ev.touchId)) {
                    *t = {ev.touchId, TouchPhase::Began, ev.position, {}};
                } else {
                    touches.push_back({ev.touchId, TouchPhase::Began, ev.position, {}});
                }
                break;
            }
            case InputEvent::Type::PointerMove: {
                Touch* t = touchFor(ev.touchId);
                // With no finger down, as when a mouse hovers, there is no touch to move.
                if (!t)
                    break;
                // Moves within a frame add up: x going from 0 to 3 and then to 5 gives 3 + 2 = 5.
                t->delta = t->delta + (ev.position - t->position);
                t->position = ev.position;
                if (t->phase == TouchPhase::Stationary)
                    t->phase = TouchPhase::Moved;
                for (auto& f : fingers_) {
                    if (f.id == ev.touchId)
                        f.position = ev.position;
                }
                break;
            }
            case InputEvent::Type::PointerUp: {
                Touch* t = touchFor(ev.touchId);
                if (!t)
                    break;
                t->delta = t->delta + (ev.position - t->position);
                t->position = ev.position;
                t->phase = TouchPhase::Ended;
                // The finger is only marked here; the next BeginFrame drops it before starting its
                // touches, so Ended shows for one frame.
                for (auto& f : fingers_) {
                    if (f.id == ev.touchId)
                        f.down = false;
                }
                break;
            }
            case InputEvent::Type::KeyDown:
                keysDown_.push_back(ev.key);
                break;
            case InputEvent::Type::Text:
                typed_ += ev.text;
                break;
            case InputEvent::Type::Wheel:
                wheel_.push_back({ev.position, ev.wheel});
                break;
            case InputEvent::Type::FileDropped:
                dropped_.push_back(ev.text);
                break;
            case InputEvent::Type::Quit:
                break;
        }
    }
    touches_ = std::move(touches);
}

}  // namespace vireon
