#include "viewer/guide_search.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>

#include "platform/runtime/background.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"
#include "platform/text/search_folding.h"
#include "viewer/model/package_records.h"
#include "viewer/package_paths.h"

namespace vireon {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStartPageFile = "info.text";
// Visual-navigation chains are followed this deep for hotspot names.
constexpr int kVisNavDepth = 8;
// An index is compared with the text of this many of its pages, spread over the guide, by at
// most this many words of each.
constexpr std::size_t kSampledPages = 8;
constexpr std::size_t kSampledWords = 8;

std::string StemOf(const fs::path& file) {
    return file.stem().string();
}

void AddHotspotNames(const fs::path& guide, const std::string& language, const std::string& name,
                     int depth, std::set<std::string>& seen, std::string& out) {
    if (depth > kVisNavDepth || name.empty() || !seen.insert(name).second ||
        !FileSystem::IsSafePathSegment(name)) {
        return;
    }
    auto text = PackageRecords::LoadText(guide / "visnavs" / language / (name + ".text"));
    if (!text) {
        return;
    }
    auto visnav = PackageRecords::ReadVisNav(*text);
    if (!visnav) {
        return;
    }
    for (const VisNavButton& button : visnav->buttons) {
        if (!button.name.empty()) {
            out += (out.empty() ? "" : " · ") + button.name;
        }
        AddHotspotNames(guide, language, button.nextPic, depth + 1, seen, out);
    }
}

}  // namespace

fs::path SearchIndexPath(const fs::path& storageRoot, const fs::path& guideDirectory) {
    fs::path relative =
        guideDirectory.lexically_normal().lexically_relative(storageRoot.lexically_normal());
    std::string name = relative.string();
    while (!name.empty() && name.back() == '/') {
        name.pop_back();
    }
    if (name.empty() || name.rfind("..", 0) == 0 || relative.is_absolute()) {
        // A guide outside the storage root (general instructions opened from elsewhere, say):
        // an index named after its whole path.
        name = "elsewhere/" + std::to_string(std::hash<std::string>{}(guideDirectory.string()));
    }
    return storageRoot / "Search" / (name + ".sqlite");
}

namespace {

// The searched parts of one page: its title, then each row's texts and hotspot names.
std::vector<TextPart> PageParts(const fs::path& guide, const std::string& language,
                                const std::string& name, const DynamicPage& page) {
    std::vector<TextPart> parts;
    parts.push_back(TextPart{language, name, TextIndex::kTitlePart, page.title});
    for (std::size_t row = 0; row < page.rows.size(); ++row) {
        std::string rowText;
        std::set<std::string> seen;
        for (const RowComponent& component : page.rows[row].components) {
            if (!component.content.empty()) {
                rowText += (rowText.empty() ? "" : " · ") + component.content;
            }
            if (component.component_type == "visnav_button") {
                AddHotspotNames(guide, language, component.settings.link, 0, seen, rowText);
            }
        }
        if (!rowText.empty()) {
            parts.push_back(TextPart{language, name, static_cast<int>(row), rowText});
        }
    }
    return parts;
}

}  // namespace

namespace {

struct PageFile {
    std::string language;
    std::string name;
    fs::path file;
};

// What the index is built from, listed once: the guide's pages in the order of the listing,
// and the stamp of every description file (pages and visual-navigation pages).
struct GuideListing {
    std::vector<PageFile> pages;
    std::set<std::pair<std::string, std::string>> pageNames;
    std::string stamp;
};

GuideListing ListGuide(const fs::path& guide) {
    GuideListing out;
    // Names, sizes and times of every description file: cheap to take, and it changes with
    // any update of the guide's texts.
    std::string listing;
    for (const char* kind : {"pages", "visnavs"}) {
        auto languages = FileSystem::ListDirectories(guide / kind);
        if (!languages) {
            continue;
        }
        for (const fs::path& languageDir : *languages) {
            auto files = FileSystem::ListFiles(languageDir, "*.text");
            if (!files) {
                continue;
            }
            const std::string language = languageDir.filename().string();
            for (const fs::path& file : *files) {
                if (kind == std::string_view("pages") && file.filename() != kStartPageFile) {
                    out.pages.push_back({language, StemOf(file), file});
                    out.pageNames.emplace(language, StemOf(file));
                }
                struct stat info {};
                if (::stat(file.c_str(), &info) != 0) {
                    continue;
                }
                listing += std::string(kind) + "/" + language + "/" + file.filename().string() +
                           ":" + std::to_string(info.st_size) + ":" +
                           std::to_string(info.st_mtim.tv_sec) + "." +
                           std::to_string(info.st_mtim.tv_nsec) + "\n";
            }
        }
    }
    out.stamp = "search-2:" + std::to_string(std::hash<std::string>{}(listing)) + ":" +
                std::to_string(listing.size());
    return out;
}

}  // namespace

