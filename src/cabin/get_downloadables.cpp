#include "cabin/get_downloadables.h"

#include <map>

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
// else a file download started now; nothing for a text not asked for ahead, which its time-out
// fetches in turn.
std::optional<FileDownload> StartInTurn(HttpClient& http, const std::string& url,
                                        const std::string& target, bool toFile,
                                        bool forceDownload) {
    std::optional<FileDownload> started;
    auto ahead = downloadsAhead.find(target);
    if (ahead != downloadsAhead.end() && !forceDownload)
        started = ahead->second;
    else if (ahead != downloadsAhead.end())
        http.Cancel(ahead->second.id);
    if (ahead != downloadsAhead.end())
        downloadsAhead.erase(ahead);
    if (!started && toFile) {
        RemovePart(target);  // a part left by a sync that was killed
        started = http.DownloadToFileInTurn(url, target, HttpRequestStyle::SimpleDownload, false);
    }
    return started;
}

// Puts a complete answer in place: the temporary file renamed to the target, or the text
// written without a byte-order mark. A temporary file that cannot be renamed is removed.
Status StoreAnswer(const HttpResponse& response, bool toFile, const std::string& part,
                   const std::string& path) {
    Status written = toFile ? FileSystem::Rename(part, path)
                            : FileSystem::WriteText(path, WithoutByteOrderMark(response.body));
    if (!written && toFile)
        RemovePart(part);
    return written;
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
    if ((place->keepExisting && FileSystem::Exists(path)) || !http)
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
    if (place->text) {
        downloadsAhead.emplace(key, FileDownload{0, http->SimpleDownloadInTurn(url), nullptr});
        return;
    }
    RemovePart(key);  // a part left by a sync that was killed
    downloadsAhead.emplace(
        key, http->DownloadToFileInTurn(url, key, HttpRequestStyle::SimpleDownload, false));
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
    };

    std::optional<AssetPlacement> place;
    if (!Plan(itemToDownload, type, id, lang, extension, place)) {
        fail("unsafe name");
        co_return;
    }
    std::string root = SV::targetPath.value_or(AppServices::DataDirectory() + "/");
    // An asset that is already there and not forced is not fetched again.
    if (place && place->keepExisting && !forceDownload &&
        FileSystem::Exists(root + place->relativePath))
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
    // written by the HTTP client's worker; they take the target's name only once complete.
    // Texts are small and are read in memory, where a byte-order mark is dropped.
    bool toFile = place && !place->text;
    std::string part = path + ".part";
    // Every download of the store runs in turn: one at a time, over one connection.
    std::optional<FileDownload> started =
        place ? StartInTurn(*http, url, toFile ? part : path, toFile, forceDownload) : std::nullopt;
    TimeoutWWW www = started ? TimeoutWWW(*http, loop->clock(), *started, kDownloadTimeout)
                             : TimeoutWWW::InTurn(*http, loop->clock(), url, kDownloadTimeout);
    co_await www.Wait();
    if (www.TimedOut) {
        SV::ShowAndroidToastMessage("Connection timed out! Please check your internet connection.");
        Log::Info("Connection timed out! During button" + id);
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

    if (Status written = StoreAnswer(response, toFile, part, path); !written) {
        fail(written.error());
        co_return;
    }
    AppServices::Prefs().SetString(place->key, path);
    if (type == DownloadableType::Media && extension != "srt")
        Log::Info("Media" + id + " has been saved on path: " + path);
}

void ForgetDownloadsAhead() {
    downloadsAhead.clear();
}

}  // namespace vireon
