/*
 * Turns a repository's published states and package indexes into JSON text and back, and works out
 * where objects and state copies lie. On the way out, small helpers build nested JSON values that
 * the ToJson methods dump. On the way in, matching readers fetch the same keys with at() and throw
 * on a missing key, a wrong type or a bad digest; the two FromJson methods catch that and return
 * an error. A key added to a writer and its reader therefore makes files written earlier
 * unreadable unless the reader allows for its absence. The JSON library sorts object keys, so
 * equal values give equal bytes, which ContentDigest relies on.
 */
#include "server/repository.h"

#include <nlohmann/json.hpp>

#include "core/model/guide_manifest.h"
#include "platform/net/sha256.h"

namespace vireon {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

json TreeJson(const PublishedTree& tree) {
    // A braced list whose items are all pairs starting with a string becomes a JSON object, and
    // its keys come out sorted: bytes, index, manifest.
    return {{"manifest", tree.manifest}, {"index", tree.index}, {"bytes", tree.bytes}};
}

json PackageJson(const PackageRef& package) {
    return {{"size", package.size}, {"sha256", package.sha256}};
}

// An absent package becomes null but keeps its key, because ReadContent fetches "statics" and
// "about" with at(), which throws when the key is missing.
json DatedJson(const PublishedDated& dated) {
    if (!dated.present) {
        return nullptr;
    }
    return {{"changed", dated.changed},
            {"tree", TreeJson(dated.tree)},
            {"package", PackageJson(dated.package)}};
}

// Builds the part of a state that ContentDigest hashes, so a key added, dropped or renamed here
// changes the digest of unchanged content. Times and the previous digest stay out; ToJson puts
// them beside it.
json ContentJson(const StateContent& content) {
    // Created as an array so that a content without guides gives [] and not null.
    json guides = json::array();
    for (const PublishedGuide& guide : content.guides) {
        json packages = json::object();
        for (const auto& [serial, package] : guide.packages) {
            packages[serial] = PackageJson(package);
        }
        guides.push_back({{"id", guide.id},
                          {"title", guide.title},
                          {"serials", guide.serials},
                          {"tree", TreeJson(guide.tree)},
                          {"packages", packages}});
    }
    json general = json::array();
    for (const PublishedGeneral& entry : content.general) {
        general.push_back({{"name", entry.name},
                           {"tree", TreeJson(entry.tree)},
                           {"package", PackageJson(entry.package)}});
    }
    json files = json::object();
    for (const auto& [name, asset] : content.cabinFiles) {
        files[name] = {{"sha256", asset.sha256}, {"size", asset.size}};
    }
    return {{"guides", guides},
            {"general", general},
            {"layouts", content.layouts},
            {"cabinFiles", files},
            {"languagesBody", content.languagesBody},
            {"infosBody", content.infosBody},
            {"statics", DatedJson(content.statics)},
            {"about", DatedJson(content.about)}};
}

// Readers of our own files: a wrong type throws, which FromJson turns into an error.
std::string Digest(const json& value) {
    std::string text = value.get<std::string>();
    // Digests become file names through ObjectPath and StateCopy, so other text is refused before
    // a path is built from it.
    if (!GuideManifest::IsDigest(text)) {
        throw std::runtime_error("not a digest: " + text);
    }
    return text;
}

PublishedTree ReadTree(const json& value) {
    return {Digest(value.at("manifest")), Digest(value.at("index")),
            value.at("bytes").get<std::uint64_t>()};
}

PackageRef ReadPackage(const json& value) {
    return {value.at("size").get<std::uint64_t>(), Digest(value.at("sha256"))};
}

// Null gives a default record with present false, the reverse of DatedJson.
PublishedDated ReadDated(const json& value) {
    PublishedDated dated;
    if (value.is_null()) {
        return dated;
    }
    dated.present = true;
    dated.changed = value.at("changed").get<std::string>();
    dated.tree = ReadTree(value.at("tree"));
    dated.package = ReadPackage(value.at("package"));
    return dated;
}

// The reverse of ContentJson. An exception from a helper passes straight through to
// PublishedState::FromJson, so a half-filled content is never returned.
StateContent ReadContent(const json& value) {
    StateContent content;
    for (const json& entry : value.at("guides")) {
        PublishedGuide guide;
        guide.id = entry.at("id").get<std::string>();
        guide.title = entry.at("title").get<std::string>();
        guide.serials = entry.at("serials").get<std::vector<std::string>>();
        guide.tree = ReadTree(entry.at("tree"));
        // Walks the object as key and value; the serial is taken as written, with no change of
        // case.
        for (const auto& [serial, package] : entry.at("packages").items()) {
            guide.packages[serial] = ReadPackage(package);
        }
        content.guides.push_back(std::move(guide));
    }
    for (const json& entry : value.at("general")) {
        content.general.push_back({entry.at("name").get<std::string>(), ReadTree(entry.at("tree")),
                                   ReadPackage(entry.at("package"))});
    }
    for (const auto& [serial, digest] : value.at("layouts").items()) {
        content.layouts[serial] = Digest(digest);
    }
    for (const auto& [name, asset] : value.at("cabinFiles").items()) {
        content.cabinFiles[name] = {Digest(asset.at("sha256")),
                                    asset.at("size").get<std::uint64_t>()};
    }
    content.languagesBody = value.at("languagesBody").get<std::string>();
    content.infosBody = value.at("infosBody").get<std::string>();
    content.statics = ReadDated(value.at("statics"));
    content.about = ReadDated(value.at("about"));
    return content;
}

}  // namespace