namespace {

// The searched parts of one listed page into `parts`; false (logged) when it is unreadable.
bool ReadPageParts(const fs::path& guide, const PageFile& entry, std::vector<TextPart>& parts) {
    auto text = PackageRecords::LoadText(entry.file);
    auto page = text ? PackageRecords::ReadDynamicPage(*text) : Result<DynamicPage>::Error("");
    if (!page) {
        Log::Warn("Search: page left out, unreadable: " + entry.file.string());
        return false;
    }
    for (TextPart& part : PageParts(guide, entry.language, entry.name, *page)) {
        parts.push_back(std::move(part));
    }
    return true;
}

}  // namespace

std::vector<TextPart> GuideSearchParts(const fs::path& guide,
                                       const std::function<bool()>& stopped) {
    std::vector<TextPart> parts;
    for (const PageFile& entry : ListGuide(guide).pages) {
        if (stopped && stopped()) {
            break;
        }
        ReadPageParts(guide, entry, parts);
    }
    return parts;
}

std::vector<std::pair<int, std::string>> GuidePageTexts(const fs::path& guide,
                                                        const std::string& language,
                                                        const std::string& name) {
    std::vector<std::pair<int, std::string>> out;
    if (!FileSystem::IsSafePathSegment(language) || !FileSystem::IsSafePathSegment(name)) {
        return out;
    }
    auto text = PackageRecords::LoadText(guide / "pages" / language / (name + ".text"));
    auto page = text ? PackageRecords::ReadDynamicPage(*text) : Result<DynamicPage>::Error("");
    if (!page) {
        return out;
    }
    for (TextPart& part : PageParts(guide, language, name, *page)) {
        out.emplace_back(part.part, std::move(part.text));
    }
    return out;
}

std::string GuideSearchStamp(const fs::path& guide) {
    return ListGuide(guide).stamp;
}

namespace {

Status CheckAgainst(const fs::path& guide, const GuideListing& listing, const TextIndex& index) {
    auto current = index.Stamp();
    if (!current) {
        return current.status();
    }
    if (*current != listing.stamp) {
        return Status::Error("built from other pages");
    }
    if (Status whole = index.Check(); !whole) {
        return whole;
    }
    auto documents = index.Documents();
    if (!documents) {
        return documents.status();
    }
    for (const auto& document : *documents) {
        if (!listing.pageNames.count(document)) {
            return Status::Error("it has a page the guide does not have: " + document.first + "/" +
                                 document.second);
        }
    }
    // The words of pages spread over the guide, each where the index must have it.
    const std::vector<PageFile>& pages = listing.pages;
    const std::size_t step = std::max<std::size_t>(1, pages.size() / kSampledPages);
    for (std::size_t i = 0; i < pages.size(); i += step) {
        const PageFile& page = pages[i];
        for (const auto& [part, text] : GuidePageTexts(guide, page.language, page.name)) {
            std::vector<std::string> words = SearchWords(text);
            if (words.empty()) {
                continue;
            }
            words.resize(std::min(words.size(), kSampledWords));
            auto holds = index.PartHolds(page.language, page.name, part, words);
            if (!holds) {
                return holds.status();
            }
            if (!*holds) {
                return Status::Error("it does not hold the text of " + page.language + "/" +
                                     page.name);
            }
            break;
        }
    }
    return Status::Ok();
}

}  // namespace

