/*
 * Plays the parsed steps of a flow against a running FrameLoop and stops at the first one that
 * fails. RunFile parses a file and hands the steps to Run, which passes them one by one to
 * RunStep; a step injects input, calls a hook or looks at the element tree, and its Status becomes
 * the exit code and the text in failure_. Frames are run through Frame alone, and the waits,
 * presses and finger moves are built on it. The words of a step are used without a second check,
 * so steps must keep to the rules FlowParser enforces, above all the number of words.
 */
#include "app/flow_runner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "app/element_queries.h"
#include "app/text_fit.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_thread_queue.h"
#include "platform/ui/contrast.h"
#include "platform/ui/event_system.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/theme.h"
#include "platform/ui/video_player.h"
#include "platform/ui/widgets.h"

namespace vireon {

namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& text) {
    return "\"" + text + "\"";
}

// %g keeps six significant digits and drops trailing zeros: 12.50 gives "12.5", 3.0 gives "3" and
// 1234567 gives "1.23457e+06". That suits messages, not values that must be compared exactly.
std::string FormatNumber(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

double Number(const std::string& word) {
    // The parser has checked every number already.
    return FlowParser::ParseNumber(word).value_or(0);
}

// Must know each key word the parser lets through: RunStep turns nullopt into Key::Back, so a word
// missing here would press Back instead of failing.
std::optional<Key> KeyFor(const std::string& word) {
    if (word == "back")
        return Key::Back;
    if (word == "jump")
        return Key::Jump;
    if (word == "1")
        return Key::Num1;
    if (word == "2")
        return Key::Num2;
    if (word == "tab")
        return Key::Tab;
    if (word == "backtab")
        return Key::BackTab;
    if (word == "enter")
        return Key::Enter;
    return std::nullopt;
}

// Paths in a flow stay inside their folder: no absolute paths, no way up with "..".
bool StaysInside(const std::string& path) {
    fs::path p(path);
    // On Windows a path such as "C:x" is not absolute yet names a drive, hence the separate root
    // name test. An empty path is refused too, since it would name the folder itself.
    if (path.empty() || p.is_absolute() || p.has_root_name())
        return false;
    // Whole path parts are compared, so "a..b" passes. "shots/../x" is refused even though it
    // would end up inside the folder.
    for (const auto& part : p) {
        if (part == "..")
            return false;
    }
    return true;
}

// How a failure names its step: the command and the element, key or path it is about.
std::string StepLabel(const FlowStep& step) {
    // The grouped steps give the command alone because their first word is a coordinate, a count
    // or an expected text that the error repeats anyway. The others add args[0], as in
    // "wait-screen Home", which tells similar steps apart.
    switch (step.kind) {
        case FlowStepKind::TapText:
            return step.command + " " + Quote(step.args[0]);
        case FlowStepKind::Swipe:
        case FlowStepKind::Pinch:
        case FlowStepKind::Frames:
        case FlowStepKind::Seconds:
        case FlowStepKind::ExpectNotification:
        case FlowStepKind::ExpectToast:
        case FlowStepKind::ExpectOpenedUrl:
            return step.command;
        default:
            return step.args.empty() ? step.command : step.command + " " + step.args[0];
    }
}

// Shared answer of the steps whose hook is empty, so that a flow fails on a feature the host did
// not wire up rather than passing over it.
const char* kNotAvailable = "not available in this build";

}  // namespace

FlowRunner::FlowRunner(FrameLoop& loop, FlowHooks hooks, FlowOptions options)
    : loop_(loop), hooks_(std::move(hooks)), options_(std::move(options)) {}

// Nothing runs when the file does not parse: the parser's error goes into failure_ and
// kExitBadFlow sets this case apart from a step that failed. The flow's folder is remembered
// because CameraImage resolves its pictures against it.
int FlowRunner::RunFile(const std::string& path) {
    flowDirectory_ = fs::path(path).parent_path().string();
    auto steps = FlowParser::ParseFile(path);
    if (!steps) {
        failure_ = steps.error();
        return kExitBadFlow;
    }
    return Run(*steps);
}

