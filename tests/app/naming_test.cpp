// Flows find elements by the controller field that holds them: each element a field refers to
// is named exactly as that field. A builder that names a part after anything else breaks the
// flows, so every field of the screens is checked here, screen by screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/notification_manager.h"
#include "core/popup_setup_script.h"
#include "core/static_variables.h"
#include "languages/language_manager.h"
#include "login/login_page_manager.h"
#include "platform/ui/graphics.h"
#include "platform/ui/template.h"
#include "platform/ui/widgets.h"
#include "screens/dialogs.h"
#include "support/app_harness.h"
#include "viewer/eula_manager.h"
#include "viewer/info_page_manager.h"
#include "viewer/page_component_setup.h"
#include "viewer/page_manager.h"
#include "viewer/start_page_manager.h"
#include "viewer/visnav_button_setup.h"
#include "viewer/visnav_manager.h"

namespace vireon {
namespace {

// Each test loads a screen in the app harness, runs a frame or two, takes a controller from the
// element that holds it and lists that controller's fields as pairs of expected name and actual
// element. F builds a pair from a field holding a component and E from one holding an element;
// both come down to an element, whose name ExpectNamedAfterFields compares. Tests that need guide
// content write its files and set the shared StaticVariables before they load the screen.
struct Field {
    const char* name;
    const Component* part;  // the component the field holds
    // The one pointer the check looks at; null means the field was never set.
    const Element* element = nullptr;
};

// A null part becomes a null element instead of being dereferenced here, so an unset field is
// reported by name in ExpectNamedAfterFields.
Field F(const char* name, const Component* part) {
    return {name, part, part ? &part->element() : nullptr};
}
Field E(const char* name, const Element* element) {
    return {name, nullptr, element};
}

// A null field ends the check of its own list, since ASSERT_NE returns from this function, but the
// calling test goes on to its next list. A wrong name is only recorded: with the second of four
// fields misnamed, the other three are still compared.
void ExpectNamedAfterFields(const std::vector<Field>& fields) {
    for (const Field& field : fields) {
        ASSERT_NE(field.element, nullptr) << field.name << " is not set";
        EXPECT_EQ(field.element->name(), field.name);
    }
}

// The holder is an element name and need not resemble the type: "Main Camera" holds the
// PageManager. The reference points into the loaded screen, so call this after Load and do not use
// the result once another screen is loaded.
template <typename T>
T& ControllerOf(testing::AppHarness& app, const std::string& holder) {
    return Require<T>(app.Get(holder));
}

TEST(Naming, LoginPageFields) {
    testing::AppHarness app;
    app.Load("LoginPage");
    app.Frames(2);
    auto& m = ControllerOf<LoginPageManager>(app, "LoginPageManager");
    // The field holds an element, not the controller on it, so the component is fetched here and
    // checked for null before its titleText is read.
    auto* chooser = m.languageManager->Get<LanguageManager>();
    ASSERT_NE(chooser, nullptr);
    ExpectNamedAfterFields({
        E("onlineOfflineSelectionBox", m.onlineOfflineSelectionBox),
        E("languageSelectionBox", m.languageSelectionBox),
        E("findingSerialGuide", m.findingSerialGuide),
        F("openButtonText", m.openButtonText),
        F("serialInput", m.serialInput),
        F("onlineToggle", m.onlineToggle),
        F("offlineToggle", m.offlineToggle),
        F("currentToggle", m.currentToggle),
        F("onlineOfflineTitle", m.onlineOfflineTitle),
        F("onlineToggleText", m.onlineToggleText),
        F("offlineToggleText", m.offlineToggleText),
        F("currentToggleText", m.currentToggleText),
        E("loadingIcon", m.loadingIcon),
        E("updateAvailableText", m.updateAvailableText),
        E("languageManager", m.languageManager),
        E("checkingIcon", m.checkingIcon),
        E("downloadProgress", m.downloadProgress),
        F("titleText", chooser->titleText),
    });
    auto& box = Require<NotificationManager>(app.Get("NotificationBox"));
    ExpectNamedAfterFields({F("notificationText", box.notificationText)});
}

TEST(Naming, StartPageTermsAndSafetyFields) {
    testing::AppHarness app;
    std::filesystem::path root = app.dataDir() / "offline" / "H8A1001";
    std::filesystem::create_directories(root / "pages" / "en");
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the screen loads.
    std::ofstream(root / "pages" / "en" / "info.text") << R"({"name": "H8"})";
    // The path built above has no trailing slash, so one is added.
    StaticVariables::currentPath = root.string() + "/";
    StaticVariables::currentLanguage = "en";
    app.Load("GuideStartPage");
    app.Frames(1);
    auto& start = ControllerOf<StartPageManager>(app, "StartPageManager");
    auto& eula = ControllerOf<EULAManager>(app, "EulaPanel");
    auto& safety = ControllerOf<SafetyQuestionManager>(app, "SafetyQuestion");
    // The element in start.eula is named "eula", so it is a different one from "EulaPanel", which
    // holds the EULAManager.
    ExpectNamedAfterFields({
        F("machineName", start.machineName),
        F("machineImage", start.machineImage),
        E("eula", start.eula),
        F("mainTitle", eula.mainTitle),
        F("eulaToggleButton", eula.eulaToggleButton),
        F("eulaToggleText", eula.eulaToggleText),
        F("backText", eula.backText),
        F("nextText", eula.nextText),
        E("SafetyQuestion", eula.SafetyQuestion),
        F("safetyText", safety.safetyText),
        F("declineButtonText", safety.declineButtonText),
        F("acceptButtonText", safety.acceptButtonText),
    });
    // The section labels are the start page's button1 to button4.
    ExpectNamedAfterFields({F("button1", start.button1), F("button2", start.button2),
                            F("button3", start.button3), F("button4", start.button4)});
}

TEST(Naming, InfoPageAndDialogFields) {
    testing::AppHarness app;
    app.Load("InfoPage");
    app.Frames(1);
    auto& info = ControllerOf<InfoPageManager>(app, "InfoPageManager");
    ExpectNamedAfterFields({F("headerText", info.headerText), F("infoText", info.infoText),
                            F("mainTitle", info.mainTitle)});

    // The dialogs are not part of InfoPage; they are built from their templates under the loop's
    // root.
    auto& popup = Instantiate<PopupSetupScript>(PopupDialog(), *app.loop().root());
    auto& serial = Instantiate<SerialDialogSetupScript>(SerialDialog(), *app.loop().root());
    // An instance is named after its template with a number, not after a field. The serial dialog
    // is made second and is still #0, so the two names do not share one count.
    EXPECT_EQ(popup.element().name(), "Popup#0");
    EXPECT_EQ(serial.element().name(), "SerialDialog#0");
    ExpectNamedAfterFields({F("popupText", popup.popupText), F("placeholder", serial.placeholder),
                            F("inputField", serial.inputField)});
}

TEST(Naming, PageAndVisualNavigationFields) {
    testing::AppHarness app;
    std::filesystem::path root = app.dataDir() / "offline" / "H8A1001";
    std::filesystem::create_directories(root / "pages" / "en");
    std::filesystem::create_directories(root / "visnavs" / "en");
    // One row is enough to get "Row#0". It has a single component, yet both image and both text
    // fields of the row must be set.
    std::ofstream(root / "pages" / "en" / "p.text")
        << R"({"rows": [{"components": [{"component_type": "image_text", "content": "x"}]}]})";
    std::ofstream(root / "visnavs" / "en" / "v.text")
        << R"({"background": "none.png", "buttons": [{"name": "A", "posx": "0", "posy": "0"}]})";
    StaticVariables::currentPath = root.string() + "/";
    StaticVariables::currentLanguage = "en";
    // Matches p.text written above, without the extension.
    StaticVariables::nextPage = "p";
    app.Load("PageTemplate");
    app.Frames(1);
    auto& page = ControllerOf<PageManager>(app, "Main Camera");
    auto& row = Require<PageComponentSetup>(*page.contentParent, "Row#0");
    ExpectNamedAfterFields({
        E("contentParent", page.contentParent),
        F("headerTitle", page.headerTitle),
        F("machineText", page.machineText),
        F("image", row.image),
        F("image2", row.image2),
        F("_text", row._text),
        F("_text2", row._text2),
    });

    // Names v.text, whose single button gives "Hotspot#0" below. From the next Load on, page and
    // row belong to the previous screen and must not be used.
    StaticVariables::targetVisNavPage = "v";
    app.Load("VisNavPage");
    app.Frames(1);
    auto& visnav = ControllerOf<VisNavManager>(app, "VisNavManager");
    auto& hotspot = Require<VisNavButtonSetup>(visnav.background->element(), "Hotspot#0");
    ExpectNamedAfterFields({
        F("background", visnav.background),
        F("text", hotspot.text),
        E("visuals", hotspot.visuals),
    });
}

}  // namespace
}  // namespace vireon