// CollectGarbage gets the digest back from this name by cutting off ".json", so the two must
// change together.
fs::path Repository::StateCopy(std::string_view digest) const {
    return StatesDir() / (std::string(digest) + ".json");
}

fs::path Repository::ObjectPath(std::string_view digest) const {
    return ObjectsDir() / ObjectName(digest);
}

// The file name repeats the whole digest, including the two characters of the directory, which
// lets CollectGarbage match a file by its name alone.
std::string Repository::ObjectName(std::string_view digest) {
    return std::string(digest.substr(0, 2)) + "/" + std::string(digest);
}

// Writes compact text. dump() throws on a string that is not valid UTF-8, so the strings of a
// state must be UTF-8.
std::string PublishedState::ToJson() const {
    return json{{"format", kFormat},
                {"publishedMs", publishedMs},
                {"activatesMs", activatesMs},
                {"previous", previous},
                {"content", ContentJson(content)}}
        .dump();
}

// Guides and general packages are lists, so the same entries in another order give another digest;
// layouts, cabin files and a guide's packages are maps and come out sorted whatever the order of
// insertion.
std::string PublishedState::ContentDigest(const StateContent& content) {
    std::string text = ContentJson(content).dump();
    Sha256 sha;
    sha.Update(text.data(), text.size());
    return sha.FinishHex();
}

Result<PublishedState> PublishedState::FromJson(std::string_view text) {
    try {
        json document = json::parse(text.begin(), text.end());
        // Checked before the other keys, so that a state of another format is reported as that and
        // not as a missing key.
        if (document.at("format").get<int>() != kFormat) {
            return Result<PublishedState>::Error("a state of another format");
        }
        PublishedState state;
        state.publishedMs = document.at("publishedMs").get<std::int64_t>();
        state.activatesMs = document.at("activatesMs").get<std::int64_t>();
        state.previous = document.at("previous").get<std::string>();
        // Empty is allowed: it ends the chain CollectGarbage follows from state to state.
        // Otherwise it must be a digest, since it names a file in states/.
        if (!state.previous.empty() && !GuideManifest::IsDigest(state.previous)) {
            return Result<PublishedState>::Error("\"previous\" is not a digest");
        }
        state.content = ReadContent(document.at("content"));
        return state;
    } catch (const std::exception& e) {
        return Result<PublishedState>::Error(std::string("not a readable state: ") + e.what());
    }
}