// Returns 0 when every step passed, or kExitFailed at the first failure, with the later steps left
// unrun. failure_ is cleared first, so an earlier run's message does not survive a good one.
int FlowRunner::Run(const std::vector<FlowStep>& steps) {
    failure_.clear();
    std::ostream& log = options_.log ? *options_.log : std::cout;
    // The first screen is loaded at the end of a frame: run that frame, so that the flow begins
    // on a screen.
    if (!loop_.root())
        Frame();
    for (const FlowStep& step : steps) {
        std::string label = StepLabel(step);
        if (options_.verbose) {
            log << "line " << step.line << ": " << step.command;
            for (const auto& arg : step.args) {
                // A word that could not stand bare in a flow is logged in quotes: an empty one, or
                // one with a space, tab, quote, `#` or backslash. An empty argument thus stays
                // visible in the log.
                bool plain = !arg.empty() && arg.find_first_of(" \t\"#\\") == std::string::npos;
                log << " " << (plain ? arg : Quote(arg));
            }
            // std::endl flushes, so the line is already out if the step then hangs or crashes.
            log << std::endl;
        }
        // A quit fails the step after it, whatever that step is, even a mere check. A flow may
        // therefore end with the step that makes the app quit, as long as that step needs no
        // further frame.
        Status status = loop_.quitRequested() ? Status::Error("the app has quit") : RunStep(step);
        if (!status) {
            failure_ = "line " + std::to_string(step.line) + ": " + label + ": " + status.error();
            return kExitFailed;
        }
    }
    return 0;
}

// Returns false when the app had already quit before the call, and then runs nothing. The frame in
// which the app asks to quit still returns true, so callers notice the quit at their next Frame
// call or through quitRequested().
bool FlowRunner::Frame() {
    if (loop_.quitRequested())
        return false;
    loop_.RunFrame();
    if (!loop_.clock().deterministic()) {
        loop_.backend().WaitForNextFrame(loop_.targetFrameRate());
    } else {
        // The virtual clock runs frames as fast as they go, while a response or a decode takes
        // real time, more of it on a slower machine. So that a flow sees the same frames on
        // every machine, a frame with results under way waits until they are all handed over,
        // as if the work took no time: each then arrives in the next frame. A result that does
        // not come within resultWait (a request that hangs) is taken for slow; later frames
        // wait only for the results beyond the slow ones, so it costs that wait once. (Work
        // that starts in the frame in which a slow result ends is not told apart from it.)
        MainThreadQueue& queue = MainThreadQueue::Instance();
        // Lowers the count as slow results come in, so that it does not excuse new work. With one
        // hung request slowResults_ is 1; a second request makes two expected, and the frame waits
        // until one is left. Once the hung one ends too, the count falls to 0 and all results are
        // waited for again.
        slowResults_ = std::min(slowResults_, queue.ExpectedResults());
        if (queue.ExpectedResults() > slowResults_) {
            // The deadline is in real time: the virtual clock stands still while this thread waits
            // and could not end the wait.
            auto deadline = std::chrono::steady_clock::now() +
                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(options_.resultWait));
            if (!queue.WaitForExpectedAtMost(slowResults_, deadline))
                slowResults_ = queue.ExpectedResults();
        }
    }
    return true;
}

// Tests the condition before the first frame, so one that already holds costs no frame, and then
// after each frame. False means either that the limit passed or that the app quit; callers ask
// quitRequested() to tell which. The limit is in seconds of the loop's clock, not of real time.
bool FlowRunner::RunUntil(const std::function<bool()>& done, double limit) {
    if (done())
        return true;
    double end = loop_.clock().Now() + limit;
    // Frame times such as 1/60 do not add up exactly: sixty of them may fall a hair short of 1 s.
    // The slack of 1e-9 keeps that rounding from adding a frame.
    while (loop_.clock().Now() < end - 1e-9) {
        if (!Frame())
            return false;
        if (done())
            return true;
    }
    return false;
}

// `what` is the start of the message and the limit is added to it: "not loaded" with a limit of 10
// gives "not loaded after 10 s".
Status FlowRunner::Wait(const std::function<bool()>& done, double limit, const std::string& what) {
    if (RunUntil(done, limit))
        return Status::Ok();
    if (loop_.quitRequested())
        return Status::Error("the app quit while waiting");
    return Status::Error(what + " after " + FormatNumber(limit) + " s");
}

