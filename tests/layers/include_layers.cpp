/*
 * Reads #include lines as plain text, without a preprocessor, and judges them by top-level folder
 * alone. CheckLayers walks the tree once, and each include that crosses folders goes into a graph
 * of folders as well as being tested for direction. Circles then searches the finished graph, and
 * the first include recorded for each pair of folders serves as the evidence for a circle. Folders
 * and files are visited in sorted order, so the same tree gives the same report on any machine.
 */
#include "include_layers.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>

namespace vireon::layers {

namespace fs = std::filesystem;

// A new subsystem needs no entry here, because an unknown name falls to 2. Subsystems share that
// number, so an include between two of them is never upward and only the circle search can object
// to it.
int LayerOf(const std::string& folder) {
    static const std::map<std::string, int> kFixed = {
        {"platform", 0}, {"core", 1}, {"screens", 3}, {"app", 4}};
    auto it = kFixed.find(folder);
    return it == kFixed.end() ? 2 : it->second;
}

// Gives an empty string when the report holds. An include that goes up and also closes a circle is
// printed under both findings.
std::string LayerReport::Describe() const {
    std::string text;
    for (const FolderInclude& up : upward) {
        text += "upward: " + up.where + " includes " + up.to + "/ (layer " +
                std::to_string(LayerOf(up.from)) + " reaches layer " +
                std::to_string(LayerOf(up.to)) + ")\n";
    }
    for (const Circle& circle : circles) {
        text += "circle of folders:";
        for (const std::string& folder : circle.folders)
            text += " " + folder;
        text += "\n";
        for (const FolderInclude& include : circle.includes)
            text += "  " + include.where + " includes " + include.to + "/\n";
    }
    return text;
}

namespace {

bool IsSource(const fs::path& file) {
    std::string extension = file.extension().string();
    return extension == ".h" || extension == ".hpp" || extension == ".cpp";
}

// The circles of the folder graph: its strongly connected components of more than one folder
// (Tarjan's algorithm), each sorted by name, in the order of their first folder.
std::vector<std::vector<std::string>> Circles(
    const std::map<std::string, std::set<std::string>>& edges) {
    std::map<std::string, int> index, low;
    std::set<std::string> onStack;
    std::vector<std::string> stack;
    std::vector<std::vector<std::string>> found;
    int next = 0;
    // A std::function rather than auto, because the lambda has to call itself by name.
    std::function<void(const std::string&)> visit = [&](const std::string& folder) {
        // index is the order of discovery; low starts equal to it and falls when the folder can
        // get back to one found earlier that is still on the stack.
        index[folder] = low[folder] = next++;
        stack.push_back(folder);
        onStack.insert(folder);
        // A folder that includes no other has no entry in edges, yet it is still visited when
        // another folder points to it.
        if (auto out = edges.find(folder); out != edges.end()) {
            for (const std::string& to : out->second) {
                if (!index.count(to)) {
                    visit(to);
                    low[folder] = std::min(low[folder], low[to]);
                } else if (onStack.count(to)) {
                    // Only folders still on the stack count. With cabin, login and languages in a
                    // ring, cabin is visited first and all three are popped together; viewer,
                    // visited later, finds cabin indexed but off the stack, keeps its own low and
                    // stays out of the circle.
                    low[folder] = std::min(low[folder], index[to]);
                }
            }
        }
        // An unchanged low means that nothing earlier on the stack is reachable, so this folder
        // and all that lies above it on the stack form one component.
        if (low[folder] != index[folder])
            return;
        std::vector<std::string> component;
        std::string member;
        do {
            member = stack.back();
            stack.pop_back();
            onStack.erase(member);
            component.push_back(member);
        } while (member != folder);
        // A component of one folder is no circle, since includes within a folder never become
        // edges.
        if (component.size() > 1) {
            std::sort(component.begin(), component.end());
            found.push_back(std::move(component));
        }
    };
    for (const auto& [folder, _] : edges) {
        if (!index.count(folder))
            visit(folder);
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

LayerReport CheckLayers(const fs::path& sourceRoot) {
    std::set<std::string> folders;
    for (const auto& entry : fs::directory_iterator(sourceRoot)) {
        if (entry.is_directory())
            folders.insert(entry.path().filename().string());
    }
    // The capture ends at the first slash, so "page.h" does not match and "platform/ui/widget.h"
    // gives platform. The anchor at the line start skips includes behind //.
    static const std::regex kInclude(R"(^\s*#\s*include\s*"([^"/]+)/)");
    LayerReport report;
    std::map<std::string, std::set<std::string>> edges;
    // The first include found for each pair of folders, to name it in a circle.
    std::map<std::pair<std::string, std::string>, FolderInclude> firstOfPair;
    for (const std::string& folder : folders) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(sourceRoot / folder)) {
            if (entry.is_regular_file() && IsSource(entry.path()))
                files.push_back(entry.path());
        }
        // Directory iteration has no specified order; sorting settles which include is the first
        // of its pair.
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            std::ifstream in(file);
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                std::smatch match;
                if (!std::regex_search(line, match, kInclude))
                    continue;
                std::string to = match[1];
                // Names that are not folders of this tree, such as a library's, are dropped here.
                if (to == folder || !folders.count(to))
                    continue;
                FolderInclude include{
                    folder, to,
                    fs::relative(file, sourceRoot).generic_string() + ":" + std::to_string(number)};
                edges[folder].insert(to);
                // emplace leaves an existing entry alone, so later includes of the same pair do
                // not replace the first.
                firstOfPair.emplace(std::make_pair(folder, to), include);
                if (LayerOf(to) > LayerOf(folder))
                    report.upward.push_back(include);
            }
        }
    }
    for (std::vector<std::string>& circle : Circles(edges)) {
        LayerReport::Circle found;
        // Tries each ordered pair in the circle; a pair without a direct include, or a folder with
        // itself, has no entry and is passed over.
        for (const std::string& from : circle) {
            for (const std::string& to : circle) {
                if (auto it = firstOfPair.find({from, to}); it != firstOfPair.end())
                    found.includes.push_back(it->second);
            }
        }
        // The names are moved out only after the loops above have finished reading them.
        found.folders = std::move(circle);
        report.circles.push_back(std::move(found));
    }
    return report;
}

}  // namespace vireon::layers
