// PortInfo: the links of a harbour folder's page "info" to its four instruction pages. They sit
// in the same file as the page itself ("pages/" + L + "/info.text", a DynamicPage), beside its
// title and rows; every other member of the file is ignored here.
//
// Plain data; safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/runtime/result.h"

namespace vireon {

struct PortInfo {
    std::string link1;  // transport position
    std::string link2;  // lifting and fastening
    std::string link3;  // before start
    std::string link4;  // engine heater

    static Result<PortInfo> Read(std::string_view text);
};

// The harbour folders under the harbour root (kHarbourRoot), by machine type id: "fixed_cabin"
// "Folder1/", "harvester" "Folder2/", "forwarder" "Folder3/", any other id "" (the harbour root
// itself).
std::string HarbourFolderOf(std::string_view machineName);

}  // namespace vireon
