/*
 * Turns the guide server's JSON answers into plain records. Each reader parses the body into a
 * JSON object, walks its one top-level array and fills a fresh record per entry, which it moves
 * into the result. Problems with single members are not checked where they are read: they gather
 * in one error string, and JsonObjectReader::Finish turns that string and the filled records into
 * the returned Result.
 */
#include "cabin/model/layout_records.h"

#include <nlohmann/json.hpp>

#include "core/model/json_object_reader.h"

namespace vireon {

using nlohmann::json;

Result<LanguagesJson> LayoutRecords::ReadLanguagesJson(std::string_view body) {
    Result<json> document = JsonObjectReader::ParseObject(body);
    if (!document) {
        return document.status();
    }
    // Declared ahead of the reader, which is given its address, so it must outlive every Objects
    // and Text call. Their outcome is not looked at here; Finish is the single place where a
    // failed member becomes a failed read.
    std::string error;
    LanguagesJson languages;
    JsonObjectReader reader(*document, "", &error);
    reader.Objects("langs", [&](JsonObjectReader& entry) {
        LanguageData language;
        entry.Text("lang", language.lang);
        // The wire name and the field name differ here on purpose; matching is by the exact wire
        // name, so renaming the string would leave `shortt` empty.
        entry.Text("short", language.shortt);
        languages.langs.push_back(std::move(language));
    });
    return JsonObjectReader::Finish(std::move(languages), error);
}

Result<InfoData> LayoutRecords::ReadInfoData(std::string_view body) {
    Result<json> document = JsonObjectReader::ParseObject(body);
    if (!document) {
        return document.status();
    }
    std::string error;
    InfoData data;
    JsonObjectReader reader(*document, "", &error);
    reader.Objects("infos", [&](JsonObjectReader& entry) {
        Info info;
        entry.Text("lang", info.lang);
        entry.Text("info", info.info);
        entry.Text("id", info.id);
        data.infos.push_back(std::move(info));
    });
    return JsonObjectReader::Finish(std::move(data), error);
}

Result<DataJson> LayoutRecords::ReadDataJson(std::string_view body) {
    Result<json> document = JsonObjectReader::ParseObject(body);
    if (!document) {
        return document.status();
    }
    std::string error;
    DataJson data;
    JsonObjectReader reader(*document, "", &error);
    reader.Objects("layouts", [&](JsonObjectReader& entry) {
        LayoutData layout;
        entry.Text("unique_id", layout.unique_id);
        entry.Text("lang", layout.lang);
        entry.Text("name", layout.name);
        entry.Text("shown", layout.shown);
        entry.Text("background", layout.background);
        // The inner callback writes into the `layout` local to the outer one, so buttons and
        // medias have to be read before that layout is moved into `data`. Records are appended as
        // the callbacks come, so a layout with two buttons and one media is pushed once, already
        // holding all three.
        entry.Objects("buttons", [&](JsonObjectReader& buttonEntry) {
            ButtonData button;
            buttonEntry.Text("unique_id", button.unique_id);
            buttonEntry.Text("name", button.name);
            buttonEntry.Text("description", button.description);
            buttonEntry.Text("shown", button.shown);
            buttonEntry.Text("lang", button.lang);
            buttonEntry.Text("image", button.image);
            buttonEntry.Text("video", button.video);
            buttonEntry.Text("subtitles", button.subtitles);
            buttonEntry.Float("width", button.width);
            // This spelling is the wire name. Unknown members are ignored, so a server sending
            // "height" would raise no error and leave the field at 0.
            buttonEntry.Float("heigth", button.heigth);
            buttonEntry.Float("x", button.x);
            buttonEntry.Float("y", button.y);
            buttonEntry.Text("layoutButton", button.layoutButton);
            buttonEntry.Text("targetLayout", button.targetLayout);
            layout.buttons.push_back(std::move(button));
        });
        entry.Objects("medias", [&](JsonObjectReader& mediaEntry) {
            MediaData media;
            mediaEntry.Text("unique_id", media.unique_id);
            mediaEntry.Text("mediaName", media.mediaName);
            mediaEntry.Text("fileName", media.fileName);
            mediaEntry.Text("description", media.description);
            mediaEntry.Text("type", media.type);
            mediaEntry.Text("shown", media.shown);
            layout.medias.push_back(std::move(media));
        });
        entry.Text("parent_controller", layout.parent_controller);
        entry.Text("ar", layout.ar);
        entry.Text("ar_picture", layout.ar_picture);
        data.layouts.push_back(std::move(layout));
    });
    // A missing member is no error, so the body {} succeeds with no layouts, just as an empty
    // "layouts" array does; a caller cannot tell the two apart.
    return JsonObjectReader::Finish(std::move(data), error);
}

}  // namespace vireon
