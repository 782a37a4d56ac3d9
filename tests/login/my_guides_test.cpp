// The list of the guides stored on the device ("MyGuides") against the real guide server: the
// rows of the stored guides, what the server says of each, a delete that asks and removes only
// the guide's own files and keys, a guide in use that cannot be deleted, and the update through
// the login page's check.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <set>
#include <thread>

#include "acquisition/guide_installer.h"
#include "acquisition/kept_guides.h"
#include "core/app_services.h"
#include "core/preference_keys.h"
#include "core/size_label.h"
#include "core/static_variables.h"
#include "core/zipit.h"
#include "login/my_guides_manager.h"
#include "login_test.h"
#include "platform/storage/preferences.h"
#include "platform/ui/element.h"
#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"
#include "viewer/page_marks.h"
#include "viewer/reading_position.h"

namespace vireon::test {
namespace {

namespace fsys = std::filesystem;

constexpr std::string_view kInUse = "The guide is in use and cannot be deleted now.";
constexpr std::string_view kDeleted = "The guide was deleted.";

std::string MegabytesOf(const fsys::path& tree) {
    std::uintmax_t total = 0;
    for (const auto& entry : fsys::recursive_directory_iterator(tree)) {
        if (entry.is_regular_file())
            total += entry.file_size();
    }
    return SizeLabelOfBytes(total) + " MB";
}

// The device's time zone for the test's life: Finnish time, two hours ahead of UTC in winter.
class FinnishTime {
public:
    FinnishTime() {
        const char* old = std::getenv("TZ");
        if (old)
            saved_ = old;
        had_ = old != nullptr;
        setenv("TZ", "EET-2EEST,M3.5.0/3,M10.5.0/4", 1);
        tzset();
    }
    ~FinnishTime() {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string saved_;
    bool had_ = false;
};

class MyGuidesTest : public LoginTest {
protected:
    MyGuidesTest() { StaticVariables::currentLanguage = "en"; }

