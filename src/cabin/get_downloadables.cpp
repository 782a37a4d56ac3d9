#include "cabin/get_downloadables.h"

#include <map>

#include "cabin/asset_check.h"
#include "core/app_services.h"
#include "core/static_variables.h"
#include "platform/net/http_client.h"
#include "platform/net/timeout_www.h"
#include "platform/runtime/log.h"
#include "platform/runtime/task.h"
#include "platform/storage/file_system.h"
#include "platform/storage/preferences.h"
#include "platform/ui/frame_loop.h"

namespace vireon {

namespace {

using SV = StaticVariables;

constexpr float kDownloadTimeout = 180.0f;

// Asset downloads started by DownloadAhead, by the file they write (a text: its target).
std::map<std::string, FileDownload> downloadsAhead;
// Raised by CancelAssetDownloads: a download that began under an older value stops.
std::uint64_t cancelGeneration = 0;
AssetTally tally;

// Clears `downloading` however the task ends: at its end, on an early return, or when its owner
// is destroyed while it waits (a screen change), so a caller's wait never hangs.
struct DownloadingGuard {
    ~DownloadingGuard() { StaticVariables::downloading = false; }
};

// A part left behind is overwritten by the next download of its asset, so a part that cannot
// be removed is only worth a line in the log.
void RemovePart(const std::string& part) {
    if (Status removed = FileSystem::RemoveAll(part); !removed)
        Log::Warn(removed.error());
}

std::string_view WithoutByteOrderMark(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    return text;
}

// Where the asset goes (nothing for the cabin record); false when a name or id from the server
// could reach outside the cabin root, so that nothing may be stored.
bool Plan(const std::string& item, DownloadableType type, const std::string& id,
          const std::string& lang, const std::string& extension,
          std::optional<AssetPlacement>& place) {
    bool safe = cabin_values::IsSafeName(item) && cabin_values::IsSafeName(id);
    if (type == DownloadableType::Subtitle ||
        (type == DownloadableType::Media && extension == "srt"))
        safe = safe && cabin_values::IsSafeName(lang);
    if (type == DownloadableType::Media && extension != "srt")
        safe = safe && cabin_values::IsSafeName(extension);
    if (!safe)
        return false;
    place = PlaceAsset(type, item, id, lang, extension);
    return true;
}

Status MakeDirectories(const std::string& root, const AssetPlacement& place) {
    for (const std::string& directory : place.directories) {
        if (auto made = FileSystem::CreateDirectories(root + directory); !made)
            return made;
    }
    return Status::Ok();
}

// The download of the asset that goes to `target` (a file's temporary name, or a text's
// target): the one asked for ahead unless the download is forced (a forced one cancels it),
// else one started now in turn, its body held to `maxBytes`.
FileDownload StartInTurn(HttpClient& http, const std::string& url, const std::string& target,
                         bool toFile, bool forceDownload, std::uint64_t maxBytes) {
    std::optional<FileDownload> started;
    auto ahead = downloadsAhead.find(target);
    if (ahead != downloadsAhead.end() && !forceDownload)
        started = ahead->second;
    else if (ahead != downloadsAhead.end())
        http.Cancel(ahead->second.id);
    if (ahead != downloadsAhead.end())
        downloadsAhead.erase(ahead);
    if (started)
        return *started;
    if (!toFile)
        return http.SimpleDownloadInTurn(url, maxBytes);
    RemovePart(target);  // a part left by a sync that was killed
    return http.DownloadToFileInTurn(url, target, HttpRequestStyle::SimpleDownload, false,
                                     maxBytes);
}

// Puts a complete answer in place once it is what its kind expects: the temporary file
// renamed to the target, or the text written without a byte-order mark (a text the same as the
// stored one is left as it is). A refused or failed answer leaves the stored file; its
// temporary file is removed.
Status StoreAnswer(const HttpResponse& response, AssetContent content, bool toFile,
                   const std::string& part, const std::string& path) {
    bool existed = FileSystem::Exists(path);
    if (toFile) {
        Status fits = CheckAssetFile(content, part);
        Status written = fits ? FileSystem::Rename(part, path) : fits;
        if (!written) {
            RemovePart(part);
            return fits ? written : Status::Error("refused: " + fits.error());
        }
        ++(existed ? tally.updated : tally.added);
        return Status::Ok();
    }
    std::string_view text = WithoutByteOrderMark(response.body);
    if (Status fits = CheckSubtitleText(text); !fits)
        return Status::Error("refused: " + fits.error());
    if (existed) {
        auto stored = FileSystem::ReadText(path);
        if (stored && *stored == text)
            return Status::Ok();
    }
    if (Status written = FileSystem::WriteText(path, text); !written)
        return written;
    ++(existed ? tally.updated : tally.added);
    return Status::Ok();
}

}  // namespace

void DownloadAhead(const std::string& itemToDownload, DownloadableType type, const std::string& id,
                   const std::string& lang, const std::string& extension) {
    std::optional<AssetPlacement> place;
    if (itemToDownload.empty() || !Plan(itemToDownload, type, id, lang, extension, place) || !place)
        return;
    std::string root = SV::targetPath.value_or(AppServices::DataDirectory() + "/");
    std::string path = root + place->relativePath;
    HttpClient* http = AppServices::Http();
    AssetContent content = ContentOf(type, extension);
    if ((place->keepExisting && StoredAssetUsable(content, path)) || !http)
        return;
    for (const std::string& directory : place->directories) {
        if (!FileSystem::CreateDirectories(root + directory))
            return;
    }
    std::string url = SV::UrlBase() + "downloadFile/" + itemToDownload;
    // Texts are read in memory; the rest is written to a temporary file beside the target.
    std::string key = place->text ? path : path + ".part";
    if (auto earlier = downloadsAhead.find(key); earlier != downloadsAhead.end()) {
        // Asked for already (the same asset twice in one layout): that download stays.
        if (!earlier->second.result.Done())
            return;
        // One left by a sync that ended before it stored it.
        downloadsAhead.erase(earlier);
    }
    std::uint64_t maxBytes = MaxAssetBytes(content);
    if (place->text) {
        downloadsAhead.emplace(key, http->SimpleDownloadInTurn(url, maxBytes));
        return;
    }
    RemovePart(key);  // a part left by a sync that was killed
    downloadsAhead.emplace(key, http->DownloadToFileInTurn(
                                    url, key, HttpRequestStyle::SimpleDownload, false, maxBytes));
}

Task<> GetDownloadables(std::string itemToDownload, DownloadableType type, std::string id,
                        std::string lang, std::string extension, bool forceDownload) {
    DownloadingGuard guard;
    if (itemToDownload.empty())
        co_return;
    std::string failureLine =
        "Run into error when downloading assets from url: " + SV::UrlBase() + "downloadFile/" +
        (type == DownloadableType::Layout ? cabin_values::RemoveBlanks(itemToDownload)
                                          : itemToDownload);
    auto fail = [&](const std::string& why) {
        Log::Error(failureLine + " (" + why + ")");
        SV::foundProblem = true;
        ++tally.notStored;
    };

    std::optional<AssetPlacement> place;
    if (!Plan(itemToDownload, type, id, lang, extension, place)) {
        fail("unsafe name");
        co_return;
    }
    std::string root = SV::targetPath.value_or(AppServices::DataDirectory() + "/");
    AssetContent content = ContentOf(type, extension);
    // An asset that is already there and not forced is not fetched again, unless what is
    // there is not what its kind expects.
    if (place && place->keepExisting && !forceDownload &&
        StoredAssetUsable(content, root + place->relativePath))
        co_return;

    HttpClient* http = AppServices::Http();
    FrameLoop* loop = FrameLoop::Current();
    if (!http || !loop) {
        fail("no network");
        co_return;
    }
    if (Status made = place ? MakeDirectories(root, *place) : Status::Ok(); !made) {
        fail(made.error());
        co_return;
    }
    std::string url = SV::UrlBase() + "downloadFile/" + itemToDownload;
    std::string path = place ? root + place->relativePath : "";
    // Pictures, videos and media files go straight to a temporary file beside the target,
    // written by the HTTP client's worker; they take the target's name only once complete and
    // checked. Texts are small and are read in memory, where a byte-order mark is dropped.
    bool toFile = place && !place->text;
    std::string part = path + ".part";
    // Every download of the store runs in turn: one at a time, over one connection.
    std::uint64_t generation = cancelGeneration;
    TimeoutWWW www = place ? TimeoutWWW(*http, loop->clock(),
                                        StartInTurn(*http, url, toFile ? part : path, toFile,
                                                    forceDownload, MaxAssetBytes(content)),
                                        kDownloadTimeout)
                           : TimeoutWWW::InTurn(*http, loop->clock(), url, kDownloadTimeout);
    auto waiting = Until([&] { return generation != cancelGeneration || !www.KeepWaiting(); });
    co_await waiting;
    if (generation != cancelGeneration) {
        // Cancelled: the download ends at once; its part goes once the worker has let it go.
        www.CancelDownload();
        if (toFile) {
            auto ended = Until([&] { return www.IsDone(); });
            co_await ended;
            RemovePart(part);
        }
        ++tally.notStored;
        Log::Info("Download cancelled: " + url);
        co_return;
    }
    if (www.TimedOut) {
        SV::ShowAndroidToastMessage("Connection timed out! Please check your internet connection.");
        Log::Info("Connection timed out! During button" + id);
        ++tally.notStored;
        if (toFile) {
            www.CancelDownload();
            RemovePart(part);
        }
        co_return;
    }
    const HttpResponse& response = www.Response();
    bool empty = toFile ? response.fileBytes == 0 : response.body.empty();
    if (!response.error.empty() || empty) {
        if (toFile)
            RemovePart(part);
        fail(response.error.empty() ? "empty answer" : response.error);
        co_return;
    }
    if (!place)
        co_return;  // Cabin: nothing to store

    if (Status stored = StoreAnswer(response, content, toFile, part, path); !stored) {
        fail(stored.error());
        co_return;
    }
    AppServices::Prefs().SetString(place->key, path);
    if (type == DownloadableType::Media && extension != "srt")
        Log::Info("Media" + id + " has been saved on path: " + path);
}

void ForgetDownloadsAhead() {
    downloadsAhead.clear();
}

void CancelAssetDownloads() {
    ++cancelGeneration;
    if (HttpClient* http = AppServices::Http()) {
        for (const auto& [key, download] : downloadsAhead)
            http->Cancel(download.id);
    }
}

Task<> ClearDownloadsAhead() {
    std::map<std::string, FileDownload> cancelled;
    cancelled.swap(downloadsAhead);
    for (auto& [key, download] : cancelled) {
        Pending<HttpResponse> result = download.result;
        auto ended = Until([result] { return result.Done(); });
        co_await ended;
        // Texts are held in memory; a file leaves its temporary file.
        if (key.ends_with(".part"))
            RemovePart(key);
    }
}

AssetTally AssetDownloadTally() {
    return tally;
}

}  // namespace vireon
