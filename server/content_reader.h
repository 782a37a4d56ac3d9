// Reading a content directory (docs/content.md) into what a publish makes of it: the guides
// with their serials and trees, the general packages, the cabin layout files and assets, the
// ready answers of the language list and the info strings, and the two dated packages.
//
// Two kinds of trouble are kept apart. A fault of the content (a guide.json that is not JSON, a
// serial given twice, a list entry that is not an object) is a line in `problems`, and the
// faulty part is left out; a lenient publish (the server's own, for development) serves the
// rest, a strict one (`vireon-guide publish`) refuses the whole. A directory or file that
// cannot be read at all (no permission, an I/O error) fails the read: nothing read that way
// may be taken for "no guides", or a publish would make every guide vanish at once.
//
// Blocking; safe on any thread.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/result.h"

namespace vireon {

struct ContentGuide {
    // The guide's directory name under "guides/".
    std::string id;
    std::string title;
    std::vector<std::string> serials;
    std::filesystem::path tree;
    // The tree is not there (perhaps between the two renames of an author's swap).
    bool treeMissing = false;
};

struct ContentGeneral {
    // The package name as its directory is named ("VAZIDEDIRI-H8").
    std::string name;
    std::filesystem::path tree;
    bool treeMissing = false;
};

// A package sent only when it changed since the date a client gives.
struct ContentDated {
    bool present = false;
    // "yyyy-MM-dd HH:mm:ss"; empty when package.json gives no valid date, which makes the
    // package count as changed for every date.
    std::string changed;
    std::filesystem::path tree;
};

struct ContentSnapshot {
    std::vector<ContentGuide> guides;
    std::vector<ContentGeneral> general;
    // By serial in upper case.
    std::map<std::string, std::filesystem::path> cabinLayouts;
    // By exact file name: the regular files directly in cabin/files/.
    std::map<std::string, std::filesystem::path> cabinFiles;
    // The ready answers of "getLangs//" and "getIconInfos/"; empty when the content has no
    // readable file for them.
    std::string languagesBody;
    std::string infosBody;
    ContentDated statics;
    ContentDated about;
    // Faults found while reading, one line each.
    std::vector<std::string> problems;
};

class ContentReader {
public:
    static Result<ContentSnapshot> Read(const std::filesystem::path& contentDir);

    // True for "yyyy-MM-dd HH:mm:ss" with digits in their places.
    static bool IsDateText(std::string_view text);

    // Why a serial or package name cannot be served (it must be usable as a zip's top
    // directory and as one path segment), or empty when it can.
    static std::string WhyBadName(std::string_view name);
};

}  // namespace vireon
