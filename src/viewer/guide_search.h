// Search inside a guide: what of a guide's pages is searched, where its index lives and when it
// is built, and the line of context a result shows.
//
// The searched text is what the page screen shows: each page's title, and per row the texts of
// its components (texts, button and link labels, video labels) and the names of the hotspots of
// the visual-navigation pages a row opens. A page's parts are its title and its rows, so a
// result can open the page at the row of its first hit. The start page file ("info.text") is
// no page of its own and is left out.
//
// The index of a guide directory lies under the storage root's "Search/", at the guide's own
// relative path ("Search/offline/H8A1001.sqlite"), never inside the package tree, so installing
// or deleting a guide's tree leaves it alone and the package checker never sees it. Its stamp is
// the names, sizes and modification times of the guide's page files: an index whose stamp
// differs from the guide's is built again, and so is one that is damaged or not this guide's
// although its stamp reads right (CheckGuideIndex).
//
// EnsureGuideIndex blocks (the background worker runs it); the rest is quick.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/result.h"
#include "platform/storage/text_index.h"

namespace vireon {

std::filesystem::path SearchIndexPath(const std::filesystem::path& storageRoot,
                                      const std::filesystem::path& guideDirectory);

// Every searched part of the guide's pages, in every language the package has. With `stopped`,
// asked before each page: once it says true, the parts read so far.
std::vector<TextPart> GuideSearchParts(const std::filesystem::path& guideDirectory,
                                       const std::function<bool()>& stopped = {});
std::string GuideSearchStamp(const std::filesystem::path& guideDirectory);
// The searched parts of one page (part number, text), as the index was given them: what a
// result shows is read back from the page, since the index keeps no text.
std::vector<std::pair<int, std::string>> GuidePageTexts(const std::filesystem::path& guideDirectory,
                                                        const std::string& language,
                                                        const std::string& page);

// Whether an index is this guide's, as its pages are now: its stamp is the guide's, it passes
// TextIndex::Check, every document it has is a page of the guide, and the titles of pages
// spread over the guide are found in it where the index says they are. A copy of another
// guide's index fails this even with this guide's stamp.
Status CheckGuideIndex(const std::filesystem::path& guideDirectory, const TextIndex& index);

// Builds the index when it is missing, unreadable or fails CheckGuideIndex, or in any case with
// `rebuild` (after a search on it failed). Ok when the index is current afterwards. A build
// gives up, leaving no index, when the background worker is stopping (the app closes): the next
// opening of the guide builds it.
Status EnsureGuideIndex(const std::filesystem::path& guideDirectory,
                        const std::filesystem::path& indexFile, bool rebuild = false);

// A line a result shows, with the places of the typed words in it (byte ranges, in order), to be
// drawn marked.
struct SearchLine {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> marks;
};

// The line of a hit: the text around it, cut at word boundaries to about `width` characters
// with "…" where text was left out, every occurrence of the typed `words` marked. It is one
// line: the items of a list and the lines of a text stay apart, " · " between them (a blank
// after the end of a sentence).
SearchLine SearchContextLine(const TextHit& hit, const std::vector<std::string>& words,
                             std::size_t width = 90);
// The beginning of a text, as the line of a result whose hit is only in its title.
SearchLine SearchFirstLine(const std::string& text, const std::vector<std::string>& words,
                           std::size_t width = 90);

}  // namespace vireon
