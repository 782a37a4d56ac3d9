// Guides kept on the device, through the login page against the real guide server: a third
// guide installed beside two kept ones leaves them, every one of them opens by its serial
// without a connection, a typed serial is checked against its own kept copy or the kept copy
// of its scope, and an update of a kept guide replaces only that copy and keeps it kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "acquisition/kept_guides.h"
#include "core/static_variables.h"
#include "login/login_page_manager.h"
#include "login_test.h"

namespace vireon::test {
namespace {

namespace fsys = std::filesystem;

class KeptGuidesLoginTest : public LoginTest {
protected:
    KeptGuidesLoginTest() { AddThirdGuide(); }

    std::string OfflineArea() const { return Area("offline").string() + "/"; }
    void StoreKept(const std::string& serial, const std::string& guideId, bool kept) {
        StoreGuide("offline", serial, GuideTree(guideId));
        if (kept) {
            ASSERT_TRUE(SetGuideKept(OfflineArea(), serial, true));
        }
    }
    std::set<std::string> OfflineGuides() const {
        std::set<std::string> serials;
        for (const auto& entry : fsys::directory_iterator(Area("offline"))) {
            std::string name = entry.path().filename().string();
            if (name.front() != '.')
                serials.insert(name);
        }
        return serials;
    }
    std::string OpenedPath() const { return StaticVariables::currentPath.value_or(""); }
    std::string OfflinePath(const std::string& serial) const {
        return app_.storageRoot() + "offline/" + serial + "/";
    }
    // Downloads the typed serial's guide for use without a connection.
    void Download(const std::string& serial) {
        OpenLoginPage();
        AskForGuide(serial);
        ASSERT_TRUE(WaitForSelectionBox());
        Tap("offlineToggle");
        Tap("OpenGuideClicked");
        ASSERT_TRUE(WaitForScreen("GuideStartPage"));
        app_.Frames(2);
    }
};

TEST_F(KeptGuidesLoginTest,
       AThirdGuideInstalledBesideTwoKeptOnesAndAllThreeOpenWithoutAConnection) {
    StoreKept("H8A1001", "harvester", true);
    StoreKept("F6B2001", "forwarder", true);
    const auto harvester = Snapshot(Area("offline") / "H8A1001");
    const auto forwarder = Snapshot(Area("offline") / "F6B2001");

    Download("F4C3001");
    EXPECT_EQ(OpenedPath(), OfflinePath("F4C3001"));
    EXPECT_EQ(OfflineGuides(), (std::set<std::string>{"F4C3001", "F6B2001", "H8A1001"}));
    EXPECT_EQ(Snapshot(Area("offline") / "H8A1001"), harvester);
    EXPECT_EQ(Snapshot(Area("offline") / "F6B2001"), forwarder);
    EXPECT_EQ(KeptGuideSerials(OfflineArea()), (std::set<std::string>{"F6B2001", "H8A1001"}))
        << "the new guide is not kept of itself";

    CutConnection();
    const auto sizesAsked = proxy_->Targets("getGuideSize/");
    const auto packagesAsked = proxy_->Targets("release/");
    for (const char* serial : {"H8A1001", "F6B2001", "F4C3001"}) {
        SCOPED_TRACE(serial);
        StaticVariables::currentPath.reset();
        OpenLoginPage();
        AskForGuide(serial);
        ASSERT_TRUE(WaitForScreen("GuideStartPage"));
        EXPECT_EQ(OpenedPath(), OfflinePath(serial));
    }
    // Without a connection the server is asked nothing.
    EXPECT_EQ(proxy_->Targets("compareSerialScope/"),
              (std::vector<std::string>{Keyed("compareSerialScope/F4C3001/H8A1001/"),
                                        Keyed("compareSerialScope/F4C3001/F6B2001/")}))
        << "only the download's check: with every guide kept, the last by name first";
    EXPECT_EQ(proxy_->Targets("getGuideSize/"), sizesAsked);
    EXPECT_EQ(proxy_->Targets("release/"), packagesAsked);
}

struct TypedCase {
    const char* label;
    const char* kept;  // of the stored H8A1001 and F6B2001, this one is kept
    const char* typed;
    const char* opened;  // the stored copy that opens at once; "" for the selection box
    std::vector<std::string> compared;  // the serial scope requests, in order
};

void PrintTo(const TypedCase& c, std::ostream* out) {
    *out << c.label;
}

class TypedKeptSerialTest : public KeptGuidesLoginTest,
                            public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedKeptSerialTest, IsCheckedAgainstItsOwnCopyOrTheStoredCopyOfItsScope) {
    const TypedCase& c = GetParam();
    StoreKept("H8A1001", "harvester", std::string(c.kept) == "H8A1001");
    StoreKept("F6B2001", "forwarder", std::string(c.kept) == "F6B2001");
    auto before = DeviceGuides();
    OpenLoginPage();
    AskForGuide(c.typed);
    if (*c.opened) {
        ASSERT_TRUE(WaitForScreen("GuideStartPage"));
        EXPECT_EQ(OpenedPath(), OfflinePath(c.opened));
    } else {
        ASSERT_TRUE(WaitForSelectionBox());
        EXPECT_FALSE(Visible("currentToggle"));
    }
    std::vector<std::string> expected;
    for (const std::string& pair : c.compared)
        expected.push_back(Keyed("compareSerialScope/" + pair + "/"));
    EXPECT_EQ(proxy_->Targets("compareSerialScope/"), expected);
    EXPECT_TRUE(proxy_->Targets("release/").empty());
    EXPECT_EQ(DeviceGuides(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypedKeptSerialTest,
    ::testing::Values(
        // The kept guide's own copy, though the guide an installation replaces is another.
        TypedCase{"KeptGuidesOwnSerial", "F6B2001", "F6B2001", "F6B2001", {"F6B2001/F6B2001"}},
        TypedCase{"UnkeptGuidesOwnSerial", "F6B2001", "H8A1001", "H8A1001", {"H8A1001/H8A1001"}},
        // The replaceable copy is asked first, then the kept ones.
        TypedCase{"ScopeOfAKeptGuide",
                  "H8A1001",
                  "H8A1002",
                  "H8A1001",
                  {"H8A1002/F6B2001", "H8A1002/H8A1001"}},
        TypedCase{"NoStoredCopyInScope",
                  "H8A1001",
                  "F4C3001",
                  "",
                  {"F4C3001/F6B2001", "F4C3001/H8A1001"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(KeptGuidesLoginTest, AnUpdateOfAKeptGuideReplacesOnlyItsCopyAndKeepsItKept) {
    StoreKept("H8A1001", "harvester", true);
    StoreKept("F6B2001", "forwarder", false);
    // The stored copy differs from the server's, so the server offers its copy.
    WriteFile(Area("offline") / "H8A1001", "pages/fi/old.text", "{}");
    const auto forwarder = Snapshot(Area("offline") / "F6B2001");

    OpenLoginPage();
    AskForGuide("H8A1001");
    ASSERT_TRUE(WaitForSelectionBox());
    EXPECT_TRUE(Visible("updateAvailableText"));
    Tap("offlineToggle");
    Tap("OpenGuideClicked");
    ASSERT_TRUE(WaitForScreen("GuideStartPage"));
    app_.Frames(2);

    EXPECT_EQ(OpenedPath(), OfflinePath("H8A1001"));
    EXPECT_FALSE(fsys::exists(Area("offline") / "H8A1001/pages/fi/old.text")) << "the new copy";
    EXPECT_TRUE(IsGuideKept(OfflineArea(), "H8A1001"));
    EXPECT_EQ(Snapshot(Area("offline") / "F6B2001"), forwarder);
}

// The current toggle opens the stored copy the check found, not the guide an installation
// replaces.
TEST_F(KeptGuidesLoginTest, TheCurrentToggleOpensTheKeptCopyOfTheScope) {
    StoreKept("H8A1001", "harvester", true);
    StoreKept("F6B2001", "forwarder", false);
    WriteFile(Area("offline") / "H8A1001", "pages/fi/old.text", "{}");
    OpenLoginPage();
    AskForGuide("H8A1002");
    ASSERT_TRUE(WaitForSelectionBox());
    ASSERT_TRUE(Visible("currentToggle"));
    Tap("currentToggle");
    Tap("OpenGuideClicked");
    ASSERT_TRUE(WaitForScreen("GuideStartPage"));
    EXPECT_EQ(OpenedPath(), OfflinePath("H8A1001"));
    EXPECT_TRUE(proxy_->Targets("release/").empty());
}

}  // namespace
}  // namespace vireon::test
