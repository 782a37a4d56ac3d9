/*
 * Keeps a guide's bookmarks and recently read pages as JSON lists in the preferences, and reads
 * page titles and start-page data from the guide's package. The list functions change vectors in
 * memory only, so a caller loads, changes and then saves. CurrentPageMarks joins both halves: it
 * loads the stored lists, checks their entries against the package, and returns those that can be
 * shown in one language. Pages are compared by their page string alone; title and section are
 * carried along for display. Without preferences, loading gives empty lists and saving does
 * nothing.
 */
#include "viewer/page_marks.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "core/app_services.h"
#include "core/preference_keys.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"
#include "platform/storage/preferences.h"
#include "viewer/package_paths.h"

namespace vireon {

namespace {

void RemovePage(std::vector<PageMark>& marks, const std::string& page) {
    std::erase_if(marks, [&](const PageMark& m) { return m.page == page; });
}

// An absent key and unreadable text both give an empty list, so a damaged entry costs the user
// that list but does not stop the screen. The stored text stays as it is until the next save
// replaces it.
std::vector<PageMark> LoadList(const std::string& key) {
    Preferences& prefs = AppServices::Prefs();
    if (!prefs.HasKey(key))
        return {};
    auto list = PageMarksFromJson(prefs.GetString(key, ""));
    if (!list) {
        Log::Warn("Stored page list " + key + " ignored: " + list.error());
        return {};
    }
    return std::move(*list);
}

// The languages the package has pages in.
std::vector<std::string> PageLanguages(const std::string& guideDirectory) {
    // The directory path must end with a separator, because "pages" is appended to it directly. A
    // directory that cannot be opened sets the error code and gives no languages.
    std::vector<std::string> languages;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(guideDirectory + "pages", error)) {
        if (entry.is_directory(error))
            languages.push_back(entry.path().filename().string());
    }
    return languages;
}

}  // namespace

// Newest first, without duplicates: with a, b, c stored, noting c gives c, a, b. The page must not
// be a reference into the same list, since the removal shifts or destroys entries before the
// insert reads it.
void NoteRecentPage(std::vector<PageMark>& recent, const PageMark& page) {
    RemovePage(recent, page.page);
    recent.insert(recent.begin(), page);
    if (recent.size() > kRecentPagesKept)
        recent.resize(kRecentPagesKept);
}

// Returns the new state: true when the page is now bookmarked, false when it was removed.
bool ToggleBookmarkIn(std::vector<PageMark>& bookmarks, const PageMark& page) {
    if (IsBookmarked(bookmarks, page.page)) {
        RemovePage(bookmarks, page.page);
        return false;
    }
    bookmarks.insert(bookmarks.begin(), page);
    return true;
}

bool IsBookmarked(const std::vector<PageMark>& bookmarks, const std::string& page) {
    return std::any_of(bookmarks.begin(), bookmarks.end(),
                       [&](const PageMark& m) { return m.page == page; });
}

std::string PageMarksToJson(const std::vector<PageMark>& marks) {
    nlohmann::json list = nlohmann::json::array();
    for (const PageMark& m : marks)
        list.push_back({{"page", m.page}, {"title", m.title}, {"section", m.section}});
    return list.dump();
}

Result<std::vector<PageMark>> PageMarksFromJson(const std::string& text) {
    using R = Result<std::vector<PageMark>>;
    // With exceptions turned off, malformed text comes back as a discarded value, which the next
    // check turns into an error.
    nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
    if (list.is_discarded())
        return R::Error("not JSON");
    if (!list.is_array())
        return R::Error("not a list");
    std::vector<PageMark> marks;
    for (const auto& item : list) {
        // The order matters: indexing a const object by a missing key is undefined, so contains is
        // asked first. One entry without a usable page rejects the whole list, whereas a bad title
        // or section only leaves that field at its default.
        if (!item.is_object() || !item.contains("page") || !item["page"].is_string() ||
            item["page"].get<std::string>().empty())
            return R::Error("an entry without a page");
        PageMark mark;
        mark.page = item["page"].get<std::string>();
        if (auto title = item.find("title"); title != item.end() && title->is_string())
            mark.title = title->get<std::string>();
        if (auto section = item.find("section");
            section != item.end() && section->is_number_integer()) {
            int value = section->get<int>();
            // Sections run from 1 to 4, and 0 stands for none: a stored 5 becomes 0.
            mark.section = value >= 1 && value <= 4 ? value : 0;
        }
        // Of entries with the same page, the first wins, which in a newest-first list is the
        // newest.
        if (!IsBookmarked(marks, mark.page))
            marks.push_back(std::move(mark));
    }
    return marks;
}

PageMarks LoadPageMarks(const std::string& guideKey) {
    if (!AppServices::HasPrefs())
        return {};
    PageMarks marks{LoadList(reading_keys::Bookmarks(guideKey)),
                    LoadList(reading_keys::RecentPages(guideKey))};
    // A stored list may be longer than the limit, so it is cut here too, dropping the oldest
    // entries at the end.
    if (marks.recent.size() > kRecentPagesKept)
        marks.recent.resize(kRecentPagesKept);
    return marks;
}

void SavePageMarks(const std::string& guideKey, const PageMarks& marks) {
    SaveBookmarks(guideKey, marks.bookmarks);
    SaveRecentPages(guideKey, marks.recent);
}

