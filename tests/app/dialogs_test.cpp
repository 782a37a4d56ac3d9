// The two dialogs: a waiting task resumes at its next per-frame check after an answer, and
// an empty serial keeps the serial dialog open with a toast.
#include <gtest/gtest.h>

#include "core/dialogs.h"
#include "core/popup_setup_script.h"
#include "core/toast.h"
#include "platform/ui/widgets.h"
#include "screens/dialogs.h"
#include "support/app_harness.h"

namespace vireon {
namespace {

struct Asker : Component {
    std::shared_ptr<DialogAnswer> answer;
    int resumedAtFrame = -1;
    Task<> Ask(PopupSetupScript& popup) {
        answer = popup.answer;
        popup.Setup("Download updates?");
        // A named awaitable: the predicate owns a reference to the answer (see task.h).
        auto answered = Until([a = answer] { return !a->stopped; });
        co_await answered;
        resumedAtFrame = static_cast<int>(FrameLoop::Current()->clock().FrameCount());
    }
};

TEST(Dialogs, YesAnswersAndTheWaitingTaskResumes) {
    testing::AppHarness app(false);
    app.loop().RegisterScreen("S", [] {
        auto root = std::make_unique<Element>("Canvas");
        root->Add<Asker>();
        return root;
    });
    app.Load("S");
    auto* popup = &Instantiate<PopupSetupScript>(PopupDialog(), *app.loop().root());
    auto* asker = app.loop().root()->Get<Asker>();
    asker->StartTask(asker->Ask(*popup));
    app.Frames(2);
    EXPECT_TRUE(popup->stopped);
    EXPECT_EQ(asker->resumedAtFrame, -1);
    EXPECT_EQ(app.Get("popupText").Get<Text>()->text, "Download updates?");

    app.Tap("OnClick_YES");  // pressed in the frame of the pointer's release
    EXPECT_EQ(app.Find("Popup#0"), nullptr) << "destroyed at the end of that frame";
    ASSERT_TRUE(asker->answer);
    EXPECT_TRUE(asker->answer->yes);
    EXPECT_FALSE(asker->answer->no);
    EXPECT_NE(asker->resumedAtFrame, -1);
}

// The back key answers the dialog on top ("no", "cancel") and is not also the screen's back.
TEST(Dialogs, BackKeyClosesTheDialogOnTopOnly) {
    struct BackCounter : Component {
        int backs = 0;
        void Update() override {
            if (FrameLoop::Current()->input().BackPressed())
                ++backs;
        }
    };
    testing::AppHarness app(false);
    app.loop().RegisterScreen("S", [] {
        auto root = std::make_unique<Element>("Canvas");
        root->Add<BackCounter>();
        return root;
    });
    app.Load("S");
    auto& counter = *app.loop().root()->Get<BackCounter>();
    auto popup = Instantiate<PopupSetupScript>(PopupDialog(), *app.loop().root()).answer;
    auto serial = Instantiate<SerialDialogSetupScript>(SerialDialog(), *app.loop().root()).answer;
    app.Frames(1);
    app.PressKey(Key::Back);
    EXPECT_TRUE(serial->cancel) << "the serial dialog, drawn last, is on top";
    EXPECT_FALSE(popup->no);
    app.RunFor(SerialDialogSetupScript::kCloseDelay + 0.05);  // the serial dialog goes
    app.PressKey(Key::Back);
    EXPECT_TRUE(popup->no);
    EXPECT_FALSE(popup->yes);
    EXPECT_EQ(counter.backs, 0);
    app.PressKey(Key::Back);
    EXPECT_EQ(counter.backs, 1) << "with no dialog left, the screen has the back key";
}

// A controller asks through the service with the question the screens' definition filled in.
TEST(Dialogs, TheServiceAsksWithTheTemplateOfTheScreens) {
    testing::AppHarness app;  // registers the screens, which fill the service
    app.loop().RegisterScreen("S", [] { return std::make_unique<Element>("Canvas"); });
    app.Load("S");
    Element& root = *app.loop().root();
    EXPECT_FALSE(Dialogs::YesNoOpen(root));
    std::shared_ptr<DialogAnswer> answer = Dialogs::AskYesNo(root, "Delete the guide?");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->stopped);
    EXPECT_EQ(app.Get("Popup#0").parent(), &root);
    EXPECT_EQ(app.Get("popupText").Get<Text>()->text, "Delete the guide?");
    EXPECT_TRUE(Dialogs::YesNoOpen(root));
    app.Frames(1);  // laid out, so that a tap finds its buttons
    app.Tap("OnClick_No");
    EXPECT_FALSE(Dialogs::YesNoOpen(root));
    EXPECT_FALSE(answer->stopped);
    EXPECT_TRUE(answer->no);

    // Unfilled, it asks nothing and says so.
    Dialogs::Fill(Template());
    EXPECT_EQ(Dialogs::AskYesNo(root, "Delete the guide?"), nullptr);
    EXPECT_FALSE(Dialogs::YesNoOpen(root));
    Dialogs::Fill(PopupDialog());
}

TEST(Dialogs, EmptySerialShowsAToastAndStaysOpen) {
    testing::AppHarness app(false);
    app.loop().RegisterScreen("S", [] { return std::make_unique<Element>("Canvas"); });
    app.Load("S");
    auto* script = &Instantiate<SerialDialogSetupScript>(SerialDialog(), *app.loop().root());
    script->Setup("H8A1001");
    app.Frames(1);
    EXPECT_EQ(script->placeholder->text, "H8A1001");
    app.Tap("OnClick_CONTINUE");
    EXPECT_EQ(app.session().toast().lastMessage(), "Machine number can't be empty");
    EXPECT_TRUE(script->stopped);
    ASSERT_NE(app.Find("SerialDialog#0"), nullptr);

    script->inputField->SetText("F6B2001");
    app.Tap("OnClick_CONTINUE");
    EXPECT_FALSE(script->stopped);
    EXPECT_EQ(script->newSerial, "F6B2001");
    EXPECT_NE(app.Find("SerialDialog#0"), nullptr) << "destroyed 0.1 s later";
    app.RunFor(0.15);
    EXPECT_EQ(app.Find("SerialDialog#0"), nullptr);
}

}  // namespace
}  // namespace vireon