Status FlowRunner::RunStep(const FlowStep& step) {
    const auto& a = step.args;
    // An optional last word, such as the limit of a wait or the duration of a swipe, takes the
    // fallback when it is absent.
    auto arg = [&](std::size_t i, double fallback) {
        return i < a.size() ? Number(a[i]) : fallback;
    };
    auto at = [&](std::size_t i) { return static_cast<float>(arg(i, 0)); };
    switch (step.kind) {
        case FlowStepKind::Tap:
            return Tap(a[0]);
        case FlowStepKind::Click:
            return Tap(a[0], true);
        case FlowStepKind::TapText:
            return TapText(a[0]);
        case FlowStepKind::Type:
            return Type(a[0], a[1]);
        case FlowStepKind::Key:
            return PressKey(KeyFor(a[0]).value_or(Key::Back));
        case FlowStepKind::Swipe:
            return Move({{kTouchId, {at(0), at(1)}, {at(2), at(3)}}},
                        arg(4, options_.swipeSeconds));
        case FlowStepKind::Pinch: {
            // The third and fourth words are the distances between the two fingers, halved here to
            // offsets from the centre. At x 400, from 200 to 100, the left finger goes from 300 to
            // 350 and the right one from 500 to 450, both at height y.
            float x = at(0), y = at(1), from = at(2) / 2, to = at(3) / 2;
            return Move({{kTouchId, {x - from, y}, {x - to, y}},
                         {kTouchId + 1, {x + from, y}, {x + to, y}}},
                        options_.swipeSeconds);
        }
        case FlowStepKind::Frames:
            return RunFrames(static_cast<int>(arg(0, 0)));
        case FlowStepKind::Seconds:
            return RunSeconds(arg(0, 0));
        case FlowStepKind::WaitScreen:
            return WaitScreen(a[0], arg(1, options_.waitLimit));
        case FlowStepKind::WaitVisible:
            return WaitVisible(a[0], arg(1, options_.waitLimit));
        case FlowStepKind::WaitHidden:
            // Also met at once when no element has that name, so a misspelt name passes this step.
            return Wait([&] { return ActiveNamed(loop_.root(), a[0]).empty(); },
                        arg(1, options_.waitLimit), "still visible");
        case FlowStepKind::ExpectScreen:
            if (loop_.CurrentScreenName() != a[0])
                return Status::Error("on " + Quote(loop_.CurrentScreenName()));
            return Status::Ok();
        case FlowStepKind::ExpectVisible:
            return ExpectVisible(a[0], true);
        case FlowStepKind::ExpectHidden:
            return ExpectVisible(a[0], false);
        case FlowStepKind::ExpectInView:
            return ExpectInView(a[0]);
        case FlowStepKind::ExpectText:
            return ExpectText(a[0], a[1]);
        case FlowStepKind::ExpectNotification:
            return ExpectNotification(a[0]);
        case FlowStepKind::ExpectToast:
            return ExpectHook(hooks_.lastToast, a[0]);
        case FlowStepKind::ExpectOpenedUrl:
            return ExpectHook(hooks_.lastOpenedUrl, a[0]);
        case FlowStepKind::ExpectPref:
            return ExpectPref(a[0], a[1]);
        case FlowStepKind::ExpectFile:
        case FlowStepKind::ExpectNoFile:
            return ExpectFile(a[0], step.kind == FlowStepKind::ExpectFile);
        case FlowStepKind::Net:
            if (!hooks_.setNetwork)
                return Status::Error(kNotAvailable);
            // Any word but "on" switches the network off; that no other word than "off" gets here
            // is left to the parser.
            hooks_.setNetwork(a[0] == "on");
            return Status::Ok();
        case FlowStepKind::NetRate:
            if (!hooks_.setNetworkRate)
                return Status::Error(kNotAvailable);
            // Dereferenced without a test, so the word must have passed the parser's number check.
            // A fraction is cut off: 1500.7 becomes 1500.
            hooks_.setNetworkRate(static_cast<std::int64_t>(*FlowParser::ParseNumber(a[0])));
            return Status::Ok();
        case FlowStepKind::Theme:
            // Shown from the next frame on, as a change made in the settings would be.
            ui::SetThemeKind(a[0] == "dark" ? ui::ThemeKind::Dark : ui::ThemeKind::Light);
            // The frame is run here so that a check or a screenshot in the next step already meets
            // the new theme.
            return RunFrames(1);
        case FlowStepKind::ExpectContrast:
            return ExpectContrast();
        case FlowStepKind::Screenshot:
            return Screenshot(a[0]);
        case FlowStepKind::Dump:
            return Dump(a[0]);
        case FlowStepKind::CameraImage:
            return CameraImage(a[0]);
        case FlowStepKind::ExpectPartlyInView:
        case FlowStepKind::ExpectOutOfView:
            return ExpectPartlyInView(a[0], step.kind == FlowStepKind::ExpectPartlyInView);
        case FlowStepKind::ExpectVideoTime:
            return ExpectVideoTime(a[0], arg(1, 0));
        case FlowStepKind::TextSize:
            return SetTextSize(static_cast<int>(arg(0, 0)));
        case FlowStepKind::LocalTime:
            return SetLocalTime(a[0]);
        case FlowStepKind::ExpectTextsFit:
            return ExpectTextsFit();
    }
    return Status::Error("unknown step");
}

// Injects the key-down alone, with no matching key-up, and runs the one frame that handles it.
Status FlowRunner::PressKey(Key key) {
    InputEvent ev;
    ev.type = InputEvent::Type::KeyDown;
    ev.key = key;
    loop_.InjectEvent(ev);
    return Frame() ? Status::Ok() : Status::Error("the app has quit");
}

