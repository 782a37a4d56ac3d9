/*
 * Walks a guide server's content directory from top to bottom and collects what is wrong with it
 * in a CheckReport. Check drives everything: the API key first, then the guides, the general
 * packages, the cabin layouts, the two record files and the two dated packages. A fault in one
 * part does not stop the others, so one run shows as much as it can. The helpers report a file
 * they cannot read or parse themselves and return an empty optional, which callers take as
 * "already reported, skip". Package trees are handed to PackageChecker with a path prefix, so that
 * their findings stay relative to the content directory.
 */
#include "tools/content_checker.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "cabin/model/layout_records.h"
#include "platform/text/text_helpers.h"
#include "server/api_key.h"
#include "server/content_reader.h"
#include "tools/package_checker.h"
#include "viewer/model/package_records.h"

namespace vireon {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Names of the subdirectories, hidden ones left out, sorted because directory iteration has no
// defined order and the findings should come out the same on each run. A missing or unreadable
// directory gives an empty list instead of an exception; callers that need an entry must test for
// that.
std::vector<std::string> Subdirectories(const fs::path& directory) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        // front() needs a non-empty name, which holds because directory iteration yields real
        // entries, without "." and "..". An error from is_directory counts as "no directory", and
        // the next increment sets ec anew, so it does not end the loop.
        if (name.front() != '.' && it->is_directory(ec)) {
            out.push_back(name);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The relative path serves twice: joined to dir it finds the file, and as it stands it names the
// file in the findings.
std::optional<json> ReadJson(const fs::path& dir, const std::string& relative,
                             CheckReport& report) {
    Result<std::string> text = PackageRecords::LoadText(dir / relative);
    if (!text) {
        report.Problem(relative, "", text.error());
        return std::nullopt;
    }
    try {
        json document = json::parse(*text);
        // Callers look members up by name. On an array or a number operator[] with a name would
        // throw, so such a document is refused here.
        if (!document.is_object()) {
            report.Problem(relative, "", "expected a JSON object at the top");
            return std::nullopt;
        }
        return document;
    } catch (const json::exception& e) {
        // parse() reports bad input by throwing; catching it here keeps one broken file from
        // ending the whole check.
        report.Problem(relative, "", std::string("not valid JSON: ") + e.what());
        return std::nullopt;
    }
}

// Having no such package is allowed and gives a warning, but one that exists must be complete: a
// package.json with a date, and a tree.
void CheckDated(const fs::path& dir, const std::string& name, CheckReport& report) {
    std::error_code ec;
    if (!fs::is_directory(dir / name, ec)) {
        report.Warning(name, "", "missing: clients never get this package");
        return;
    }
    if (auto meta = ReadJson(dir, name + "/package.json", report)) {
        auto changed = meta->find("changed");
        // The order of the tests matters: get<std::string>() throws on a value of another type, so
        // is_string() has to come first.
        if (changed == meta->end() || !changed->is_string() ||
            !ContentReader::IsDateText(changed->get<std::string>())) {
            report.Problem(name + "/package.json", "changed", "expected \"yyyy-MM-dd HH:mm:ss\"");
        }
    }
    // Tested even when package.json was faulty, so that both faults show up in one run.
    if (!fs::is_directory(dir / name / "tree", ec)) {
        report.Problem(name + "/tree", "", "missing");
    }
}

// Reads a record list with a LayoutRecords reader and reports its fault with the member path.
template <typename T, typename Reader>
std::optional<T> ReadRecords(const fs::path& dir, const std::string& relative, Reader reader,
                             CheckReport& report) {
    Result<std::string> text = PackageRecords::LoadText(dir / relative);
    if (!text) {
        report.Problem(relative, "", text.error());
        return std::nullopt;
    }
    // T appears in the return type alone and cannot be deduced, so callers name it. The reader's
    // error text goes out whole as the message, with the field left empty.
    Result<T> records = reader(*text);
    if (!records) {
        report.Problem(relative, "", records.error());
        return std::nullopt;
    }
    return std::move(records).value();
}

// Reads layouts.json twice: as records for the cross-checks, and as raw JSON for the change dates.
// The records come first, and if they cannot be read the function stops, since nothing after it
// could be judged.
void CheckCabin(const fs::path& dir, const std::string& serial, CheckReport& report) {
    std::string relative = "cabin/" + serial + "/layouts.json";
    auto data = ReadRecords<DataJson>(dir, relative, LayoutRecords::ReadDataJson, report);
    if (!data) {
        return;
    }
    // The change dates are the content's own member, not part of the records.
    if (auto raw = ReadJson(dir, relative, report)) {
        // Without a "layouts" member, operator[] adds a null to this local copy; a null has size
        // 0, so the loop does not run.
        const json& layouts = (*raw)["layouts"];
        for (std::size_t i = 0; i < layouts.size(); ++i) {
            auto changed = layouts[i].find("changed");
            if (changed == layouts[i].end() || !changed->is_string() ||
                !ContentReader::IsDateText(changed->get<std::string>())) {
                report.Problem(
                    relative, "layouts[" + std::to_string(i) + "].changed",
                    "expected \"yyyy-MM-dd HH:mm:ss\"; the layout is sent on every sync");
            }
        }
    }
    // All ids are gathered before any reference is checked, because a layout may name one that
    // stands further down in the file. Layouts with the same id share one entry here.
    std::set<std::string> ids;
    for (const LayoutData& layout : data->layouts) {
        ids.insert(layout.unique_id);
    }
    // Checks one asset name against cabin/files, the folder shared by all serials. An empty name
    // and the text "null" both mean "no asset" and pass; a caller that requires an asset has to
    // report the empty name itself.
    auto asset = [&](const std::string& field, const std::string& name) {
        if (name.empty() || name == "null") {
            return;
        }
        std::error_code ec;
        if (!fs::is_regular_file(dir / "cabin/files" / name, ec)) {
            report.Problem(relative, field, "asset \"" + name + "\" is not in cabin/files");
        }
    };
    for (std::size_t i = 0; i < data->layouts.size(); ++i) {
        const LayoutData& layout = data->layouts[i];
        std::string field = "layouts[" + std::to_string(i) + "]";
        if (layout.unique_id.empty()) {
            report.Problem(relative, field + ".unique_id", "empty");
        }
        if (layout.lang.empty()) {
            report.Problem(relative, field + ".lang", "empty: no language asks for this layout");
        }
        // Needed besides the asset() call below, which lets an empty name pass.
        if (layout.background.empty()) {
            report.Problem(relative, field + ".background", "empty");
        }
        asset(field + ".background", layout.background);
        const std::string& parent = layout.parent_controller;
        // A single blank stands for "no parent" just as the empty text does; without that test it
        // would be looked up as an id.
        if (!parent.empty() && parent != " " && !ids.count(parent)) {
            report.Problem(relative, field + ".parent_controller",
                           "no layout has the id " + parent);
        }
        for (std::size_t b = 0; b < layout.buttons.size(); ++b) {
            const ButtonData& button = layout.buttons[b];
            std::string buttonField = field + ".buttons[" + std::to_string(b) + "]";
            asset(buttonField + ".image", button.image);
            asset(buttonField + ".video", button.video);
            asset(buttonField + ".subtitles", button.subtitles);
            // The flag is text, not a bool, and just the exact value "true" makes the target
            // count. Other buttons may hold anything in targetLayout.
            if (button.layoutButton == "true" && !ids.count(button.targetLayout)) {
                report.Problem(relative, buttonField + ".targetLayout",
                               "no layout has the id \"" + button.targetLayout + "\"");
            }
        }
        for (std::size_t m = 0; m < layout.medias.size(); ++m) {
            const MediaData& media = layout.medias[m];
            std::string mediaField = field + ".medias[" + std::to_string(m) + "]";
            // Any dot in the name is enough. This also catches an empty fileName and "null", which
            // asset() lets pass.
            if (media.fileName.find('.') == std::string::npos) {
                report.Problem(relative, mediaField + ".fileName",
                               "needs an extension: the app stores the file by it");
            }
            asset(mediaField + ".fileName", media.fileName);
            if (media.type == "video") {
                // A video item's subtitles are fetched by its media name.
                asset(mediaField + ".mediaName", media.mediaName);
            }
        }
    }
}

}  // namespace

// One of the two entries is enough, so a directory that lacks the other is still checked as
// content and the gap gets reported, instead of being taken for a package tree. Errors of the file
// system count as "not there".
bool ContentChecker::IsContentDirectory(const fs::path& dir) {
    std::error_code ec;
    return fs::is_directory(dir / "guides", ec) || fs::is_regular_file(dir / "api-key", ec);
}

void ContentChecker::Check(const fs::path& dir, CheckReport& report) {
    // The key stays in scope for the else branch. Its text is never put into a finding, since
    // findings are printed.
    if (Result<std::string> key = ApiKey::Load(dir / "api-key"); !key) {
        report.Problem("api-key", "", key.error());
    } else if (!ApiKey::IsUsualForm(*key)) {
        // An unusual form is a warning, so it does not block a publish; a key that cannot be
        // loaded does.
        report.Warning("api-key", "", "not 62 letters and digits");
    }

    // Upper-case serial to the guide that named it first, kept across all guides. Guides come in
    // sorted order, so of guides "a" and "b" with the same serial, "b" gets the finding.
    std::map<std::string, std::string> serialOwners;
    std::vector<std::string> guides = Subdirectories(dir / "guides");
    if (guides.empty()) {
        report.Problem("guides", "", "no guide");
    }
    for (const std::string& id : guides) {
        std::string base = "guides/" + id + "/";
        if (auto meta = ReadJson(dir, base + "guide.json", report)) {
            auto title = meta->find("title");
            if (title == meta->end() || !title->is_string() || title->get<std::string>().empty()) {
                report.Problem(base + "guide.json", "title", "missing: the app shows the title");
            }
            auto changed = meta->find("changed");
            // The date is optional here, unlike in CheckDated: leaving it out passes, but one that
            // is given must be well formed.
            if (changed != meta->end() &&
                (!changed->is_string() ||
                 !ContentReader::IsDateText(changed->get<std::string>()))) {
                report.Problem(base + "guide.json", "changed", "expected \"yyyy-MM-dd HH:mm:ss\"");
            }
            // Catches misspelt members, such as "serial" for "serials", which would otherwise go
            // unnoticed. A new member of guide.json has to be added to this condition.
            for (const auto& [member, value] : meta->items()) {
                if (member != "title" && member != "serials" && member != "changed") {
                    report.Warning(base + "guide.json", member,
                                   "not a member of guide.json; ignored");
                }
            }
            auto serials = meta->find("serials");
            if (serials == meta->end() || !serials->is_array() || serials->empty()) {
                report.Problem(base + "guide.json", "serials", "expected a list of serials");
            } else {
                for (std::size_t i = 0; i < serials->size(); ++i) {
                    std::string field = "serials[" + std::to_string(i) + "]";
                    const json& serial = (*serials)[i];
                    // An entry that is no string becomes empty text, so get() cannot throw and the
                    // name rule below judges it like the rest.
                    std::string text = serial.is_string() ? serial.get<std::string>() : "";
                    // The rule the server applies: it leaves out a serial it cannot serve.
                    if (std::string why = ContentReader::WhyBadName(text); !why.empty()) {
                        report.Problem(base + "guide.json", field, "not a serial: " + why);
                        // A bad serial must not reach the map, or it would count as owned by this
                        // guide.
                        continue;
                    }
                    // emplace leaves an existing entry as it is and returns it, so owner->second
                    // is the first guide. With "h8a1001" in one guide and "H8A1001" in the next,
                    // both become "H8A1001" and the second is reported. A serial listed twice in
                    // one guide is caught the same way.
                    auto [owner, added] = serialOwners.emplace(ToUpperText(text), id);
                    if (!added) {
                        report.Problem(base + "guide.json", field,
                                       text + " already belongs to guide " + owner->second);
                    }
                }
            }
        }
        // Outside the guide.json block, so the tree is checked even when guide.json cannot be
        // read.
        PackageChecker::CheckTree(dir / "guides" / id / "tree", base + "tree/", report);
    }

    // The general directory may be missing or empty: the list is then empty and nothing is
    // reported.
    for (const std::string& name : Subdirectories(dir / "general")) {
        if (std::string why = ContentReader::WhyBadName(name); !why.empty()) {
            report.Problem("general/" + name, "", "not a package name: " + why);
        }
        // A name in another form is a warning and its tree is still checked.
        if (name != ToUpperText(name) || name.find(' ') != std::string::npos) {
            report.Warning("general/" + name, "",
                           "the app asks for VAZIDEDIRI- and the model in upper case, blanks as -");
        }
        PackageChecker::CheckTree(dir / "general" / name / "tree", "general/" + name + "/tree/",
                                  report);
    }

    for (const std::string& serial : Subdirectories(dir / "cabin")) {
        // cabin/files holds the assets the layouts name; the other subdirectories are taken as
        // serials.
        if (serial != "files") {
            CheckCabin(dir, serial, report);
        }
    }

    if (auto languages = ReadRecords<LanguagesJson>(dir, "languages.json",
                                                    LayoutRecords::ReadLanguagesJson, report)) {
        for (std::size_t i = 0; i < languages->langs.size(); ++i) {
            // The message uses the JSON name "short". That is a reserved word in C++, so the
            // record's field is spelt shortt.
            if (languages->langs[i].lang.empty() || languages->langs[i].shortt.empty()) {
                report.Problem("languages.json", "langs[" + std::to_string(i) + "]",
                               "needs both \"lang\" and \"short\"");
            }
        }
    }
    if (auto infos =
            ReadRecords<InfoData>(dir, "infos.json", LayoutRecords::ReadInfoData, report)) {
        for (std::size_t i = 0; i < infos->infos.size(); ++i) {
            if (infos->infos[i].lang.empty() || infos->infos[i].id.empty()) {
                report.Problem("infos.json", "infos[" + std::to_string(i) + "]",
                               "needs \"lang\" and \"id\"");
            }
        }
    }
    // These two come last and share one rule: when absent they give a warning, when present they
    // must be complete.
    CheckDated(dir, "statics", report);
    CheckDated(dir, "about", report);
}

}  // namespace vireon
