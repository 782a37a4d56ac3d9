#include "viewer/guide_search.h"

#include <sys/stat.h>

#include <functional>
#include <set>

#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"
#include "viewer/model/package_records.h"
#include "viewer/package_paths.h"

namespace vireon {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStartPageFile = "info.text";
// Visual-navigation chains are followed this deep for hotspot names.
constexpr int kVisNavDepth = 8;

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

std::vector<TextPart> GuideSearchParts(const fs::path& guide) {
    std::vector<TextPart> parts;
    auto languages = FileSystem::ListDirectories(guide / "pages");
    if (!languages) {
        return parts;
    }
    for (const fs::path& languageDir : *languages) {
        std::string language = languageDir.filename().string();
        auto files = FileSystem::ListFiles(languageDir, "*.text");
        if (!files) {
            continue;
        }
        for (const fs::path& file : *files) {
            if (file.filename() == kStartPageFile) {
                continue;
            }
            auto text = PackageRecords::LoadText(file);
            auto page =
                text ? PackageRecords::ReadDynamicPage(*text) : Result<DynamicPage>::Error("");
            if (!page) {
                Log::Warn("Search: page left out, unreadable: " + file.string());
                continue;
            }
            for (TextPart& part : PageParts(guide, language, StemOf(file), *page)) {
                parts.push_back(std::move(part));
            }
        }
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
            for (const fs::path& file : *files) {
                struct stat info {};
                if (::stat(file.c_str(), &info) != 0) {
                    continue;
                }
                listing += std::string(kind) + "/" + languageDir.filename().string() + "/" +
                           file.filename().string() + ":" + std::to_string(info.st_size) + ":" +
                           std::to_string(info.st_mtim.tv_sec) + "." +
                           std::to_string(info.st_mtim.tv_nsec) + "\n";
            }
        }
    }
    return "search-1:" + std::to_string(std::hash<std::string>{}(listing)) + ":" +
           std::to_string(listing.size());
}

Status EnsureGuideIndex(const fs::path& guide, const fs::path& indexFile) {
    std::string stamp = GuideSearchStamp(guide);
    auto current = TextIndex::StampOf(indexFile);
    if (current && *current == stamp) {
        return Status::Ok();
    }
    Status written = TextIndex::Write(indexFile, stamp, GuideSearchParts(guide));
    if (!written) {
        Log::Error("Search index not built: " + written.error());
    }
    return written;
}

std::string SearchContextLine(const TextHit& hit, std::size_t width) {
    const std::string& text = hit.text;
    std::size_t at = std::min(hit.at, text.size());
    std::size_t end = std::min(at + hit.length, text.size());
    // About a third of the line before the hit, the rest after it.
    std::size_t before = width / 3;
    std::size_t start = at > before ? at - before : 0;
    std::size_t stop = std::min(text.size(), end + (width > before ? width - before : 0));
    // Cut at blanks, and never inside a UTF-8 character.
    if (start > 0) {
        std::size_t blank = text.find(' ', start);
        start = blank != std::string::npos && blank < at ? blank + 1 : start;
        while (start < at && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            ++start;
        }
    }
    if (stop < text.size()) {
        std::size_t blank = text.rfind(' ', stop);
        stop = blank != std::string::npos && blank > end ? blank : stop;
        while (stop > end && (static_cast<unsigned char>(text[stop]) & 0xC0) == 0x80) {
            --stop;
        }
    }
    std::string line = start > 0 ? "…" : "";
    line += text.substr(start, at - start);
    line += "«" + text.substr(at, end - at) + "»";
    line += text.substr(end, stop - end);
    if (stop < text.size()) {
        line += "…";
    }
    // One line: the text's own line breaks become blanks.
    for (char& c : line) {
        if (c == '\n' || c == '\r' || c == '\t') {
            c = ' ';
        }
    }
    return line;
}

}  // namespace vireon
