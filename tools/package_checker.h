// Checks a guide package tree (the layout the viewer reads: pages/L/info.text, pages/L/*.text,
// visnavs/L/*.text, images/, videos/, subtitles/STEM_L.srt) for what would break or silently
// vanish in the app: description files that do not read into their records, pictures, videos,
// pages and visual-navigation pages that are named but missing, unknown component kinds and
// icon keys, numbers that do not read, subtitle files that do not parse, languages without a
// start page, and files the packer leaves out.
#pragma once

#include <filesystem>
#include <string>

#include "tools/check_report.h"

namespace vireon {

class PackageChecker {
public:
    // prefix is put before every file name in the report ("guides/h8/tree/"), so a check of
    // a whole content directory names files from its root.
    static void CheckTree(const std::filesystem::path& tree, const std::string& prefix,
                          CheckReport& report);

    // Harbour instructions: a directory with a "version" file (a whole number) and the three
    // machine types' folders Folder1/ to Folder3/. Each folder is a package tree whose
    // "pages/L/info.text" is the page "info" (a page like any other) with link1 to link4
    // naming the four instruction pages; the pages are read online, so a video row needs its
    // web address and no video file.
    static bool IsHarbourDirectory(const std::filesystem::path& dir);
    static void CheckHarbour(const std::filesystem::path& dir, CheckReport& report);
};

}  // namespace vireon