Status CheckGuideIndex(const fs::path& guide, const TextIndex& index) {
    return CheckAgainst(guide, ListGuide(guide), index);
}

Status EnsureGuideIndex(const fs::path& guide, const fs::path& indexFile, bool rebuild) {
    const GuideListing listing = ListGuide(guide);
    if (!rebuild) {
        auto opened = TextIndex::Open(indexFile);
        if (opened) {
            Status fits = CheckAgainst(guide, listing, **opened);
            if (fits) {
                return Status::Ok();
            }
            Log::Warn("Search index built again (" + fits.error() + "): " + indexFile.string());
        }
    }
    const std::function<bool()> stopping = [] { return BackgroundWorker::Instance().Stopping(); };
    // Page by page, so that a large guide's texts are never all in memory at once; a stop
    // ends the pages early and the writing then fails.
    std::size_t next = 0;
    auto nextPage = [&](std::vector<TextPart>& parts) {
        while (next < listing.pages.size() && !stopping()) {
            if (ReadPageParts(guide, listing.pages[next++], parts)) {
                return true;
            }
        }
        return false;
    };
    Status written = TextIndex::WriteDocuments(indexFile, listing.stamp, nextPage, stopping);
    if (!written && stopping()) {
        Log::Info("Search index not built: the app closes");
    } else if (!written) {
        Log::Error("Search index not built: " + written.error());
    }
    return written;
}

namespace {

// A piece of a text as one line: a line break becomes " · " (a blank after a sentence's end),
// other control blanks a blank, and runs of blanks one.
std::string OneLine(std::string_view piece) {
    std::string out;
    out.reserve(piece.size());
    for (char c : piece) {
        if (c == '\n') {
            while (!out.empty() && out.back() == ' ')
                out.pop_back();
            if (out.empty())
                continue;
            const char last = out.back();
            out += (last == '.' || last == ':' || last == ';' || last == '!' || last == '?' ||
                    out.ends_with("·"))
                       ? " "
                       : " · ";
            continue;
        }
        if (c == '\r' || c == '\t')
            c = ' ';
        if (c == ' ' && (out.empty() || out.back() == ' '))
            continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

SearchLine Marked(std::string text, const std::vector<std::string>& words) {
    SearchLine line;
    line.marks = FindSearchWords(text, words);
    line.text = std::move(text);
    return line;
}

}  // namespace

SearchLine SearchContextLine(const TextHit& hit, const std::vector<std::string>& words,
                             std::size_t width) {
    const std::string& text = hit.text;
    std::size_t at = std::min(hit.at, text.size());
    std::size_t end = std::min(at + hit.length, text.size());
    // About a third of the line before the hit, the rest after it.
    std::size_t before = width / 3;
    std::size_t start = at > before ? at - before : 0;
    std::size_t stop = std::min(text.size(), end + (width > before ? width - before : 0));
    // Cut at blanks (or line breaks), and never inside a UTF-8 character.
    auto blank = [](char c) { return c == ' ' || c == '\n'; };
    if (start > 0) {
        std::size_t cut = start;
        while (cut < at && !blank(text[cut]))
            ++cut;
        start = cut < at ? cut + 1 : start;
        while (start < at && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            ++start;
        }
    }
    if (stop < text.size()) {
        std::size_t cut = stop;
        while (cut > end && !blank(text[cut]))
            --cut;
        stop = cut > end ? cut : stop;
        while (stop > end && (static_cast<unsigned char>(text[stop]) & 0xC0) == 0x80) {
            --stop;
        }
    }
    std::string line = start > 0 ? "…" : "";
    line += OneLine(std::string_view(text).substr(start, stop - start));
    if (stop < text.size()) {
        line += "…";
    }
    return Marked(std::move(line), words);
}

SearchLine SearchFirstLine(const std::string& text, const std::vector<std::string>& words,
                           std::size_t width) {
    // A hit of no length at the very start: the line is the text's beginning.
    TextHit start;
    start.text = text;
    return SearchContextLine(start, words, width + width / 2);
}

}  // namespace vireon