void SaveBookmarks(const std::string& guideKey, const std::vector<PageMark>& bookmarks) {
    if (AppServices::HasPrefs())
        AppServices::Prefs().SetString(reading_keys::Bookmarks(guideKey),
                                       PageMarksToJson(bookmarks));
}

void SaveRecentPages(const std::string& guideKey, const std::vector<PageMark>& recent) {
    if (AppServices::HasPrefs())
        AppServices::Prefs().SetString(reading_keys::RecentPages(guideKey),
                                       PageMarksToJson(recent));
}

void ForgetPageMarks(const std::string& guideKey) {
    if (!AppServices::HasPrefs())
        return;
    AppServices::Prefs().DeleteKey(reading_keys::Bookmarks(guideKey));
    AppServices::Prefs().DeleteKey(reading_keys::RecentPages(guideKey));
}

PageMarks CurrentPageMarks(const std::string& guideKey, const std::string& guideDirectory,
                           const std::string& language) {
    PageMarks stored = LoadPageMarks(guideKey);
    // What the package has of each page, looked up once for both lists: its title in the
    // language, and whether any language has it (looked for only when this one has not).
    struct Found {
        bool anywhere = false;
        std::optional<std::string> title;
    };
    std::map<std::string, Found> known;
    std::optional<std::vector<std::string>> languages;
    // The returned reference stays valid while later pages are looked up, because inserting into a
    // std::map does not move its elements.
    auto look = [&](const std::string& page) -> const Found& {
        if (auto it = known.find(page); it != known.end())
            return it->second;
        Found found;
        found.title = PageTitle(guideDirectory, language, page);
        found.anywhere = found.title.has_value();
        // A page whose file is in this language but cannot be read has no title, yet the search
        // over all languages still finds the file. Such a page is hidden rather than deleted from
        // the stored list.
        if (!found.anywhere) {
            // The directory is listed at most once per call, and only if some page has no title in
            // this language.
            if (!languages)
                languages = PageLanguages(guideDirectory);
            found.anywhere = std::any_of(languages->begin(), languages->end(), [&](const auto& l) {
                return package_paths::FindPageFile(guideDirectory, l, page).has_value();
            });
        }
        return known.emplace(page, std::move(found)).first->second;
    };
    PageMarks shown;
    // Whether entries were dropped from the list; only such a list is written again.
    auto refresh = [&](std::vector<PageMark>& list, std::vector<PageMark>& out) {
        bool dropped = false;
        std::erase_if(list, [&](const PageMark& m) {
            if (look(m.page).anywhere)
                return false;
            Log::Info("Page " + m.page + " is no longer in the guide " + guideKey +
                      ": left out of its lists");
            dropped = true;
            return true;
        });
        for (PageMark& m : list) {
            // A page that exists only in another language stays in the stored list but is not
            // shown, so it reappears when the user switches to that language. The title shown
            // comes from the package, not from the stored mark.
            if (const auto& title = look(m.page).title) {
                m.title = *title;
                out.push_back(m);
            }
        }
        return dropped;
    };
    // What is saved is the stored list, which still holds the pages hidden in this language.
    // Saving the shown list would lose them.
    if (refresh(stored.bookmarks, shown.bookmarks))
        SaveBookmarks(guideKey, stored.bookmarks);
    if (refresh(stored.recent, shown.recent))
        SaveRecentPages(guideKey, stored.recent);
    return shown;
}

std::optional<std::string> PageTitle(const std::string& guideDirectory, const std::string& language,
                                     const std::string& page) {
    auto file = package_paths::FindPageFile(guideDirectory, language, page);
    // The size is checked before the text is loaded, so an oversized file is never read into
    // memory.
    if (!file || PackageRecords::TooLarge(*file))
        return std::nullopt;
    auto text = PackageRecords::LoadText(*file);
    if (!text)
        return std::nullopt;
    auto record = PackageRecords::ReadDynamicPage(*text);
    if (!record)
        return std::nullopt;
    return record->title;
}

std::optional<StartPageInfo> ReadStartPage(const std::string& guideDirectory,
                                           const std::string& language) {
    // The language becomes part of a file path, so it must be a single plain path segment before
    // it is used.
    if (!FileSystem::IsSafePathSegment(language))
        return std::nullopt;
    auto text = FileSystem::ReadText(guideDirectory + "pages/" + language + "/info.text");
    if (!text || text->empty())
        return std::nullopt;
    auto info = PackageRecords::ReadStartPageInfo(*text);
    if (!info)
        return std::nullopt;
    return *info;
}

// Gives the number of the first start-page button that links to the page, or 0 if none does. If
// buttons 2 and 4 both link to it, the result is 2. Empty links are skipped, so an empty page
// matches nothing.
int SectionOfFirstPage(const StartPageInfo& info, const std::string& page) {
    const std::string* links[] = {&info.button1_link, &info.button2_link, &info.button3_link,
                                  &info.button4_link};
    for (int i = 0; i < 4; ++i) {
        if (!links[i]->empty() && *links[i] == page)
            return i + 1;
    }
    return 0;
}

// Inverse numbering of SectionOfFirstPage: 1 to 4 choose a button's name, and 0 or any other value
// gives an empty name.
std::string SectionName(const StartPageInfo& info, int section) {
    switch (section) {
        case 1:
            return info.button1_name;
        case 2:
            return info.button2_name;
        case 3:
            return info.button3_name;
        case 4:
            return info.button4_name;
        default:
            return "";
    }
}

}  // namespace vireon
