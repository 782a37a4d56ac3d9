// A simple download whose waiting can end early. Creating it starts the download; a task then
// waits on it, and the wait check runs once per frame:
//
//   TimeoutWWW www(http, clock, url, 180.0f);
//   co_await www.Wait();
//   if (www.TimedOut) ...            // read first: a timed-out result is not used
//   const HttpResponse& r = www.Response();
//
// The check: when elapsedTime is greater than timeout, TimedOut is set and the wait ends;
// otherwise the last frame's duration is added to elapsedTime and the wait goes on while the
// download is not complete. Time is frame time from the clock, so a virtual clock makes the
// time-out exact in tests. A timed-out download is not cancelled; it runs to its end and its
// result is dropped.
//
// UI thread only. The object must outlive the wait (a local of the waiting task is right).
#pragma once

#include <filesystem>
#include <string>

#include "platform/net/http_client.h"
#include "platform/net/http_response.h"
#include "platform/runtime/task.h"

namespace vireon {

class Clock;

class TimeoutWWW {
public:
    TimeoutWWW(HttpClient& http, const Clock& clock, const std::string& url, float timeout);
    // The same wait for a simple download whose body goes to `file` (written by the client's
    // worker, not held in memory); a body of an error status is not written.
    TimeoutWWW(HttpClient& http, const Clock& clock, const std::string& url, float timeout,
               const std::filesystem::path& file);
    // The wait for a download that was started earlier (a simple download in turn, say).
    TimeoutWWW(HttpClient& http, const Clock& clock, const FileDownload& download, float timeout);
    // The wait for a simple download in memory that runs in turn (HttpClient::...InTurn).
    static TimeoutWWW InTurn(HttpClient& http, const Clock& clock, const std::string& url,
                             float timeout);
    // Ends a download to a file that is no longer waited for, so it stops writing its file.
    void CancelDownload();

    // Awaitable: ends when the download completed or the time-out passed.
    detail::WaitAwaiter Wait();
    // One wait check; true while the wait goes on.
    bool KeepWaiting();

    bool IsDone() const { return pending_.Done(); }
    // The download's response; only when IsDone().
    const HttpResponse& Response() const { return pending_.Value(); }

    float timeout;
    float elapsedTime = 0.0f;
    bool TimedOut = false;

private:
    TimeoutWWW(HttpClient& http, const Clock& clock, Pending<HttpResponse> pending, float timeout);

    HttpClient* http_ = nullptr;
    const Clock& clock_;
    Pending<HttpResponse> pending_;
    HttpRequestId fileDownload_ = 0;
};

}  // namespace vireon