Status FlowRunner::ExpectContrast() {
    ContrastRules rules;
    rules.largeTextSize = options_.largeTextSize;
    std::vector<ContrastFinding> findings = FindLowContrast(*loop_.root(), rules);
    if (findings.empty())
        return Status::Ok();
    // The count comes first and the findings follow on lines of their own, so one run shows every
    // place to mend.
    return Status::Error(std::to_string(findings.size()) + " below the contrast needed:\n" +
                         DescribeFindings(findings));
}

Status FlowRunner::RunFrames(int count) {
    for (int i = count; i > 0; --i) {
        if (!Frame())
            return Status::Error("the app quit");
    }
    return Status::Ok();
}

// Seconds of the loop's clock: on a deterministic clock they pass as fast as the frames can be
// run. As in RunUntil, the small slack absorbs rounding in the summed frame times.
Status FlowRunner::RunSeconds(double seconds) {
    double end = loop_.clock().Now() + seconds;
    while (loop_.clock().Now() < end - 1e-9) {
        if (!Frame())
            return Status::Error("the app quit");
    }
    return Status::Ok();
}

Status FlowRunner::WaitScreen(const std::string& name, double limit) {
    // A name the loop does not know fails at once instead of using up the whole limit.
    if (!loop_.HasScreen(name))
        return Status::Error("no screen is named " + name);
    Status status = Wait([&] { return loop_.CurrentScreenName() == name; }, limit, "not loaded");
    if (!status)
        return Status::Error(status.error() + ", still on " + Quote(loop_.CurrentScreenName()));
    return status;
}

Status FlowRunner::WaitVisible(const std::string& name, double limit) {
    Status status =
        Wait([&] { return !ActiveNamed(loop_.root(), name).empty(); }, limit, "not visible");
    // An element that Find knows but ActiveNamed leaves out is inactive, which is a different
    // mistake in a flow from a wrong name, so the message says so.
    if (!status && loop_.Find(name))
        return Status::Error(status.error() + " (it exists but is not active)");
    return status;
}

// Judges the present moment without running a frame; a flow that must allow for a delay uses the
// wait steps. With `visible` false, a name that does not exist passes as well.
Status FlowRunner::ExpectVisible(const std::string& name, bool visible) {
    bool shown = !ActiveNamed(loop_.root(), name).empty();
    if (shown == visible)
        return Status::Ok();
    if (shown)
        return Status::Error("it is visible");
    return Status::Error(loop_.Find(name) ? "it is hidden" : "no element is so named");
}

// Serves both expect-partly-in-view and expect-out-of-view. Either way the element must be active:
// a hidden or missing one fails expect-out-of-view too, so the step cannot pass on a wrong name.
// Of several elements with the name, the first is judged.
Status FlowRunner::ExpectPartlyInView(const std::string& name, bool inView) {
    std::vector<Element*> found = ActiveNamed(loop_.root(), name);
    if (found.empty())
        return Status::Error(loop_.Find(name) ? "it is hidden" : "no element is so named");
    Element& target = *found.front();
    Vec2 screen = loop_.ScreenSize();
    Rect shown{0, 0, screen.x, screen.y};
    // Each enabled scroll view above the element cuts the visible area down further, so an element
    // scrolled out of an inner list counts as out of view even where its rectangle lies on the
    // screen.
    for (Element* up = target.parent(); up; up = up->parent()) {
        if (auto* scroll = up->Get<ScrollView>(); scroll && scroll->enabled())
            shown = shown.Intersect(up->WorldRect());
    }
    Rect seen = target.WorldRect().Intersect(shown);
    // Any overlap counts. On a screen 800 high, an element 50 high at y 790 shows 10 and is in
    // view; at y 800 it shows 0 and is not.
    bool visible = seen.w > 0 && seen.h > 0;
    if (visible == inView)
        return Status::Ok();
    Rect r = target.WorldRect();
    std::string where = "at (" + FormatNumber(r.x) + ", " + FormatNumber(r.y) + ") " +
                        FormatNumber(r.w) + "x" + FormatNumber(r.h);
    return Status::Error(visible ? "it is in view " + where : "it is out of view " + where);
}

Status FlowRunner::ExpectHook(const std::function<std::string()>& hook,
                              const std::string& expected) {
    if (!hook)
        return Status::Error(kNotAvailable);
    std::string found = hook();
    if (found != expected)
        return Status::Error("expected " + Quote(expected) + ", found " + Quote(found));
    return Status::Ok();
}