    // Loads the screen and waits for its list and, when connected, the server's answers.
    void OpenMyGuides() {
        app_.Load("MyGuides");
        ASSERT_TRUE(app_.RunUntil([&] { return Screen().listed() && Screen().serverChecked(); }));
    }
    MyGuidesManager& Screen() { return *app_.Get("MyGuidesManager").Get<MyGuidesManager>(); }
    Element& Row(int i) { return app_.Get("StoredGuide#" + std::to_string(i)); }
    std::string RowText(int i, const std::string& part) {
        Element* e = Row(i).Find(part);
        if (!e || !e->ActiveInHierarchy())
            return "<hidden>";
        return e->Get<Text>()->text;
    }
    void TapInRow(int i, const std::string& button) { app_.Tap(*Row(i).Find(button)); }
    int RowCount() {
        int n = 0;
        while (app_.Find("StoredGuide#" + std::to_string(n)))
            ++n;
        return n;
    }
    // Every file and directory of the guide areas and of the search indexes.
    std::map<std::string, std::uintmax_t> Stored() const {
        std::map<std::string, std::uintmax_t> all;
        for (const char* area : {"offline", "online", "General", "Search"}) {
            for (const auto& [name, size] : Snapshot(app_.dataDir() / area))
                all[std::string(area) + "/" + name] = size;
        }
        return all;
    }
    void WriteIndex(const std::string& relative) {
        WriteFile(app_.dataDir() / "Search", relative, "index");
    }
};

// ---- The rows.

TEST_F(MyGuidesTest, ListsEveryStoredGuideWithItsNameSerialAreaSizeAndDate) {
    StoreGuide("offline", "H8A1001", GuideTree("harvester"));
    StoreGuide("online", "F6B2001", GuideTree("forwarder"));
    // A start page that cannot be read: the row is named by the serial.
    WriteFile(Area("online") / "F6B2001", "pages/fi/info.text", "{\"name\": ");
    StoreGuide("General", "VAZIDEDIRI-H8", GuideTree("forwarder"));
    // An interrupted installation's working directory is no guide.
    StoreGuide("offline", ".staging", GuideTree("forwarder"));
    AppServices::Prefs().SetString("lastDate_H8A1001", "2026-12-01 10:00:00");
    FinnishTime finnish;
    CutConnection();
    OpenMyGuides();

    struct Expected {
        const char* name;
        std::string details;
        const char* date;
    };
    const Expected rows[] = {
        // The start page in the app's language; a package without one names its own.
        {"Tervak H8 harvester",
         "H8A1001  ·  Downloaded guide  ·  " + MegabytesOf(GuideTree("harvester")),
         // Stored in UTC, shown in the device's time.
         "Downloaded 2026-12-01 12:00"},
        {"F6B2001", "F6B2001  ·  Online guide  ·  " + MegabytesOf(Area("online") / "F6B2001"),
         "Download date unknown"},
        {"Tervak F6",
         "VAZIDEDIRI-H8  ·  General instructions  ·  " + MegabytesOf(GuideTree("forwarder")),
         "Download date unknown"},
    };
    ASSERT_EQ(RowCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(RowText(i, "machineName"), rows[i].name);
        EXPECT_EQ(RowText(i, "guideDetails"), rows[i].details);
        EXPECT_EQ(RowText(i, "downloadDate"), rows[i].date);
        // Not connected: nothing is said of the server's copies.
        EXPECT_EQ(RowText(i, "serverState"), "<hidden>");
        EXPECT_EQ(RowText(i, "serverChecking"), "<hidden>");
    }
    // The general instructions are fetched again on their own screen, not by serial.
    EXPECT_TRUE(Row(0).Find("UpdateStoredGuide")->ActiveInHierarchy());
    EXPECT_FALSE(Row(2).Find("UpdateStoredGuide")->ActiveInHierarchy());
    EXPECT_TRUE(Row(2).Find("DeleteStoredGuide")->ActiveInHierarchy());
    // A gloved finger needs 56 dp.
    for (const char* button : {"OpenStoredGuide", "UpdateStoredGuide", "DeleteStoredGuide"})
        EXPECT_GE(Row(0).Find(button)->Size().y, 56 * 2.625f - 0.01f) << button;
    EXPECT_TRUE(proxy_->Targets("getGuideSize/").empty());
    EXPECT_EQ(TextOf("freeSpaceText").rfind("Free space on the device: ", 0), 0u)
        << TextOf("freeSpaceText");
    EXPECT_FALSE(Visible("noGuidesText"));
}

// Sizes on disk in MB and GB, two decimals at most; the free space likewise.
TEST(MyGuidesLabels, BytesInMegabytesAndGigabytes) {
    constexpr std::uintmax_t kMb = 1024 * 1024;
    struct Row {
        std::uintmax_t bytes;
        const char* label;
    };
    for (const Row& row : {Row{kMb * 850 + kMb * 31 / 100, "850.31 MB"}, Row{kMb / 2, "0.5 MB"},
                           Row{kMb * 1024, "1 GB"}, Row{kMb * 1024 * 641 / 10, "64.1 GB"},
                           Row{kMb * 1023, "1023 MB"}, Row{0, "0 MB"}})
        EXPECT_EQ(MyGuidesManager::BytesLabel(row.bytes), row.label) << row.bytes;
}

TEST(MyGuidesLabels, DatesFromUtcInTheDevicesTime) {
    FinnishTime finnish;
    EXPECT_EQ(MyGuidesManager::LocalDateText("2026-12-01 22:30:00"), "2026-12-02 00:30");
    // Summer time: three hours ahead.
    EXPECT_EQ(MyGuidesManager::LocalDateText("2026-07-01 10:00:00"), "2026-07-01 13:00");
    EXPECT_EQ(MyGuidesManager::LocalDateText("null"), "");
    EXPECT_EQ(MyGuidesManager::LocalDateText(""), "");
}

// A harbour folder reads as its machine type, never as the folder's name.
TEST_F(MyGuidesTest, HarbourFoldersAreNamedByTheirMachineType) {
    OpenLoginPage();  // installs the harbour instructions that come with the app
    ASSERT_TRUE(app_.RunUntil([&] { return fsys::exists(app_.dataDir() / "Port/Port/Folder3"); }));
    CutConnection();
    OpenMyGuides();
    ASSERT_EQ(RowCount(), 3);
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        names.push_back(RowText(i, "machineName"));
        EXPECT_EQ(RowText(i, "guideDetails").find("Folder"), std::string::npos)
            << RowText(i, "guideDetails");
        EXPECT_EQ(RowText(i, "guideDetails").rfind("Harbour instructions  ·  ", 0), 0u)
            << RowText(i, "guideDetails");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Fixed cabin", "Harvester", "Forwarder"}));
}

TEST_F(MyGuidesTest, AnEmptyDeviceSaysSo) {
    OpenMyGuides();
    EXPECT_EQ(RowCount(), 0);
    EXPECT_EQ(TextOf("noGuidesText"), "There are no guides on the device.");
}

// ---- What the server has, asked with the login page's size request.

// How the server's answer looks beside the words: the row's colours for each case.
enum class Look { UpToDate = 0, Newer = 1, Unchecked = 2 };

struct ServerCase {
    const char* label;
    const char* serial;
    const char* area;
    bool changeStoredCopy;
    const char* state;
    Look look;
};

void PrintTo(const ServerCase& c, std::ostream* out) {
    *out << c.label;
}

class ServerStateTest : public MyGuidesTest, public ::testing::WithParamInterface<ServerCase> {};

TEST_P(ServerStateTest, SaysWhetherTheServerHasANewerCopy) {
    const ServerCase& c = GetParam();
    StoreGuide(c.area, c.serial, GuideTree("harvester"));
    if (c.changeStoredCopy)
        WriteFile(Area(c.area) / c.serial, "pages/fi/extra.text", "{}");
    OpenMyGuides();
    ASSERT_EQ(RowCount(), 1);
    EXPECT_EQ(RowText(0, "serverState"), c.state);
    const StoredGuideRow& row = *Row(0).Get<StoredGuideRow>();
    const Tone looks[] = {row.upToDateColor, row.newerColor, row.uncheckedColor};
    EXPECT_EQ(Row(0).Find("serverState")->Get<Text>()->color,
              Resolve(looks[static_cast<int>(c.look)]));
    EXPECT_NE(row.newerColor, row.upToDateColor);
    EXPECT_EQ(proxy_->Targets("getGuideSize/"),
              std::vector<std::string>{
                  Keyed("getGuideSize/" + std::string(c.serial) + "/" + c.area + "/null/")});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerStateTest,
    ::testing::Values(ServerCase{"SameSizeOffline", "H8A1001", "offline", false, "✓ Up to date",
                                 Look::UpToDate},
                      ServerCase{"OtherSizeOffline", "H8A1001", "offline", true,
                                 "⬇ A newer version is available", Look::Newer},
                      ServerCase{"OtherSizeOnline", "H8A1001", "online", true,
                                 "⬇ A newer version is available", Look::Newer},
                      ServerCase{"UnknownSerial", "X9Z0000", "offline", false,
                                 "Could not check for a newer version", Look::Unchecked}),
    [](const auto& info) { return std::string(info.param.label); });

// While the server is asked, each row says so; the answer replaces the line.
TEST_F(MyGuidesTest, SaysItIsCheckingUntilTheServerAnswers) {
    StoreGuide("offline", "H8A1001", GuideTree("harvester"));
    // The size answer waits until the test lets it go (also when the test ends early).
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        void Open() {
            {
                std::lock_guard lock(mutex);
                open = true;
            }
            changed.notify_all();
        }
        ~Gate() { Open(); }
    } gate;
    proxy_->SetIntercept([&gate](const httplib::Request& request, httplib::Response&) {
        if (request.target.find("getGuideSize/") != std::string::npos) {
            std::unique_lock lock(gate.mutex);
            gate.changed.wait(lock, [&] { return gate.open; });
        }
        return false;
    });
    app_.Load("MyGuides");
    ASSERT_TRUE(app_.RunUntil(
        [&] { return Screen().listed() && RowText(0, "serverChecking") != "<hidden>"; }));
    EXPECT_EQ(RowText(0, "serverChecking"), "Checking for a newer version…");
    EXPECT_EQ(RowText(0, "serverState"), "<hidden>");
    gate.Open();
    ASSERT_TRUE(app_.RunUntil([&] { return Screen().serverChecked(); }));
    EXPECT_EQ(RowText(0, "serverState"), "✓ Up to date");
    EXPECT_EQ(RowText(0, "serverChecking"), "<hidden>");
    proxy_->SetIntercept({});
}

// ---- Delete.

TEST_F(MyGuidesTest, DeleteAsksThenRemovesOnlyTheGuidesDirectoryIndexAndKeys) {
    StoreGuide("offline", "H8A1001", GuideTree("harvester"));
    StoreGuide("online", "H8A1001", GuideTree("harvester"));
    StoreGuide("offline", "F6B2001", GuideTree("forwarder"));
    WriteIndex("offline/H8A1001.sqlite");
    WriteIndex("online/H8A1001.sqlite");
    WriteIndex("offline/F6B2001.sqlite");
    auto& prefs = AppServices::Prefs();
    prefs.SetString("lastDate_H8A1001", "2026-12-01 10:00:00");
    prefs.SetString("lastDate_F6B2001", "2026-12-02 10:00:00");
    const std::string root = app_.storageRoot();
    const std::string offlineKey = ReadingGuideKey(root, root + "offline/H8A1001/");
    const std::string onlineKey = ReadingGuideKey(root, root + "online/H8A1001/");
    SaveReadingPosition(offlineKey, {"fast", "Pikaopas", 120});
    SaveReadingPosition(onlineKey, {"fast", "Pikaopas", 80});
    const PageMarks marks{{{"fast", "Pikaopas", 1}}, {{"fast", "Pikaopas", 1}}};
    SavePageMarks(offlineKey, marks);
    SavePageMarks(onlineKey, marks);
    CutConnection();
    OpenMyGuides();
    ASSERT_EQ(RowText(1, "guideDetails").rfind("H8A1001  ·  Downloaded guide", 0), 0u);
    const auto before = Stored();

    // "No" keeps everything.
    TapInRow(1, "DeleteStoredGuide");
    ASSERT_TRUE(Visible("Popup#0"));
    EXPECT_EQ(TextOf("popupText"),
              "Delete the guide Tervak H8 harvester (H8A1001) from the device?");
    app_.Tap("OnClick_No");
    app_.RunFor(0.5);
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(RowCount(), 3);

    // "Yes" removes the offline copy and its index and position; the online copy keeps the
    // serial's date.
    TapInRow(1, "DeleteStoredGuide");
    app_.Tap("OnClick_YES");
    ASSERT_TRUE(WaitForNotification(kDeleted));
    auto expected = before;
    std::erase_if(expected, [](const auto& entry) {
        return entry.first.rfind("offline/H8A1001/", 0) == 0 ||
               entry.first == "Search/offline/H8A1001.sqlite";
    });
    EXPECT_EQ(Stored(), expected);
    EXPECT_EQ(RowCount(), 2);
    EXPECT_EQ(prefs.GetString("lastDate_H8A1001", ""), "2026-12-01 10:00:00");
    EXPECT_EQ(prefs.GetString("lastDate_F6B2001", ""), "2026-12-02 10:00:00");
    EXPECT_FALSE(LoadReadingPosition(offlineKey));
    EXPECT_TRUE(LoadReadingPosition(onlineKey));
    EXPECT_FALSE(prefs.HasKey(reading_keys::Bookmarks(offlineKey)));
    EXPECT_FALSE(prefs.HasKey(reading_keys::RecentPages(offlineKey)));
    EXPECT_EQ(LoadPageMarks(onlineKey).bookmarks.size(), 1u);
    EXPECT_EQ(LoadPageMarks(onlineKey).recent.size(), 1u);

    // The serial's last copy takes its date along.
    ASSERT_EQ(RowText(1, "guideDetails").rfind("H8A1001  ·  Online guide", 0), 0u);
    TapInRow(1, "DeleteStoredGuide");
    app_.Tap("OnClick_YES");
    ASSERT_TRUE(app_.RunUntil([&] { return RowCount() == 1; }));
    EXPECT_FALSE(prefs.HasKey("lastDate_H8A1001"));
    EXPECT_FALSE(LoadReadingPosition(onlineKey));
    EXPECT_FALSE(prefs.HasKey(reading_keys::Bookmarks(onlineKey)));
    EXPECT_FALSE(fsys::exists(Area("online") / "H8A1001"));
    EXPECT_FALSE(fsys::exists(app_.dataDir() / "Search/online/H8A1001.sqlite"));
    EXPECT_TRUE(fsys::exists(Area("offline") / "F6B2001"));
    EXPECT_TRUE(fsys::exists(app_.dataDir() / "Search/offline/F6B2001.sqlite"));
}

// A guide whose area an installation is writing cannot be deleted until the installation ends:
// the installation here waits in its free-space check until the test lets it go on.
TEST_F(MyGuidesTest, AGuideBeingInstalledCannotBeDeleted) {
    StoreGuide("offline", "H8A1001", GuideTree("harvester"));
    WriteFile(app_.dataDir() / "Downloads", "H8A1001.zip", ServerPackage("H8A1001"));
    CutConnection();
    OpenMyGuides();

    std::mutex mutex;
    std::condition_variable changed;
    bool waiting = false;
    bool release = false;
    zipit zipper;
    zipper.SetFreeSpaceProbe([&](const fsys::path&) -> Result<std::uintmax_t> {
        std::unique_lock lock(mutex);
        waiting = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        return std::uintmax_t{1} << 40;
    });
    Status installed;
    std::thread install([&] {
        installed = GuideInstaller::Install(zipper, app_.storageRoot() + "Downloads/H8A1001.zip",
                                            app_.storageRoot() + "offline/", "H8A1001", false);
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return waiting; });
    }
    TapInRow(0, "DeleteStoredGuide");
    EXPECT_EQ(Notification(), kInUse);
    EXPECT_FALSE(app_.Find("Popup#0"));
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    install.join();
    ASSERT_TRUE(installed) << installed.error();

