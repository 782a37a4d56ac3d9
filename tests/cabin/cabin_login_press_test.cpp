// A press on the cabin login belongs to what was under the finger when it went down: on the
// first start the info section appears when the language list arrives, and a login tap whose
// press came just before it still logs in.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "cabin_test.h"
#include "core/static_variables.h"
#include "platform/ui/event_system.h"
#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"

namespace vireon::test {
namespace {

class CabinLoginPressTest : public CabinTest {};

TEST_F(CabinLoginPressTest, ALoginPressedAsTheInfoSectionAppearsStillLogsIn) {
    // The language list is held back until the press is down.
    auto held = std::make_shared<std::atomic<bool>>(true);
    proxy_->SetIntercept([held](const httplib::Request& request, httplib::Response&) {
        if (request.path.rfind("/api/getLangs/", 0) == 0) {
            while (*held)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    });
    StaticVariables::languages.reset();
    app_.Load("CabinLogin");
    app_.Frames(2);
    ASSERT_FALSE(app_.Get("infoSection").ActiveInHierarchy());
    app_.Get("serialInput").Get<InputField>()->SetText(kSerial);

    Vec2 at = app_.Get("LoginButtonClicked").WorldRect().Center();
    InputEvent press;
    press.type = InputEvent::Type::PointerDown;
    press.position = at;
    app_.loop().InjectEvent(press);
    app_.Frames(1);
    *held = false;
    ASSERT_TRUE(app_.RunUntil([&] { return app_.Get("infoSection").ActiveInHierarchy(); }));
    // The section now lies over the button the finger is on.
    Element* under = app_.loop().events().Raycast(*app_.loop().root(), at);
    bool covered = true;
    for (Element* e = under; e; e = e->parent())
        covered = covered && e->name() != "LoginButtonClicked";
    ASSERT_TRUE(covered) << "the info section does not cover the button; the test shows nothing";

    InputEvent release = press;
    release.type = InputEvent::Type::PointerUp;
    app_.loop().InjectEvent(release);
    app_.Frames(1);
    EXPECT_EQ(app_.Get("loginButtonText").Get<Text>()->text, "Loading...");
    EXPECT_TRUE(app_.RunUntil([&] { return OnScreen("MainMenu"); }));
}

}  // namespace
}  // namespace vireon::test