Status FlowRunner::SetTextSize(int percent) {
    if (!hooks_.setTextSize)
        return Status::Error(kNotAvailable);
    // The hook decides which sizes exist and returns false for the others; the list in the message
    // has to be kept in step with it.
    if (!hooks_.setTextSize(percent))
        return Status::Error(std::to_string(percent) + " is not one of 100, 125, 150, 200");
    return RunFrames(1);
}

Status FlowRunner::SetLocalTime(const std::string& time) {
    auto minutes = ParseTimeOfDay(time);
    if (!minutes)
        return Status::Error(Quote(time) + " does not read HH:MM");
    // The cast fails for a clock that follows real time, whose local time a flow cannot set.
    auto* clock = dynamic_cast<VirtualClock*>(&loop_.clock());
    if (!clock)
        return Status::Error("the local time is set on the virtual clock only (headless)");
    // Minutes since midnight become seconds: "07:30" is 450 minutes, so 27000. No frame is run
    // here; the app sees the new time in the frames of later steps.
    clock->SetLocalTimeOfDay(*minutes * 60.0);
    return Status::Ok();
}

Status FlowRunner::ExpectTextsFit() {
    if (!loop_.root())
        return Status::Error("no screen");
    std::vector<std::string> problems = TextFitProblems(*loop_.root(), loop_.ScreenSize());
    if (problems.empty())
        return Status::Ok();
    std::string message = std::to_string(problems.size()) + " text(s) do not fit:";
    // Lists at most six problems while the heading gives the full count: with 8 problems it says 8
    // and shows 6.
    for (std::size_t i = 0; i < problems.size() && i < 6; ++i)
        message += "\n  " + problems[i];
    return Status::Error(message);
}

Status FlowRunner::ExpectPref(const std::string& key, const std::string& expected) {
    if (!hooks_.prefAsText)
        return Status::Error(kNotAvailable);
    auto found = hooks_.prefAsText(key);
    // An unset preference fails even when the expected text is empty, so "not set" and "set to
    // nothing" stay distinct.
    if (!found)
        return Status::Error("expected " + Quote(expected) + ", not set");
    if (*found != expected)
        return Status::Error("expected " + Quote(expected) + ", found " + Quote(*found));
    return Status::Ok();
}

// Waits up to appearLimit for an active element of this name that can be pressed, and takes the
// first such one, so a blocked namesake does not stop the tap. `seen` keeps whether any candidate
// turned up in any of the frames, which decides between the two error messages.
Status FlowRunner::Tap(const std::string& name, bool quick) {
    Element* target = nullptr;
    bool seen = false;
    auto find = [&] {
        auto candidates = ActiveNamed(loop_.root(), name);
        seen = seen || !candidates.empty();
        for (Element* e : candidates) {
            if (Pressable(*e)) {
                target = e;
                return true;
            }
        }
        return false;
    };
    if (!RunUntil(find, options_.appearLimit)) {
        if (loop_.quitRequested())
            return Status::Error("the app quit while waiting");
        return Status::Error(seen ? name + " is not interactable" : "no active element " + name);
    }
    return Press(*target, name, quick);
}

Status FlowRunner::TapText(const std::string& text) {
    Element* target = nullptr;
    auto find = [&] {
        // The walk is not stopped at a match, so the tests of `target` turn the remaining visits
        // into no-ops and the first match in walk order wins. The text must match in full, and
        // both the button and the label carrying it must be usable.
        Walk(loop_.root(), [&](Element& e) {
            if (target || !e.Get<Button>() || !Usable(e) || !Pressable(e))
                return;
            Walk(&e, [&](Element& label) {
                auto* t = label.Get<Text>();
                if (!target && t && t->text == text && Usable(label))
                    target = &e;
            });
        });
        return target != nullptr;
    };
    if (!RunUntil(find, options_.appearLimit)) {
        if (loop_.quitRequested())
            return Status::Error("the app quit while waiting");
        return Status::Error("no active button shows " + Quote(text));
    }
    return Press(*target, target->name());
}

