// The bookmarks and the recently read pages of each guide, kept in the preferences store so that
// they survive a restart, and the section a page belongs to.
//
// A guide is named as for the reading position (ReadingGuideKey: its directory relative to the
// storage root), so every guide on the device has lists of its own. Each list is a JSON array
// under reading_keys::Bookmarks / RecentPages, newest first. An entry names the page by its id
// and keeps the title and section it showed, for the lists to show; the start page reads the
// titles again from the package, so after an update of the guide its lists show the new titles
// and drop the pages the guide no longer has.
//
// A stored list that cannot be read (damaged JSON, entries of the wrong form) is left out with
// a log line; the other list and every other key are untouched. UI thread only (the
// preferences store is).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/result.h"
#include "viewer/model/package_records.h"

namespace vireon {

struct PageMark {
    std::string page;
    std::string title;
    // 1 to 4 (fast guide, safety, user manual, maintenance), 0 when not known.
    int section = 0;
    bool operator==(const PageMark&) const = default;
};

struct PageMarks {
    std::vector<PageMark> bookmarks;
    std::vector<PageMark> recent;
};

// How many recently read pages a guide keeps.
inline constexpr std::size_t kRecentPagesKept = 10;

// Puts the page at the front of the recent pages, once (an earlier entry of it goes), keeping
// the newest kRecentPagesKept.
void NoteRecentPage(std::vector<PageMark>& recent, const PageMark& page);
// Adds the page at the front of the bookmarks, or removes it when it is there. Returns whether
// it is bookmarked now.
bool ToggleBookmarkIn(std::vector<PageMark>& bookmarks, const PageMark& page);
bool IsBookmarked(const std::vector<PageMark>& bookmarks, const std::string& page);

std::string PageMarksToJson(const std::vector<PageMark>& marks);
// The entries of a stored list; an error for text that is not such a list.
Result<std::vector<PageMark>> PageMarksFromJson(const std::string& text);

PageMarks LoadPageMarks(const std::string& guideKey);
void SavePageMarks(const std::string& guideKey, const PageMarks& marks);
void SaveBookmarks(const std::string& guideKey, const std::vector<PageMark>& bookmarks);
void SaveRecentPages(const std::string& guideKey, const std::vector<PageMark>& recent);
// Forgets both lists (the guide was deleted).
void ForgetPageMarks(const std::string& guideKey);

// The guide's lists as the guide on the device is now, for the start page in `language`: an
// entry whose page the package has in no language is dropped for good (logged, and the stored
// lists written again without it); one whose page exists only in other languages is kept but
// not shown; the titles are read from the pages.
PageMarks CurrentPageMarks(const std::string& guideKey, const std::string& guideDirectory,
                           const std::string& language);

// The title of a page of the guide in the language, or nothing when it has no such page or
// the page cannot be read.
std::optional<std::string> PageTitle(const std::string& guideDirectory, const std::string& language,
                                     const std::string& page);

// The guide's start page record in the language, or nothing when it cannot be read.
std::optional<StartPageInfo> ReadStartPage(const std::string& guideDirectory,
                                           const std::string& language);
// The section whose first page is `page` (1 to 4), or 0.
int SectionOfFirstPage(const StartPageInfo& info, const std::string& page);
// The name of section 1 to 4 as the start page labels it (not upper-cased), "" for 0.
std::string SectionName(const StartPageInfo& info, int section);

}  // namespace vireon