    TapInRow(0, "DeleteStoredGuide");
    EXPECT_TRUE(Visible("Popup#0"));
}

TEST_F(MyGuidesTest, AGuideBeingOpenedCannotBeDeleted) {
    StoreGuide("offline", "H8A1001", GuideTree("harvester"));
    CutConnection();
    OpenMyGuides();
    // Both in the frame of the press: the screen changes only at the frame's end.
    Screen().OpenStoredGuide(0);
    Screen().DeleteStoredGuide(0);
    EXPECT_EQ(Notification(), kInUse);
    EXPECT_FALSE(app_.Find("Popup#0"));
    ASSERT_TRUE(WaitForScreen("GuideStartPage"));
    EXPECT_EQ(StaticVariables::currentPath.value_or(""), app_.storageRoot() + "offline/H8A1001/");
    EXPECT_EQ(StaticVariables::currentMode.value_or(""), "offline");
    EXPECT_TRUE(fsys::exists(Area("offline") / "H8A1001"));
    // Back from the start page comes to the list.
    app_.PressKey(Key::Back);
    EXPECT_TRUE(WaitForScreen("MyGuides"));
}

// ---- Kept on the device.

std::uintmax_t BytesOf(const fsys::path& tree) {
    std::uintmax_t total = 0;
    for (const auto& entry : fsys::recursive_directory_iterator(tree)) {
        if (entry.is_regular_file())
            total += entry.file_size();
    }
    return total;
}

class KeptRowsTest : public MyGuidesTest {
protected:
    std::string OfflineArea() const { return Area("offline").string() + "/"; }
    Toggle& KeepToggle(int row) { return *Row(row).Find("KeepStoredGuide")->Get<Toggle>(); }
    // Taps the row's toggle and waits until the mark and the total have followed.
    void TapKeep(int row, const std::string& serial) {
        bool keep = !KeepToggle(row).isOn();
        TapInRow(row, "KeepStoredGuide");
        ASSERT_TRUE(app_.RunUntil([&] {
            return IsGuideKept(OfflineArea(), serial) == keep &&
                   Screen().guides()[row].kept == keep;
        }));
        app_.Frames(1);
    }
    std::string KeptTotal() {
        Element& e = app_.Get("keptSizeText");
        return e.ActiveInHierarchy() ? e.Get<Text>()->text : "<hidden>";
    }
};

TEST_F(KeptRowsTest, KeepOnThisDeviceMarksTheGuideAndTheTotalCountsTheKeptOnesOnly) {
    StoreGuide("offline", "F6B2001", GuideTree("forwarder"));
    StoreGuide("offline", "H8A1001", GuideTree("harvester"));
    StoreGuide("online", "H8A1001", GuideTree("harvester"));
    StoreGuide("General", "VAZIDEDIRI-H8", GuideTree("forwarder"));
    CutConnection();
    OpenMyGuides();
    ASSERT_EQ(RowCount(), 4);
    // Only a downloaded guide is kept: the online copy, the general instructions and the
    // harbour instructions are fetched again as they always were.
    const bool offered[] = {true, true, false, false};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Row(i).Find("KeepStoredGuide")->ActiveInHierarchy(), offered[i]);
        EXPECT_FALSE(KeepToggle(i).isOn());
    }
    EXPECT_EQ(RowText(0, "keepToggleText"), "Keep on this device");
    EXPECT_EQ(KeptTotal(), "<hidden>") << "nothing kept: as without the feature";

    const std::uintmax_t forwarder = BytesOf(GuideTree("forwarder"));
    const std::uintmax_t harvester = BytesOf(GuideTree("harvester"));
    ASSERT_NE(forwarder, harvester);
    struct Step {
        int row;
        const char* serial;
        std::string total;
    };
    const Step steps[] = {
        {1, "H8A1001", "Kept guides: " + MyGuidesManager::BytesLabel(harvester)},
        {0, "F6B2001", "Kept guides: " + MyGuidesManager::BytesLabel(harvester + forwarder)},
        {1, "H8A1001", "Kept guides: " + MyGuidesManager::BytesLabel(forwarder)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.total);
        TapKeep(step.row, step.serial);
        EXPECT_EQ(KeptTotal(), step.total);
    }
    EXPECT_EQ(KeptGuideSerials(OfflineArea()), std::set<std::string>{"F6B2001"});
    EXPECT_FALSE(IsGuideKept(Area("online").string() + "/", "H8A1001"));

    // The marks are read again when the screen comes back, as after a restart.
    app_.Load("LoginPage");
    app_.Frames(2);
    OpenMyGuides();
    EXPECT_TRUE(KeepToggle(0).isOn());
    EXPECT_FALSE(KeepToggle(1).isOn());
    EXPECT_EQ(KeptTotal(), "Kept guides: " + MyGuidesManager::BytesLabel(forwarder));
}