// A digest may come more than once, for instance when two serials have the same layouts;
// CollectGarbage drops repeats by collecting into a set. Package digests are left out because
// packages are laid out from objects, not stored as objects.
std::vector<std::string> PublishedState::NamedObjects() const {
    std::vector<std::string> out;
    auto tree = [&](const PublishedTree& t) {
        out.push_back(t.manifest);
        out.push_back(t.index);
    };
    for (const PublishedGuide& guide : content.guides) {
        tree(guide.tree);
    }
    for (const PublishedGeneral& general : content.general) {
        tree(general.tree);
    }
    for (const PublishedDated* dated : {&content.statics, &content.about}) {
        // An absent package has a tree with empty digests, which name no object.
        if (dated->present) {
            tree(dated->tree);
        }
    }
    for (const auto& [serial, digest] : content.layouts) {
        out.push_back(digest);
    }
    for (const auto& [name, asset] : content.cabinFiles) {
        out.push_back(asset.sha256);
    }
    return out;
}

// Needs entries to be set and data to be at least as long, since both are read at the same
// position.
std::string PackageIndex::ToJson() const {
    json list = json::array();
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const ZipEntrySpec& spec = (*entries)[i];
        // A directory has no data, so its name and the flag are enough; FromJson restores the
        // empty data string.
        if (spec.directory) {
            list.push_back({{"name", spec.name}, {"directory", true}});
            continue;
        }
        list.push_back({{"name", spec.name},
                        {"method", spec.method},
                        {"crc32", spec.crc32},
                        {"size", spec.size},
                        {"data", data[i]},
                        {"dataSize", spec.dataSize}});
    }
    return json{{"format", kFormat}, {"entries", list}}.dump();
}

// Accepts an index whole or not at all: one bad entry name, method or digest refuses it.
Result<PackageIndex> PackageIndex::FromJson(std::string_view text) {
    try {
        json document = json::parse(text.begin(), text.end());
        if (document.at("format").get<int>() != kFormat) {
            return Result<PackageIndex>::Error("a package index of another format");
        }
        // Filled through a pointer to a mutable vector and handed over as const at the end, so
        // whoever shares the list afterwards can only read it.
        auto entries = std::make_shared<std::vector<ZipEntrySpec>>();
        PackageIndex index;
        for (const json& entry : document.at("entries")) {
            ZipEntrySpec spec;
            spec.name = entry.at("name").get<std::string>();
            // WhyBadPath gives a reason, so an empty answer means the name is acceptable.
            if (!GuideManifest::WhyBadPath(spec.name).empty()) {
                return Result<PackageIndex>::Error("an entry name is not a plain path");
            }
            // File entries are written without this key, so the default false sends them to the
            // other branch.
            if (entry.value("directory", false)) {
                spec.directory = true;
                // Keeps data parallel to entries: a directory followed by two files gives an empty
                // string and then two digests.
                index.data.emplace_back();
            } else {
                spec.method = entry.at("method").get<std::uint16_t>();
                if (spec.method != ZipEntrySpec::kStored &&
                    spec.method != ZipEntrySpec::kDeflated) {
                    return Result<PackageIndex>::Error("an entry of an unknown method");
                }
                spec.crc32 = entry.at("crc32").get<std::uint32_t>();
                spec.size = entry.at("size").get<std::uint64_t>();
                spec.dataSize = entry.at("dataSize").get<std::uint64_t>();
                index.data.push_back(Digest(entry.at("data")));
            }
            entries->push_back(std::move(spec));
        }
        index.entries = std::move(entries);
        return index;
    } catch (const std::exception& e) {
        return Result<PackageIndex>::Error(std::string("not a readable package index: ") +
                                           e.what());
    }
}

}  // namespace vireon
