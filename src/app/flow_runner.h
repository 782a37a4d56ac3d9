// Runs a flow against the live app: each step drives the frame loop as a user would (pointer
// events, keys, typing) or looks at what the user would see (the screen, elements that are
// shown, their texts), running as many frames as it needs.
//
// Steps run between frames, on the UI thread, after FrameLoop::RunFrame() has returned. A press
// is a pointer down at the element's centre in one frame and the pointer up in the next, so
// handlers run inside the frame's input step just as for a real touch. Waits are bounded by app
// time (the virtual clock headless, the real clock in a window), so a flow never hangs.
//
// A failed step stops the flow; failure() then reads "line 12: expect-text serialInput:
// expected "H8A1001", found """. What the runtime cannot see (toasts, opened addresses,
// preferences, the network) the app hands in through FlowHooks; a step whose hook is missing
// fails with "not available in this build" rather than passing unnoticed.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "app/flow_parser.h"
#include "platform/runtime/result.h"
#include "platform/ui/geometry.h"
#include "platform/ui/input.h"

namespace vireon {

class Element;
class FrameLoop;

struct FlowHooks {
    std::function<std::string()> lastToast;
    std::function<std::string()> lastOpenedUrl;
    // A preference as text, or nothing when it is not set.
    std::function<std::optional<std::string>(const std::string&)> prefAsText;
    // Takes the device's connection away (false) or gives it back (true).
    std::function<void(bool)> setNetwork;
    // The most the device's link receives each second from now on (0: no limit).
    std::function<void(std::int64_t)> setNetworkRate;
    // The folder that expect-file and expect-no-file paths are relative to.
    std::string storageRoot;
    // Gives the serial scan a picture as its camera's next frames.
    std::function<void(const std::string& path)> cameraImage;
    // Chooses the text size (percent) as the settings screen would; false when refused.
    std::function<bool(int percent)> setTextSize;
};

struct FlowOptions {
    // Where screenshot and dump files go; created as needed. Empty: the current directory.
    std::string outputDirectory;
    bool verbose = false;
    std::ostream* log = nullptr;  // where verbose lines go; null: standard output
    double waitLimit = 30;        // seconds of app time for wait-screen, wait-visible, wait-hidden
    double appearLimit = 5;       // seconds of app time a pressed element may take to appear
    double swipeSeconds = 0.3;    // the default length of swipe and pinch
    // Headless: how long (real time) a frame waits for the results under way to be handed over
    // before it takes them for slow and lets the virtual clock go on without them.
    double resultWait = 10;
    // The text size (layout units) from which expect-contrast takes a text for large.
    float largeTextSize = 63;
};

class FlowRunner {
public:
    static constexpr int kTouchId = 90;  // clear of the mouse's and the touch screen's ids
    static constexpr int kExitFailed = 1;
    static constexpr int kExitBadFlow = 2;

    FlowRunner(FrameLoop& loop, FlowHooks hooks, FlowOptions options = {});

    // Runs the steps in order. Returns 0 when every step passed, kExitFailed at the first that
    // failed (failure() says which and why).
    int Run(const std::vector<FlowStep>& steps);
    // Reads, checks and runs a flow file; kExitBadFlow when it cannot be read or parsed.
    int RunFile(const std::string& path);

    const std::string& failure() const { return failure_; }

private:
    struct FingerPath {
        int touchId = kTouchId;
        Vec2 from;
        Vec2 to;
    };

    Status RunStep(const FlowStep& step);

    // Runs one frame; false when the app has quit.
    bool Frame();
    // Runs frames until `done` holds or `limit` seconds of app time have passed.
    bool RunUntil(const std::function<bool()>& done, double limit);

    // `quick`: the press and its release arrive in one frame (a touchpad tap), as `click` does.
    Status Tap(const std::string& name, bool quick = false);
    Status TapText(const std::string& text);
    // A key that goes down in the next frame.
    Status PressKey(Key key);
    Status RunFrames(int count);
    Status ExpectContrast();
    Status RunSeconds(double seconds);
    Status WaitScreen(const std::string& name, double limit);
    Status WaitVisible(const std::string& name, double limit);
    // Brings an element inside a scroll view into the view, as a user would: by turning the
    // wheel over the view a notch at a time until the element is wholly in view or the view
    // goes no further. An element out of reach stays where it is, and Reachable says so.
    void ScrollIntoView(Element& target);
    // Whether a touch at the element's centre would reach it (on the screen, not covered).
    Status Reachable(Element& target, const std::string& label);
    Status Press(Element& target, const std::string& label, bool quick = false);
    // The element is wholly on the screen and in its scroll view's shown part as it stands (no
    // scrolling), and a touch at its centre reaches it.
    Status ExpectInView(const std::string& name);
    Status Type(const std::string& name, const std::string& text);
    Status Move(const std::vector<FingerPath>& fingers, double seconds);
    Status Wait(const std::function<bool()>& done, double limit, const std::string& what);
    Status ExpectVisible(const std::string& name, bool visible);
    // Whether an active element so named shows some of itself where the user sees it: on the
    // screen and inside the part of its scroll view that shows.
    Status ExpectPartlyInView(const std::string& name, bool inView);
    // A value the app reports through a hook (the last toast, the last address opened).
    Status ExpectHook(const std::function<std::string()>& hook, const std::string& expected);
    Status ExpectPref(const std::string& key, const std::string& expected);
    Status ExpectText(const std::string& name, const std::string& expected);
    Status ExpectNotification(const std::string& expected);
    // The played time of the video player on the element, exact to the microsecond.
    Status ExpectVideoTime(const std::string& name, double expected);
    Status SetTextSize(int percent);
    Status SetLocalTime(const std::string& time);
    Status ExpectTextsFit();
    Status ExpectFile(const std::string& path, bool shouldExist);
    Status CameraImage(const std::string& path);
    Status Screenshot(const std::string& file);
    Status Dump(const std::string& file);
    Result<std::string> OutputPath(const std::string& file);

    FrameLoop& loop_;
    FlowHooks hooks_;
    FlowOptions options_;
    std::string failure_;
    // Results under way that a frame waited for in vain (a request that hangs); frames wait
    // only for those beyond them.
    std::size_t slowResults_ = 0;
    // The folder of the flow file being run: camera-image pictures are found there.
    std::string flowDirectory_;
};

}  // namespace vireon