// Turns the wheel over the nearest enabled scroll view above the target, one notch and one frame
// at a time, as a user would. It reports nothing: without a scroll view or further room it just
// returns, and Reachable judges where the target ended up. 400 turns bound the loop.
void FlowRunner::ScrollIntoView(Element& target) {
    float lastTurn = 0;
    for (int turn = 0; turn < 400; ++turn) {
        Element* viewport = target.parent();
        while (viewport && !(viewport->Get<ScrollView>() && viewport->Get<ScrollView>()->enabled()))
            viewport = viewport->parent();
        if (!viewport)
            return;
        const ScrollView& scroll = *viewport->Get<ScrollView>();
        Vec2 screen = loop_.ScreenSize();
        // Clipped to the screen so that the wheel event, sent at the centre of this area, lands on
        // the part of the view that is shown.
        Rect view = viewport->WorldRect().Intersect({0, 0, screen.x, screen.y});
        Rect r = target.WorldRect();
        float notches = 0;
        // A positive notch moves towards the start of the content, a negative one towards its end.
        // The offset tests stop the turning at either end, and r.y > view.y keeps a target whose
        // top is already at the view's edge from being pushed out above it.
        if (r.y < view.y && scroll.offset() > 0) {
            notches = 1;
        } else if (r.y + r.h > view.y + view.h && r.y > view.y &&
                   scroll.offset() < scroll.MaxOffset()) {
            notches = -1;
        }
        // Done, or the element is taller than the view and its top has been passed.
        if (notches == 0 || notches == -lastTurn)
            return;
        lastTurn = notches;
        float before = scroll.offset();
        InputEvent wheel;
        wheel.type = InputEvent::Type::Wheel;
        wheel.position = view.Center();
        wheel.wheel = notches;
        loop_.InjectEvent(wheel);
        // An unchanged offset means the wheel had no effect, for instance because another element
        // took it, so more turns would not help.
        if (!Frame() || scroll.offset() == before)
            return;
    }
}

// Scrolls the target into view where it can, then checks that a touch at its centre would reach
// it. It injects no press itself; Press and Type call it before they act.
Status FlowRunner::Reachable(Element& target, const std::string& label) {
    ScrollIntoView(target);
    Vec2 point = target.WorldRect().Center();
    Vec2 screen = loop_.ScreenSize();
    std::string at = "(" + FormatNumber(point.x) + ", " + FormatNumber(point.y) + ")";
    // The right and bottom edges are outside: on a screen 400 wide, x 399.5 is on it and x 400 is
    // not.
    if (point.x < 0 || point.y < 0 || point.x >= screen.x || point.y >= screen.y)
        return Status::Error(label + " is off the screen at " + at);
    // A user presses what is on top at that point; the press counts when it reaches the same
    // handler as the element (a touch on a button's label presses the button).
    Element* hit = loop_.events().Raycast(*loop_.root(), point);
    if (!hit)
        return Status::Error(label + " takes no touch at " + at);
    if (!IsInside(hit, &target) && NearestHandler(hit) != NearestHandler(&target))
        return Status::Error(label + " is covered by " + hit->name());
    return Status::Ok();
}

Status FlowRunner::Press(Element& target, const std::string& label, bool quick) {
    if (Status reachable = Reachable(target, label); !reachable)
        return reachable;
    InputEvent down;
    down.type = InputEvent::Type::PointerDown;
    down.touchId = kTouchId;
    // Read again after Reachable, because scrolling may have moved the element.
    down.position = target.WorldRect().Center();
    loop_.InjectEvent(down);
    // The release copies the position of the press, so it comes at the same point even if the
    // element moves in the frame between them.
    InputEvent up = down;
    up.type = InputEvent::Type::PointerUp;
    if (quick) {
        // Both before the next frame, as a touchpad tap arrives: the app sees the press in
        // that frame and the release in the one after.
        loop_.InjectEvent(up);
        if (!Frame() || !Frame())
            return Status::Error("the app has quit");
        return Status::Ok();
    }
    if (!Frame())
        return Status::Error("the app has quit");
    loop_.InjectEvent(up);
    if (!Frame())
        return Status::Error("the app has quit");
    return Status::Ok();
}

// Stricter than ExpectPartlyInView: the whole rectangle must lie within the screen and within each
// masked ancestor, and a touch at its centre must reach it. Nothing is scrolled, since the step
// judges the screen as it stands.
Status FlowRunner::ExpectInView(const std::string& name) {
    auto candidates = ActiveNamed(loop_.root(), name);
    if (candidates.empty())
        return Status::Error("no active element " + name);
    Element& target = *candidates.front();
    Vec2 screen = loop_.ScreenSize();
    Rect shown{0, 0, screen.x, screen.y};
    for (Element* e = target.parent(); e; e = e->parent()) {
        if (e->Get<Mask>())
            shown = shown.Intersect(e->WorldRect());
    }
    // Within half a pixel: edges fall between pixels.
    const Rect& r = target.WorldRect();
    // With a view that ends at 800, a bottom edge at 800.4 still passes and one at 800.6 fails.
    constexpr float kSlack = 0.5f;
    if (r.x < shown.x - kSlack || r.y < shown.y - kSlack ||
        r.x + r.w > shown.x + shown.w + kSlack || r.y + r.h > shown.y + shown.h + kSlack) {
        auto px = [](float v) { return FormatNumber(v); };
        return Status::Error(name + " at (" + px(r.x) + ", " + px(r.y) + ") " + px(r.w) + "x" +
                             px(r.h) + " is not wholly in view (" + px(shown.x) + ", " +
                             px(shown.y) + ") " + px(shown.w) + "x" + px(shown.h));
    }
    Vec2 point = r.Center();
    Element* hit = loop_.events().Raycast(*loop_.root(), point);
    if (!hit)
        return Status::Error(name + " takes no touch at its centre");
    // The same rule as in Reachable, so an element that passes here is not reported as covered
    // when the next step taps it on an unchanged screen.
    if (!IsInside(hit, &target) && NearestHandler(hit) != NearestHandler(&target))
        return Status::Error(name + " is covered by " + hit->name());
    return Status::Ok();
}

