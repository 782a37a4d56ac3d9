/*
 * Checks one package tree, or the harbour instructions made of several such trees, for what the
 * app could not show or open. A TreeCheck does one tree: it lists the files, takes the languages
 * from the folders below pages, follows each language's start page, pages and visual navigation,
 * and ends with the subtitles. Each record is read through Read, which reports faults itself, and
 * is then checked against the files on disk and the app's key tables. Findings go to the caller's
 * report under a prefix, and a fault in one file does not keep the others from being checked.
 * CheckHarbour runs the same class with a flag that changes the rules for start pages and video
 * rows.
 */
#include "tools/package_checker.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <system_error>

#include "platform/archive/zip_writer.h"
#include "sideguides/model/port_info.h"
#include "tools/srt_check.h"
#include "viewer/model/component_kinds.h"
#include "viewer/model/package_records.h"

namespace vireon {

namespace fs = std::filesystem;

namespace {

// A plain test for the "://" of an address, enough to tell one from a file name such as
// "pump.mp4"; the rest of the address is not examined.
bool IsWebAddress(const std::string& text) {
    return text.find("://") != std::string::npos;
}

// A decimal number with a point, as the viewer reads widths and positions.
bool IsNumber(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    // from_chars ignores the locale, so the point is the decimal sign on any machine. It must also
    // use up the whole text: "250.5" passes, "250,5" stops at the comma and fails, and so do
    // "12px", a leading blank and the empty text.
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// Names of the subdirectories or of the other entries, as the flag says, sorted so that findings
// keep a steady order. Hidden entries are left out. A missing folder gives an empty list, so
// optional folders such as visnavs and subtitles need no test of their own.
std::vector<std::string> Entries(const fs::path& directory, bool directories) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.front() == '.') {
            continue;
        }
        if (it->is_directory(ec) == directories) {
            out.push_back(name);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// One check of one tree. The object keeps a reference to the report, which must outlive it. The
// harbour flag switches the start page and the video rows to the rules for the harbour
// instructions.
class TreeCheck {
public:
    TreeCheck(const fs::path& tree, const std::string& prefix, CheckReport& report,
              bool harbour = false)
        : tree_(tree), prefix_(prefix), report_(report), harbour_(harbour) {}

    void Run() {
        // Uses the listing of the packer itself, so what it would leave out is found before a
        // package is made. If the tree cannot be listed, there is nothing to check and the run
        // ends.
        Result<TreeListing> listing = ZipWriter::ListTree(tree_);
        if (!listing) {
            report_.Problem(prefix_, "", listing.error());
            return;
        }
        // An entry has the form "PATH: REASON" and is split at the first ": ". For "images/x.png:
        // too long", say, the file is images/x.png and the reason goes into the brackets. A file
        // left out is a problem, as the package would lack it.
        for (const std::string& skipped : listing->skipped) {
            report_.Problem(
                prefix_ + skipped.substr(0, skipped.find(": ")), "",
                "left out of the package (" + skipped.substr(skipped.find(": ") + 2) + ")");
        }
        std::vector<std::string> languages = Entries(tree_ / "pages", true);
        // Does not end the run: the language loops then have nothing to do, but the subtitles are
        // still checked.
        if (languages.empty()) {
            report_.Problem(prefix_ + "pages", "", "no language: expected pages/L/info.text");
        }
        // The folders below pages decide which languages exist. A visnavs folder without a
        // matching one gets this warning and its files are not looked at, since the loop below
        // goes by the page languages.
        for (const std::string& language : Entries(tree_ / "visnavs", true)) {
            if (std::find(languages.begin(), languages.end(), language) == languages.end()) {
                report_.Warning(
                    prefix_ + "visnavs/" + language, "",
                    "no pages for this language, so its visual navigation is unreachable");
            }
        }
        for (const std::string& language : languages) {
            CheckLanguage(language);
        }
        for (const std::string& name : Entries(tree_ / "subtitles", false)) {
            std::string file = "subtitles/" + name;
            // The size has to be tested first. For a name like "a", size() - 4 would wrap round to
            // a huge unsigned number and substr would throw.
            if (name.size() < 4 || name.substr(name.size() - 4) != ".srt") {
                report_.Warning(prefix_ + file, "", "not an .srt file; the player never reads it");
                continue;
            }
            Result<std::string> text = PackageRecords::LoadText(tree_ / file);
            if (!text) {
                report_.Problem(prefix_ + file, "", text.error());
                continue;
            }
            SrtCheck::Check(*text, prefix_ + file, report_);
        }
    }

private:
    // The name of a file as findings show it. Exists and Read take the path without the prefix, so
    // the prefix must be added for the report alone.
    std::string File(const std::string& relative) const { return prefix_ + relative; }

    // Takes a path relative to the tree. A directory of that name does not count, nor does a file
    // whose state cannot be read. Whether "Pump.png" matches "pump.png" depends on the file system
    // the check runs on.
    bool Exists(const std::string& relative) const {
        std::error_code ec;
        return fs::is_regular_file(tree_ / relative, ec);
    }

    // Checks the start page by the rules of the mode, then the remaining pages and the visual
    // navigation of one language. A missing start page does not stop the rest.
    void CheckLanguage(const std::string& language) {
        std::string pages = "pages/" + language + "/";
        if (!Exists(pages + "info.text")) {
            report_.Problem(File(pages + "info.text"), "",
                            "missing: the language has no start page");
        } else if (harbour_) {
            // A harbour start page is a page with rows and also carries the four topic links, so
            // the same file is read twice, once as each record.
            CheckPage(language, pages + "info.text");
            CheckHarbourLinks(language, pages + "info.text");
        } else {
            CheckStartPage(language, pages + "info.text");
        }
        for (const std::string& name : Entries(tree_ / pages, false)) {
            // Already handled above; without this it would also be checked as an ordinary page,
            // which the start page of a guide is not.
            if (name == "info.text") {
                continue;
            }
            // As with the subtitles, the size test keeps size() - 5 from wrapping round on short
            // names.
            if (name.size() < 5 || name.substr(name.size() - 5) != ".text") {
                report_.Warning(File(pages + name), "", "not a .text file; no page can name it");
                continue;
            }
            CheckPage(language, pages + name);
        }
        for (const std::string& name : Entries(tree_ / ("visnavs/" + language), false)) {
            if (name.size() < 5 || name.substr(name.size() - 5) != ".text") {
                report_.Warning(File("visnavs/" + language + "/" + name), "",
                                "not a .text file; no hotspot can name it");
                continue;
            }
            // Each file in the folder is checked, whether or not some hotspot or row leads to it.
            CheckVisNav(language, "visnavs/" + language + "/" + name);
        }
    }

    // Loads a file and runs the given reader over it. The caller must name T, as it cannot be
    // deduced from the arguments. An empty result means the fault is already in the report, so
    // callers simply return.
    template <typename T, typename Reader>
    std::optional<T> Read(const std::string& relative, Reader reader) {
        Result<std::string> text = PackageRecords::LoadText(tree_ / relative);
        if (!text) {
            report_.Problem(File(relative), "", text.error());
            return std::nullopt;
        }
        Result<T> record = reader(*text);
        if (!record) {
            std::string error = record.error();
            std::size_t colon = error.find(": ");
            // Splits "FIELD: MESSAGE" into its two parts: "rows[2].settings: expected an object"
            // becomes the field "rows[2].settings" and the message "expected an object". The two
            // general errors are kept whole, because a ": " in them does not follow a field name.
            // rfind with position 0 tests just the start of the text.
            bool hasField = error.rfind("not valid JSON", 0) != 0 &&
                            error.rfind("expected a JSON object", 0) != 0 &&
                            colon != std::string::npos;
            report_.Problem(File(relative), hasField ? error.substr(0, colon) : "",
                            hasField ? error.substr(colon + 2) : error);
            return std::nullopt;
        }
        return std::move(record).value();
    }

    // Checks the start page of a guide: the machine name, its picture key and up to four sections
    // that link to pages.
    void CheckStartPage(const std::string& language, const std::string& relative) {
        auto info = Read<StartPageInfo>(relative, PackageRecords::ReadStartPageInfo);
        if (!info) {
            return;
        }
        if (info->name.empty()) {
            report_.Warning(File(relative), "name", "empty: the start page shows no machine name");
        }
        if (!HasKey(kMachineKeys, info->icon)) {
            report_.Problem(File(relative), "icon",
                            "\"" + info->icon + "\" is not a machine picture key of the app");
        }
        // Pairs of pointers into info, so nothing is copied; they are valid as long as info is.
        // Element 0 belongs to button1, hence the i + 1 in the field names.
        const std::array<std::pair<const std::string*, const std::string*>, 4> buttons = {{
            {&info->button1_name, &info->button1_link},
            {&info->button2_name, &info->button2_link},
            {&info->button3_name, &info->button3_link},
            {&info->button4_name, &info->button4_link},
        }};
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            std::string field = "button" + std::to_string(i + 1) + "_link";
            const std::string& link = *buttons[i].second;
            // An empty link means the section is not used, which is allowed, so its name is not
            // checked either.
            if (link.empty()) {
                continue;
            }
            if (buttons[i].first->empty()) {
                report_.Warning(File(relative), "button" + std::to_string(i + 1) + "_name",
                                "empty while the section links to a page");
            }
            CheckName(relative, field, link);
            // Links hold the bare page name: "pump" in language "en" must exist as
            // pages/en/pump.text.
            if (!Exists("pages/" + language + "/" + link + ".text")) {
                report_.Problem(File(relative), field,
                                "page \"" + link + "\" does not exist in pages/" + language);
            }
        }
    }

    // Unlike the sections of a guide's start page, all four topic links are required: an empty one
    // is a problem here and not an unused section.
    void CheckHarbourLinks(const std::string& language, const std::string& relative) {
        auto info = Read<PortInfo>(relative, PortInfo::Read);
        if (!info) {
            return;
        }
        // Holds the JSON name next to a pointer to its value, so that a finding names the right
        // member.
        const std::array<std::pair<const char*, const std::string*>, 4> links = {{
            {"link1", &info->link1},
            {"link2", &info->link2},
            {"link3", &info->link3},
            {"link4", &info->link4},
        }};
        for (const auto& [field, link] : links) {
            if (link->empty()) {
                report_.Problem(File(relative), field, "empty: the topic's button opens no page");
                continue;
            }
            CheckName(relative, field, *link);
            if (!Exists("pages/" + language + "/" + *link + ".text")) {
                report_.Problem(File(relative), field,
                                "page \"" + *link + "\" does not exist in pages/" + language);
            }
        }
    }

    // Page and visual-navigation names are used as file-name patterns by the viewer.
    void CheckName(const std::string& relative, const std::string& field, const std::string& name) {
        // Reports and returns nothing, so callers go on to look for the file. A name with a
        // wildcard can therefore get a second finding for a page that does not exist.
        if (name.find_first_of("*?/\\") != std::string::npos) {
            report_.Problem(
                File(relative), field,
                "\"" + name + "\" holds *, ?, / or \\; a name must be a plain file name");
        }
    }

    // Callers test for an empty name first. Here it would become the folder "images/", which is no
    // regular file, and be reported as a missing picture.
    void CheckPicture(const std::string& relative, const std::string& field,
                      const std::string& name) {
        if (!Exists("images/" + name)) {
            report_.Problem(File(relative), field, "picture images/" + name + " does not exist");
        }
    }

    void CheckVideo(const std::string& language, const std::string& relative,
                    const std::string& field, const std::string& name) {
        if (!Exists("videos/" + name)) {
            report_.Problem(File(relative), field, "video videos/" + name + " does not exist");
            // Without the video its subtitles do not matter, so one fault gives one finding.
            return;
        }
        // The name is cut at its first dot, not its last: "pump.v2.mp4" in language "en" needs
        // subtitles/pump_en.srt. A name without a dot is used whole, since substr takes npos as
        // "to the end".
        std::string subtitle =
            "subtitles/" + name.substr(0, name.find('.')) + "_" + language + ".srt";
        // Subtitles are optional, hence a warning.
        if (!Exists(subtitle)) {
            report_.Warning(File(relative), field,
                            "no subtitles in " + language + " (" + subtitle + ")");
        }
    }

    // What the app leaves out of a file beyond its limits.
    void CheckCuts(const std::string& relative, const std::string& field, const std::string& items,
                   const RecordCuts& cuts) {
        // The noun comes from the caller, "rows" or "hotspots". With 120 rows in the file and 100
        // kept, for example, the message is "120 rows: the app shows the first 100".
        if (cuts.ItemsLeftOut() > 0) {
            report_.Problem(File(relative), field,
                            std::to_string(cuts.itemsInFile) + " " + items +
                                ": the app shows the first " + std::to_string(cuts.itemsKept));
        }
        // The count covers the whole file, so no single field can be named.
        if (cuts.textsCut > 0) {
            report_.Problem(File(relative), "",
                            std::to_string(cuts.textsCut) +
                                " texts are longer than the app shows (" +
                                std::to_string(PackageLimits::kTextBytes) + " bytes, " +
                                std::to_string(PackageLimits::kTitleBytes) +
                                " for a title or name) and are shortened");
        }
    }

    // Checks one page row by row. The field path is built up on the way down, as in
    // "rows[2].components[0]", and handed on so that findings point at the exact member.
    void CheckPage(const std::string& language, const std::string& relative) {
        auto page = Read<DynamicPage>(relative, PackageRecords::ReadDynamicPage);
        if (!page) {
            return;
        }
        CheckCuts(relative, "rows", "rows", page->cuts);
        for (std::size_t r = 0; r < page->rows.size(); ++r) {
            const PageRow& row = page->rows[r];
            std::string rowField = "rows[" + std::to_string(r) + "]";
            if (row.components.empty()) {
                report_.Warning(File(relative), rowField, "a row without components shows nothing");
            }
            if (row.components.size() > 2) {
                report_.Warning(File(relative), rowField,
                                "only the first two of " + std::to_string(row.components.size()) +
                                    " components are shown");
            }
            // Stops after two components even when the row has more: the others are not shown, and
            // the warning above already says so. Faults inside them are not reported.
            for (std::size_t c = 0; c < row.components.size() && c < 2; ++c) {
                CheckComponent(language, relative,
                               rowField + ".components[" + std::to_string(c) + "]",
                               row.components[c]);
            }
        }
    }

    // What a component needs depends on its kind, looked up in the app's table. The picture and
    // size tests come first, then the video rules, then the links to pages or visual navigation.
    void CheckComponent(const std::string& language, const std::string& relative,
                        const std::string& field, const RowComponent& component) {
        const ComponentSettings& settings = component.settings;
        const std::string& kind = component.component_type;
        // A null result means an unknown kind. The function has to return then, because the tests
        // below read the table entry.
        const ComponentKind* known = FindComponentKind(kind);
        if (!known) {
            report_.Problem(
                File(relative), field + ".component_type",
                "\"" + kind + "\" is not a component kind of the app; the row shows nothing");
            return;
        }
        if (kind == kIconKind && !HasKey(kIconKeys, settings.iconname)) {
            report_.Problem(File(relative), field + ".settings.iconname",
                            "\"" + settings.iconname + "\" is not an icon key of the app");
        }
        // A picture that is named must exist for any kind, while leaving it out is a fault just
        // for kinds that need one.
        if (!settings.imagename.empty()) {
            CheckPicture(relative, field + ".settings.imagename", settings.imagename);
        } else if (known->needsPicture) {
            report_.Problem(File(relative), field + ".settings.imagename",
                            "empty, yet a " + kind + " row shows nothing until its picture loads");
        }
        // Pointers again, to avoid copies. An empty size passes, in contrast to the hotspot
        // positions in CheckVisNav, which must be numbers.
        for (const auto& [name, value] :
             {std::pair{"width", &settings.width}, std::pair{"height", &settings.height}}) {
            if (!value->empty() && !IsNumber(*value)) {
                report_.Problem(File(relative), field + ".settings." + name,
                                "\"" + *value + "\" is not a number like 250.5");
            }
        }
        // Must come before the general case for the same kind of link. Otherwise harbour rows
        // would be required to bring a video file of their own.
        if (known->link == LinkTarget::WebAddress && harbour_) {
            // Harbour pages are always read online: the row opens its web address.
            if (settings.link.empty() || !IsWebAddress(settings.link)) {
                report_.Problem(File(relative), field + ".settings.link",
                                "a harbour video row needs the web address of its video");
            }
            // A local file is optional in the harbour instructions, but one that is named has to
            // exist.
            if (!settings.video.empty()) {
                CheckVideo(language, relative, field + ".settings.video", settings.video);
            }
        } else if (known->link == LinkTarget::WebAddress) {
            // In a guide it is the other way round: the file is required and the web address below
            // is optional, though it must look like one when given.
            if (settings.video.empty()) {
                report_.Problem(File(relative), field + ".settings.video",
                                "empty: the offline guide has no video to play");
            } else {
                CheckVideo(language, relative, field + ".settings.video", settings.video);
            }
            if (!settings.link.empty() && !IsWebAddress(settings.link)) {
                report_.Problem(File(relative), field + ".settings.link",
                                "a video's link is the web address played in the online guide");
            }
        } else if (!settings.video.empty()) {
            // Kinds that do not open a web address may name a video too; it is checked just as
            // strictly.
            CheckVideo(language, relative, field + ".settings.video", settings.video);
        }
        // A row of this kind may go without a link.
        if (known->link == LinkTarget::Page && !settings.link.empty()) {
            CheckName(relative, field + ".settings.link", settings.link);
            if (!Exists("pages/" + language + "/" + settings.link + ".text")) {
                report_.Problem(
                    File(relative), field + ".settings.link",
                    "page \"" + settings.link + "\" does not exist in pages/" + language);
            }
        }
        if (known->link == LinkTarget::VisNav) {
            CheckName(relative, field + ".settings.link", settings.link);
            // Here the link is required. The test for empty text is needed because the path would
            // otherwise end in "/.text", and a hidden file of that name would satisfy it.
            if (settings.link.empty() ||
                !Exists("visnavs/" + language + "/" + settings.link + ".text")) {
                report_.Problem(File(relative), field + ".settings.link",
                                "visual-navigation page \"" + settings.link +
                                    "\" does not exist in visnavs/" + language);
            }
        }
    }

    // Checks the background picture of a visual-navigation page and then each hotspot: its
    // position first, then where it leads.
    void CheckVisNav(const std::string& language, const std::string& relative) {
        auto visNav = Read<VisNav>(relative, PackageRecords::ReadVisNav);
        if (!visNav) {
            return;
        }
        CheckCuts(relative, "buttons", "hotspots", visNav->cuts);
        if (visNav->background.empty()) {
            report_.Problem(File(relative), "background", "empty: the page has no picture");
        } else {
            CheckPicture(relative, "background", visNav->background);
        }
        for (std::size_t b = 0; b < visNav->buttons.size(); ++b) {
            const VisNavButton& button = visNav->buttons[b];
            std::string field = "buttons[" + std::to_string(b) + "]";
            for (const auto& [name, value] :
                 {std::pair{"posx", &button.posx}, std::pair{"posy", &button.posy}}) {
                // Both positions are required: empty text is no number and is reported as well.
                if (!IsNumber(*value)) {
                    report_.Problem(File(relative), field + "." + name,
                                    "\"" + *value + "\" is not a number like 12.5");
                }
            }
            // The video goes first. When a hotspot has both members, nextPic is not looked at, so
            // a wrong name in it gives no finding.
            if (!button.video.empty()) {
                // A video on the web cannot be looked up in the tree, so an address passes without
                // a further test.
                if (!IsWebAddress(button.video)) {
                    CheckVideo(language, relative, field + ".video", button.video);
                }
            } else if (!button.nextPic.empty()) {
                CheckName(relative, field + ".nextPic", button.nextPic);
                if (!Exists("visnavs/" + language + "/" + button.nextPic + ".text")) {
                    report_.Problem(File(relative), field + ".nextPic",
                                    "visual-navigation page \"" + button.nextPic +
                                        "\" does not exist in visnavs/" + language);
                }
            } else {
                report_.Warning(File(relative), field,
                                "neither video nor nextPic: the hotspot does nothing");
            }
        }
    }

    fs::path tree_;
    // Put straight in front of relative paths with no separator added, so it must be empty or end
    // in "/".
    std::string prefix_;
    CheckReport& report_;
    bool harbour_;
};

}  // namespace

// Checks a tree by the rules for guides and general packages. The prefix is where the tree lies as
// findings should show it, such as "guides/ID/tree/", or empty when the tree itself is the
// directory checked.
void PackageChecker::CheckTree(const fs::path& tree, const std::string& prefix,
                               CheckReport& report) {
    TreeCheck(tree, prefix, report).Run();
}

// Both entries are required, in contrast to IsContentDirectory. A harbour directory that lacks
// version or Folder1 is therefore not recognised here.
bool PackageChecker::IsHarbourDirectory(const fs::path& dir) {
    std::error_code ec;
    return fs::is_regular_file(dir / "version", ec) && fs::is_directory(dir / "Folder1", ec);
}

void PackageChecker::CheckHarbour(const fs::path& dir, CheckReport& report) {
    std::error_code ec;
    std::string version;
    // A version file that cannot be read leaves the text empty, which the test below reports, so
    // there is no finding of its own for it.
    if (Result<std::string> text = PackageRecords::LoadText(dir / "version"); text) {
        version = *text;
    }
    // Editors tend to end a file with a line break, so "12\r\n" counts as "12". Blanks are not
    // removed, and "12 " is reported.
    while (!version.empty() && (version.back() == '\n' || version.back() == '\r')) {
        version.pop_back();
    }
    // all_of is true for an empty range, so the empty text needs its own test. A sign or a decimal
    // point also fails, as digits alone are accepted.
    if (version.empty() ||
        !std::all_of(version.begin(), version.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        report.Problem("version", "", "must be a whole number, raised with every change");
    }
    // The folder names are fixed, so another folder beside them is not checked. A missing one is
    // reported and the loop goes on to the next.
    for (const char* folder : {"Folder1", "Folder2", "Folder3"}) {
        if (!fs::is_directory(dir / folder, ec)) {
            report.Problem(folder, "", "missing: a machine type without harbour instructions");
            continue;
        }
        // Each folder is a whole tree with its own pages and pictures. The prefix, such as
        // "Folder2/", tells apart findings on files that have the same name in several folders.
        TreeCheck(dir / folder, std::string(folder) + "/", report, true).Run();
    }
}

}  // namespace vireon