// The kept state lives beside the guides: preferences that start empty (a damaged file is
// replaced by an empty one) lose nothing of it.
TEST_F(KeptRowsTest, KeptGuidesOutliveEmptiedPreferences) {
    StoreGuide("offline", "F6B2001", GuideTree("forwarder"));
    StoreGuide("offline", "H8A1001", GuideTree("harvester"));
    CutConnection();
    OpenMyGuides();
    TapKeep(0, "F6B2001");
    AppServices::Prefs().DeleteAll();
    OpenMyGuides();
    EXPECT_TRUE(KeepToggle(0).isOn());
    EXPECT_FALSE(KeepToggle(1).isOn());
}

TEST_F(KeptRowsTest, DeletingAKeptGuideTakesItsMarkAlong) {
    StoreGuide("offline", "F6B2001", GuideTree("forwarder"));
    StoreGuide("offline", "H8A1001", GuideTree("harvester"));
    ASSERT_TRUE(SetGuideKept(OfflineArea(), "F6B2001", true));
    ASSERT_TRUE(SetGuideKept(OfflineArea(), "H8A1001", true));
    CutConnection();
    OpenMyGuides();
    ASSERT_TRUE(KeepToggle(0).isOn());
    TapInRow(0, "DeleteStoredGuide");
    app_.Tap("OnClick_YES");
    ASSERT_TRUE(WaitForNotification(kDeleted));
    EXPECT_FALSE(fsys::exists(Area("offline") / "F6B2001"));
    EXPECT_FALSE(IsGuideKept(OfflineArea(), "F6B2001"));
    EXPECT_TRUE(IsGuideKept(OfflineArea(), "H8A1001"));
    ASSERT_EQ(RowCount(), 1);
    EXPECT_EQ(KeptTotal(),
              "Kept guides: " + MyGuidesManager::BytesLabel(BytesOf(GuideTree("harvester"))));
}

