/*
 * Reads a guide package's description files into plain records under fixed limits. LoadText turns
 * a file into text, and the Read functions parse such text, map members to fields by name and
 * return either the record or an error. These are separate calls, so the file size limit holds
 * only for text that came through LoadText, while the limits on rows, components, hotspots and
 * text lengths apply inside ReadDynamicPage and ReadVisNav. What those two leave out is counted in
 * the record's cuts.
 */
#include "viewer/model/package_records.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/model/json_object_reader.h"

namespace vireon {

using nlohmann::json;

std::string_view PackageRecords::StripBom(std::string_view text) {
    return JsonObjectReader::StripBom(text);
}

std::optional<std::uintmax_t> PackageRecords::TooLarge(const std::filesystem::path& file) {
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(file, error);
    // A file of exactly kFileBytes, 262144 bytes, still passes.
    if (error || size <= PackageLimits::kFileBytes)
        return std::nullopt;
    return size;
}

std::string PackageRecords::Shortened(std::string text, std::size_t bytes) {
    if (text.size() <= bytes)
        return text;
    constexpr std::string_view kEllipsis = "…";
    // The ellipsis takes three bytes in UTF-8 and has to fit within the limit: with 10 allowed, 7
    // remain for the text. If byte 7 continues a two-byte character begun at byte 6, the loop
    // steps back to 6 and the result is 9 bytes long.
    std::size_t keep = bytes > kEllipsis.size() ? bytes - kEllipsis.size() : 0;
    // Back to the first byte of a character.
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80)
        --keep;
    text.resize(keep);
    text += kEllipsis;
    return text;
}

namespace {

// Keeps a text within its limit, counting the cut.
void Limit(std::string& text, std::size_t bytes, RecordCuts& cuts) {
    if (text.size() <= bytes)
        return;
    text = PackageRecords::Shortened(std::move(text), bytes);
    ++cuts.textsCut;
}

}  // namespace

Result<std::string> PackageRecords::LoadText(const std::filesystem::path& file) {
    if (auto size = TooLarge(file)) {
        return Result<std::string>::Error(
            file.string() + " is too large: " + std::to_string(*size) + " bytes, at most " +
            std::to_string(PackageLimits::kFileBytes));
    }
    // Binary mode keeps the platform from translating line ends, so the bytes arrive as stored.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return Result<std::string>::Error("cannot open " + file.string());
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        return Result<std::string>::Error("cannot read " + file.string());
    }
    // The view points into the temporary from str(), which lives only until the end of this
    // statement, so the copy has to be made here.
    return std::string(StripBom(content.str()));
}

Result<StartPageInfo> PackageRecords::ReadStartPageInfo(std::string_view text) {
    Result<json> document = JsonObjectReader::ParseObject(text);
    if (!document) {
        return document.status();
    }
    // The reader is given the address of error and Finish takes its content, so one check at the
    // end covers all the fields.
    std::string error;
    StartPageInfo info;
    JsonObjectReader reader(*document, "", &error);
    reader.Text("name", info.name);
    reader.Text("icon", info.icon);
    reader.Text("button1_name", info.button1_name);
    reader.Text("button1_link", info.button1_link);
    reader.Text("button2_name", info.button2_name);
    reader.Text("button2_link", info.button2_link);
    reader.Text("button3_name", info.button3_name);
    reader.Text("button3_link", info.button3_link);
    reader.Text("button4_name", info.button4_name);
    reader.Text("button4_link", info.button4_link);
    return JsonObjectReader::Finish(std::move(info), error);
}

Result<DynamicPage> PackageRecords::ReadDynamicPage(std::string_view text) {
    Result<json> document = JsonObjectReader::ParseObject(text);
    if (!document) {
        return document.status();
    }
    std::string error;
    DynamicPage page;
    RecordCuts& cuts = page.cuts;
    JsonObjectReader reader(*document, "", &error);
    reader.Text("title", page.title);
    Limit(page.title, PackageLimits::kTitleBytes, cuts);
    reader.Objects("rows", [&](JsonObjectReader& rowReader) {
        // Counted before the test, so rows beyond the limit still show in itemsInFile: 1003 rows
        // give 1003 in the file, 1000 kept and 3 left out. A row left out is not looked into here,
        // so its components and long texts add nothing to the other counters.
        if (++cuts.itemsInFile > PackageLimits::kRows)
            return;
        ++cuts.itemsKept;
        PageRow row;
        rowReader.Text("margin", row.margin);
        rowReader.Objects("components", [&](JsonObjectReader& componentReader) {
            // The limit is per row but the counter runs over the whole page: two rows of 10
            // components each leave out 4.
            if (row.components.size() == PackageLimits::kComponents) {
                ++cuts.componentsLeftOut;
                return;
            }
            RowComponent component;
            componentReader.Text("component_type", component.component_type);
            componentReader.Text("content", component.content);
            Limit(component.content, PackageLimits::kTextBytes, cuts);
            componentReader.Object("settings", [&](JsonObjectReader& settingsReader) {
                ComponentSettings& settings = component.settings;
                settingsReader.Text("imagename", settings.imagename);
                settingsReader.Text("iconname", settings.iconname);
                settingsReader.Text("color", settings.color);
                settingsReader.Text("link", settings.link);
                settingsReader.Text("video", settings.video);
                settingsReader.Text("width", settings.width);
                settingsReader.Text("height", settings.height);
            });
            row.components.push_back(std::move(component));
        });
        page.rows.push_back(std::move(row));
    });
    return JsonObjectReader::Finish(std::move(page), error);
}

Result<VisNav> PackageRecords::ReadVisNav(std::string_view text) {
    Result<json> document = JsonObjectReader::ParseObject(text);
    if (!document) {
        return document.status();
    }
    std::string error;
    VisNav visNav;
    RecordCuts& cuts = visNav.cuts;
    JsonObjectReader reader(*document, "", &error);
    reader.Text("background", visNav.background);
    reader.Objects("buttons", [&](JsonObjectReader& buttonReader) {
        // As with rows, counting goes on past the limit: 45 hotspots give 40 kept and 5 left out.
        if (++cuts.itemsInFile > PackageLimits::kHotspots)
            return;
        ++cuts.itemsKept;
        VisNavButton button;
        buttonReader.Text("name", button.name);
        Limit(button.name, PackageLimits::kTitleBytes, cuts);
        buttonReader.Text("posx", button.posx);
        buttonReader.Text("posy", button.posy);
        buttonReader.Text("video", button.video);
        buttonReader.Text("nextPic", button.nextPic);
        visNav.buttons.push_back(std::move(button));
    });
    return JsonObjectReader::Finish(std::move(visNav), error);
}

}  // namespace vireon
