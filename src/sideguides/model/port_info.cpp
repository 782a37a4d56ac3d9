/*
 * Reads the four links out of a page's JSON text and maps a machine type id to its folder, which
 * callers append to kHarbourRoot.
 */
#include "sideguides/model/port_info.h"

#include "core/model/json_object_reader.h"

namespace vireon {

Result<PortInfo> PortInfo::Read(std::string_view text) {
    Result<nlohmann::json> document = JsonObjectReader::ParseObject(text);
    if (!document)
        return document.status();
    std::string error;
    PortInfo info;
    // The four reads run without checks in between; the reader gets the address of `error`, and
    // Finish judges it once at the end.
    JsonObjectReader reader(*document, "", &error);
    reader.Text("link1", info.link1);
    reader.Text("link2", info.link2);
    reader.Text("link3", info.link3);
    reader.Text("link4", info.link4);
    return JsonObjectReader::Finish(std::move(info), error);
}

std::string HarbourFolderOf(std::string_view machineName) {
    if (machineName == "fixed_cabin")
        return "Folder1/";
    if (machineName == "harvester")
        return "Folder2/";
    if (machineName == "forwarder")
        return "Folder3/";
    return "";
}

}  // namespace vireon