Status FlowRunner::Type(const std::string& name, const std::string& text) {
    InputField* field = nullptr;
    auto find = [&] {
        for (Element* e : ActiveNamed(loop_.root(), name)) {
            // The assignment inside the condition is intended: it keeps the first active element
            // of this name that has an InputField and leaves `field` null when none has.
            if ((field = e->Get<InputField>()))
                return true;
        }
        return false;
    };
    if (!RunUntil(find, options_.appearLimit)) {
        if (loop_.quitRequested())
            return Status::Error("the app quit while waiting");
        return Status::Error(ActiveNamed(loop_.root(), name).empty()
                                 ? "no active element " + name
                                 : name + " is not an input field");
    }
    if (!field->IsInteractable())
        return Status::Error(name + " is not interactable");
    // Typing starts with a press on the field, so the field must be reachable by a touch.
    if (Status reachable = Reachable(field->element(), name); !reachable)
        return reachable;
    // No press is sent: once Reachable has shown that a touch would land, the field is edited
    // directly. Focus comes before the text and EndEdit after it, as in an edit by hand, and the
    // frame below lets the app react.
    field->Focus();
    field->SetText(text);
    field->EndEdit();
    return Frame() ? Status::Ok() : Status::Error("the app has quit");
}

// Moves all fingers in step along straight paths: one frame with the presses, one frame for each
// set of moves, and a last one with the releases. Each finger needs a touchId of its own, which is
// how the events of a pinch are told apart.
Status FlowRunner::Move(const std::vector<FingerPath>& fingers, double seconds) {
    auto inject = [&](InputEvent::Type type, float fraction) {
        for (const auto& f : fingers) {
            InputEvent ev;
            ev.type = type;
            ev.touchId = f.touchId;
            ev.position = f.from + (f.to - f.from) * fraction;
            loop_.InjectEvent(ev);
        }
    };
    inject(InputEvent::Type::PointerDown, 0);
    if (!Frame())
        return Status::Error("the app has quit");
    double start = loop_.clock().Now();
    // The fingers are where they should be at the start of the frame that sees them. A frozen
    // clock cannot keep the loop going: the frame count bounds it as well.
    double frameLimit = seconds * 1000 + 2;
    for (int frame = 1;; ++frame) {
        // Looks one frame ahead. With a duration of 0.2 s and a DeltaTime of 0.05 s, the first
        // moves put the fingers at 0.25, 0.5 and 0.75 of the way. A duration of 0 jumps to the end
        // in the first move.
        double next = loop_.clock().Now() + loop_.clock().DeltaTime();
        float fraction =
            seconds > 0 ? static_cast<float>(std::clamp((next - start) / seconds, 0.0, 1.0)) : 1.f;
        if (frame >= frameLimit)
            fraction = 1;
        inject(InputEvent::Type::PointerMove, fraction);
        if (!Frame())
            return Status::Error("the app has quit");
        if (fraction >= 1)
            break;
    }
    // Sent after the frame that saw the fingers at their end points, so the release adds no
    // movement of its own.
    inject(InputEvent::Type::PointerUp, 1);
    return Frame() ? Status::Ok() : Status::Error("the app has quit");
}

Status FlowRunner::ExpectText(const std::string& name, const std::string& expected) {
    auto candidates = ActiveNamed(loop_.root(), name);
    if (candidates.empty())
        return Status::Error("no active element " + name);
    Element& e = *candidates.front();
    std::string found;
    // The input field is asked first, so that the step compares the field's own text and not that
    // of some label ShownText might find.
    if (auto* field = e.Get<InputField>()) {
        found = field->text();
    } else if (const Text* text = ShownText(e)) {
        found = text->text;
    } else {
        return Status::Error(name + " shows no text");
    }
    if (found != expected)
        return Status::Error("expected " + Quote(expected) + ", found " + Quote(found));
    return Status::Ok();
}