// ---- Reached from the login page; the update is the login page's check.

TEST_F(MyGuidesTest, ReachedFromTheLoginPageAndBackThere) {
    OpenLoginPage();
    Tap("GoToScene_MyGuides");
    ASSERT_TRUE(WaitForScreen("MyGuides"));
    app_.PressKey(Key::Back);
    EXPECT_TRUE(WaitForScreen("LoginPage"));
}

TEST_F(MyGuidesTest, UpdateRunsTheLoginPagesGuideCheckForTheSerial) {
    StoreGuide("offline", "H8A1001", GuideTree("harvester"));
    WriteFile(Area("offline") / "H8A1001", "pages/fi/extra.text", "{}");
    OpenMyGuides();
    ASSERT_EQ(RowText(0, "serverState"), "⬇ A newer version is available");
    TapInRow(0, "UpdateStoredGuide");
    ASSERT_TRUE(WaitForScreen("LoginPage"));
    EXPECT_EQ(app_.Get("serialInput").Get<InputField>()->text(), "H8A1001");
    ASSERT_TRUE(WaitForSelectionBox());
    EXPECT_EQ(TextOf("updateAvailableText"), kUpdateNote);
    EXPECT_FALSE(StaticVariables::guideToCheck.has_value());
}

}  // namespace
}  // namespace vireon::test