Status FlowRunner::ExpectVideoTime(const std::string& name, double expected) {
    auto candidates = ActiveNamed(loop_.root(), name);
    if (candidates.empty())
        return Status::Error("no active element " + name);
    const VideoPlayer* player = candidates.front()->Get<VideoPlayer>();
    if (!player)
        return Status::Error(name + " plays no video");
    // The virtual clock plays exact times; the flow writes them to the microsecond at most.
    double found = player->time();
    // Half a microsecond either way: with 1.25 expected, 1.2500004 passes and 1.250001 fails.
    if (std::abs(found - expected) > 5e-7) {
        char text[32];
        // Six decimals, because the %g of FormatNumber would shorten 12.345678 to 12.3457 and
        // could hide the very difference being reported.
        std::snprintf(text, sizeof text, "%.6f", found);
        return Status::Error("expected " + FormatNumber(expected) + " s, played " + text + " s");
    }
    return Status::Ok();
}

Status FlowRunner::ExpectNotification(const std::string& expected) {
    // Relies on the element name "NotificationBox" and on the message being its first child; a
    // change to either in the notification's layout must be made here too. A box without a child
    // or text reads as an empty message.
    auto boxes = ActiveNamed(loop_.root(), "NotificationBox");
    if (boxes.empty())
        return Status::Error("expected " + Quote(expected) + ", no notification is shown");
    Element* message = boxes.front()->Child(0);
    const Text* text = message ? ShownText(*message) : nullptr;
    std::string found = text ? text->text : "";
    if (found != expected)
        return Status::Error("expected " + Quote(expected) + ", found " + Quote(found));
    return Status::Ok();
}

Status FlowRunner::ExpectFile(const std::string& path, bool shouldExist) {
    if (hooks_.storageRoot.empty())
        return Status::Error(kNotAvailable);
    if (!StaysInside(path))
        return Status::Error("the path must stay inside the storage root");
    std::error_code ec;
    // With the error_code overload a path that cannot be examined counts as absent instead of
    // throwing.
    bool exists = fs::exists(fs::path(hooks_.storageRoot) / path, ec);
    if (exists != shouldExist)
        return Status::Error(exists ? "the file exists" : "no such file");
    return Status::Ok();
}

Status FlowRunner::CameraImage(const std::string& path) {
    if (!hooks_.cameraImage)
        return Status::Error(kNotAvailable);
    if (!StaysInside(path))
        return Status::Error("the picture must lie in the flow's folder");
    // flowDirectory_ is empty when Run was called without RunFile or when the flow's path has no
    // folder part; the working directory then stands in.
    fs::path full = (flowDirectory_.empty() ? fs::path(".") : fs::path(flowDirectory_)) / path;
    std::error_code ec;
    if (!fs::is_regular_file(full, ec))
        return Status::Error("no picture " + full.string());
    hooks_.cameraImage(full.string());
    return Frame() ? Status::Ok() : Status::Error("the app has quit");
}

// Turns a flow's file name into a full path and creates the folders it needs: "shots/a.png" with
// the output directory "out" creates out/shots. Folders that already exist are no error.
Result<std::string> FlowRunner::OutputPath(const std::string& file) {
    if (!StaysInside(file))
        return Result<std::string>::Error("the path must stay inside the output directory");
    fs::path full =
        (options_.outputDirectory.empty() ? fs::path(".") : fs::path(options_.outputDirectory)) /
        file;
    std::error_code ec;
    fs::create_directories(full.parent_path(), ec);
    if (ec)
        return Result<std::string>::Error("cannot create " + full.parent_path().string() + ": " +
                                          ec.message());
    return full.string();
}

Status FlowRunner::Screenshot(const std::string& file) {
    auto path = OutputPath(file);
    if (!path)
        return path.status();
    // No frame is run first, so the picture shows what the steps before this one left.
    if (!loop_.backend().SaveScreenshot(*path))
        return Status::Error("could not save " + *path);
    return Status::Ok();
}

Status FlowRunner::Dump(const std::string& file) {
    auto path = OutputPath(file);
    if (!path)
        return path.status();
    // Without a screen "root" is null, so a dump still works and shows that nothing was loaded.
    nlohmann::json tree = {
        {"screen", loop_.CurrentScreenName()},
        {"time", loop_.clock().Now()},
        {"screenSize", {{"w", loop_.ScreenSize().x}, {"h", loop_.ScreenSize().y}}},
        {"root", loop_.root() ? DumpElement(*loop_.root()) : nlohmann::json()},
    };
    // Texts are valid UTF-8 once in an element; anything else in the tree (an element's name)
    // that is not is written with U+FFFD rather than ending the flow.
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    out << tree.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    // Also catches a file that could not be opened, since the stream then stays in its failed
    // state through the write.
    if (!out)
        return Status::Error("could not write " + *path);
    return Status::Ok();
}

}  // namespace vireon
