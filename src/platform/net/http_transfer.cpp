#include "platform/net/http_transfer.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

#include "platform/net/guide_server_url.h"
#include "platform/net/http_status.h"
#include "platform/net/http_tls_trust.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_thread_queue.h"
#include "platform/text/text_helpers.h"

namespace vireon {

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// libcurl's receive buffer: a download to a file takes the socket's data in large reads, and
// its body arrives in pieces this large (over HTTP; TLS hands over a record at a time).
constexpr long kReceiveBufferBytes = 512 * 1024;
constexpr long kMaxRedirects = 10;
// The extended attribute of a partial download that holds its answer's ETag.
constexpr const char* kValidatorAttribute = "user.vireon.etag";

// Header names are compared without regard to case.
bool NameIs(std::string_view name, std::string_view expected) {
    return ToLowerText(name) == ToLowerText(expected);
}

// The whole text must be one number: "", "12a" and a value too large for 64 bits all fail. `value`
// may have been changed even then ("12a" leaves 12), so use it only after true.
bool ParseNumber(std::string_view text, std::uint64_t& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// "bytes START-END/TOTAL", TOTAL possibly "*".
bool ParseContentRange(std::string_view text, std::uint64_t& start, std::int64_t& total) {
    text = TrimSpace(text);
    if (text.substr(0, 6) != "bytes ")
        return false;
    text.remove_prefix(6);
    std::size_t dash = text.find('-');
    std::size_t slash = text.find('/');
    if (dash == text.npos || slash == text.npos || slash < dash)
        return false;
    if (!ParseNumber(text.substr(0, dash), start))
        return false;
    std::uint64_t whole = 0;
    // An unreadable total is no reason to refuse the range; -1 stands for unknown.
    total = ParseNumber(text.substr(slash + 1), whole) ? static_cast<std::int64_t>(whole) : -1;
    return true;
}

}  // namespace

// Members are initialised in the order of their declaration, so url_ must stay declared before
// logUrl_, which is made from it. The result announced here is settled once, by Deliver or by the
// destructor.
HttpTransfer::HttpTransfer(HttpRequestId id, std::string url, HttpRequestStyle style,
                           std::function<void(HttpResponse)> deliver)
    : id_(id),
      url_(std::move(url)),
      logUrl_(UrlForLog(url_)),
      style_(style),
      deliver_(std::move(deliver)) {
    MainThreadQueue::Instance().ExpectResult();
}

HttpTransfer::~HttpTransfer() {
    // Deliver clears deliver_, so one still set means that no result was posted and the expected
    // one has to be withdrawn.
    if (deliver_)
        MainThreadQueue::Instance().DropExpectedResult();
    CloseFile();
    // The handle goes before the header list, because libcurl uses the list in place and does not
    // copy it.
    if (easy_)
        curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
}

void HttpTransfer::StreamToFile(std::filesystem::path file,
                                std::shared_ptr<DownloadProgress> progress, bool sha256) {
    hashFile_ = sha256;
    streamToFile_ = true;
    file_ = std::move(file);
    progress_ = std::move(progress);
}

Status HttpTransfer::Prepare(const HttpSettings& settings, const HttpTlsTrust* trust) {
    easy_ = curl_easy_init();
    if (!easy_)
        return Status::Error("Could not create a transfer");
    maxMemoryBody_ = settings.maxMemoryBodyBytes;
    if (maxOwnBody_ > 0)
        maxMemoryBody_ = std::min(maxMemoryBody_, maxOwnBody_);

    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, "Vireon/1.0");
    if (curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str()) != CURLE_OK)
        return Status::Error("Malformed address " + logUrl_);
    // The probe is plain HTTP; everything a redirect leads to must be HTTPS, so a redirect can
    // never downgrade a guide-server request.
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kMaxRedirects);
    if (curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "https") != CURLE_OK)
        return Status::Error("This libcurl cannot limit redirects to HTTPS");
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (trust)
        trust->Apply(easy_);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, settings.stallBytesPerSecond);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, settings.stallSeconds);
    // libcurl's own receive limit lets a fast link through in bursts; ours holds each chunk.
    receiveRate_ = settings.maxReceiveBytesPerSecond;
    trickleBytesPerSecond_ = settings.trickleBytesPerSecond;
    trickleWindow_ = std::chrono::seconds(settings.trickleSeconds);
    started_ = std::chrono::steady_clock::now();
    received_.clear();
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::OnProgress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &HttpTransfer::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpTransfer::OnBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &HttpTransfer::OnRequestReady);
    curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
    if (headOnly_)
        curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);

    if (streamToFile_) {
        curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
        hash_.SetHashing(hashFile_);
        std::error_code ec;
        std::filesystem::create_directories(file_.parent_path(), ec);
        auto size =
            std::filesystem::is_regular_file(file_, ec) ? std::filesystem::file_size(file_, ec) : 0;
        resumeOffset_ = ec ? 0 : size;
        if (resumeOffset_ > 0) {
            std::string range = std::to_string(resumeOffset_) + "-";
            curl_easy_setopt(easy_, CURLOPT_RANGE, range.c_str());
            std::string validator = StoredValidator();
            if (!validator.empty()) {
                headers_ = curl_slist_append(headers_, ("If-Range: " + validator).c_str());
                curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
            }
        }
        fileBytes_ = resumeOffset_;
        PostProgress(true);
    }
    return Status::Ok();
}

// An attribute longer than the buffer makes getxattr fail, which counts as no validator, just like
// a missing one. BeginBody therefore stores only tags that fit.
std::string HttpTransfer::StoredValidator() const {
    char value[256];
    ssize_t length = getxattr(file_.c_str(), kValidatorAttribute, value, sizeof value);
    return length > 0 ? std::string(value, static_cast<std::size_t>(length)) : "";
}

int HttpTransfer::OnProgress(void* self, curl_off_t, curl_off_t dlNow, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<HttpTransfer*>(self);
    if (transfer->FastEnough(static_cast<std::int64_t>(dlNow)))
        return 0;
    // Returning non-zero makes libcurl end the transfer with a general "aborted" code; the text
    // set here is what the caller sees.
    transfer->abortReason_ =
        "The transfer is too slow: under " + std::to_string(transfer->trickleBytesPerSecond_) +
        " bytes a second for " +
        std::to_string(
            std::chrono::duration_cast<std::chrono::seconds>(transfer->trickleWindow_).count()) +
        " s";
    return 1;
}

// Judges the average over a sliding window. With 1024 bytes a second and 60 seconds, at least
// 61440 bytes must have arrived since the sample at the window's start. A limit or window of zero
// or less turns the check off.
bool HttpTransfer::FastEnough(std::int64_t received) {
    if (trickleBytesPerSecond_ <= 0 || trickleWindow_.count() <= 0)
        return true;
    auto now = std::chrono::steady_clock::now();
    auto windowStart = now - trickleWindow_;
    // Samples are at least a twentieth of the window apart, 3 seconds for a window of 60, so the
    // queue stays short however often libcurl calls.
    if (received_.empty() || now - received_.back().first >= trickleWindow_ / 20)
        received_.emplace_back(now, received);
    // Keep one sample at or before the window's start: the count the window is measured from.
    while (received_.size() > 1 && received_[1].first <= windowStart)
        received_.pop_front();
    // No verdict until the transfer is a full window old and a sample reaches back that far;
    // before that, a slow start would look like a trickle.
    if (now - started_ < trickleWindow_ || received_.front().first > windowStart)
        return true;
    double seconds = std::chrono::duration<double>(trickleWindow_).count();
    // The front sample may be somewhat older than the window, which errs in the transfer's favour.
    return static_cast<double>(received - received_.front().second) >=
           static_cast<double>(trickleBytesPerSecond_) * seconds;
}

std::size_t HttpTransfer::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<HttpTransfer*>(self)->Header(std::string_view(data, size * count));
}

// libcurl takes any count other than the one it passed as a failure; Body returns 0 to stop the
// transfer.
std::size_t HttpTransfer::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<HttpTransfer*>(self)->Body(data, size * count);
}

// When a kept-alive connection closes after a request went out on it but before any answer,
// libcurl sends the request again on a fresh connection. The server may have received and acted
// on the first one, so this refuses the second: the transfer ends as a transport error. A
// request that follows an answer (a redirect, the whole package after a refused range) goes
// out; so does the first request on a fresh connection that replaced one found closed before
// anything was sent on it.
int HttpTransfer::OnRequestReady(void* self, char*, char*, int, int) {
    auto* transfer = static_cast<HttpTransfer*>(self);
    if (transfer->awaitingAnswer_) {
        transfer->abortReason_ =
            "The connection closed before the server answered; the request is not sent again";
        return CURL_PREREQFUNC_ABORT;
    }
    // Header clears this at the next status line. Request, answer, request therefore passes, while
    // two requests with no answer between them do not.
    transfer->awaitingAnswer_ = true;
    return CURL_PREREQFUNC_OK;
}

std::size_t HttpTransfer::Header(std::string_view line) {
    if (line.substr(0, 5) == "HTTP/") {
        awaitingAnswer_ = false;
        // A new answer begins (after a redirect or a 100 Continue); forget the last one's.
        statusReason_.clear();
        contentRange_.clear();
        etag_.clear();
        response_.announcedSha256.clear();
        // "HTTP/1.1 404 Not Found" gives "Not Found", the text after the second space. "HTTP/2
        // 200" has no second space, so the reason stays empty and Finish takes the standard
        // phrase.
        std::string_view rest = TrimSpace(line);
        std::size_t first = rest.find(' ');
        std::size_t second = first == rest.npos ? rest.npos : rest.find(' ', first + 1);
        if (second != rest.npos)
            statusReason_ = std::string(TrimSpace(rest.substr(second + 1)));
        return line.size();
    }
    std::size_t colon = line.find(':');
    // The blank line that ends the headers has no colon and is passed over.
    if (colon == line.npos)
        return line.size();
    std::string_view name = TrimSpace(line.substr(0, colon));
    std::string_view value = TrimSpace(line.substr(colon + 1));
    if (NameIs(name, "X-Content-SHA256"))
        response_.announcedSha256 = ToLowerText(value);
    else if (NameIs(name, "Content-Range"))
        contentRange_ = std::string(value);
    else if (NameIs(name, "ETag"))
        etag_ = std::string(value);
    return line.size();
}

bool HttpTransfer::WithinOwnLimit(std::uint64_t bytes) {
    if (maxOwnBody_ == 0 || bytes <= maxOwnBody_)
        return true;
    abortReason_ = "The answer is larger than " + std::to_string(maxOwnBody_) + " bytes";
    return false;
}

bool HttpTransfer::BeginBody() {
    bodyStarted_ = true;
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    // A body announced longer than the request allows is refused before any of it is kept.
    curl_off_t announced = -1;
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0 && !WithinOwnLimit(static_cast<std::uint64_t>(announced)))
        return false;
    // Only a successful answer goes to the file; an error page stays in memory for the caller
    // to read, and the partial file stays as it was for the next attempt to resume.
    bodyToFile_ = streamToFile_ && status >= 200 && status < 300;
    if (!bodyToFile_)
        return true;

    curl_off_t length = -1;
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (status != 206) {
        // The whole body is coming: start the file over, with the validator of this body for
        // its resume; only a strong one may go in If-Range. A file system without extended
        // attributes keeps none, and a resume then goes without If-Range.
        hash_.Reset();
        fileBytes_ = 0;
        totalBytes_ = length >= 0 ? length : -1;
        if (!OpenFile(false))
            return false;
        if (!etag_.empty() && etag_.size() < 256 && etag_.rfind("W/", 0) != 0)
            fsetxattr(out_, kValidatorAttribute, etag_.data(), etag_.size(), 0);
        return true;
    }

    std::uint64_t start = 0;
    std::int64_t total = -1;
    if (resumeOffset_ == 0 || !ParseContentRange(contentRange_, start, total) ||
        start != resumeOffset_) {
        abortReason_ = "The server's partial answer does not continue the file";
        // Start the next attempt from nothing rather than resume the same mismatch again.
        OpenFile(false);
        return false;
    }
    std::error_code ec;
    std::filesystem::resize_file(file_, resumeOffset_, ec);
    Status hashed = ec          ? Status::Error("Could not resume " + file_.string())
                    : hashFile_ ? hash_.UpdateFromFile(file_, resumeOffset_)
                                : Status::Ok();
    if (!hashed.ok()) {
        abortReason_ = hashed.error();
        return false;
    }
    response_.resumed = true;
    fileBytes_ = resumeOffset_;
    totalBytes_ = total >= 0    ? total
                  : length >= 0 ? static_cast<std::int64_t>(resumeOffset_) + length
                                : -1;
    return OpenFile(true);
}

bool HttpTransfer::OpenFile(bool append) {
    CloseFile();
    out_ =
        ::open(file_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    if (out_ < 0) {
        abortReason_ = "Could not write " + file_.string() + ": " + std::strerror(errno);
        return false;
    }
    hash_.SetOutput(out_);
    return true;
}

void HttpTransfer::CloseFile() {
    if (out_ < 0)
        return;
    // What still waits for the writing thread goes to the file before it closes.
    Status written = hash_.Drain();
    hash_.SetOutput(-1);
    if (!written.ok() && abortReason_.empty())
        abortReason_ = "Could not write " + file_.string() + ": " + written.error();
    if (::close(out_) != 0 && abortReason_.empty())
        abortReason_ = "Could not write " + file_.string() + ": " + std::strerror(errno);
    out_ = -1;
}

bool HttpTransfer::OverReceiveRate(std::size_t size) {
    if (receiveRate_ <= 0)
        return false;
    auto now = std::chrono::steady_clock::now();
    if (rateBytes_ == 0 && !paused_) {
        // The first chunk goes through and starts the clock.
        rateStart_ = now;
        rateBytes_ = size;
        return false;
    }
    double seconds = std::chrono::duration<double>(now - rateStart_).count();
    // A tenth of a second's worth may come at once.
    double allowed = static_cast<double>(receiveRate_) * (seconds + 0.1);
    if (static_cast<double>(rateBytes_ + size) > allowed) {
        paused_ = true;
        return true;
    }
    rateBytes_ += size;
    return false;
}

void HttpTransfer::ResumeIfDue() {
    if (!paused_)
        return;
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - rateStart_).count();
    if (static_cast<double>(rateBytes_) < static_cast<double>(receiveRate_) * seconds) {
        // Cleared first: unpausing hands the chunk over again at once, inside the call.
        paused_ = false;
        curl_easy_pause(easy_, CURLPAUSE_CONT);
    }
}

std::size_t HttpTransfer::Body(const char* data, std::size_t size) {
    // Held back by the receive limit: libcurl keeps the chunk and hands it over again.
    if (OverReceiveRate(size))
        return CURL_WRITEFUNC_PAUSE;
    if (!bodyStarted_ && !BeginBody())
        return 0;
    if (bodyToFile_) {
        if (!WithinOwnLimit(fileBytes_ + size))
            return 0;
        if (!hash_.Update(data, size)) {
            Status failed = hash_.Drain();
            abortReason_ = "Could not write " + file_.string() + ": " + failed.error();
            return 0;
        }
        fileBytes_ += size;
        PostProgress(false);
        return size;
    }
    if (response_.body.size() + size > maxMemoryBody_) {
        abortReason_ = "The answer is larger than " + std::to_string(maxMemoryBody_) + " bytes";
        return 0;
    }
    response_.body.append(data, size);
    return size;
}

// Prepares the object for a second run of the same handle. The trickle samples have to go, because
// libcurl counts received bytes from zero again and the old counts would make the new run look
// stalled.
void HttpTransfer::ResetAnswer() {
    HttpResponse fresh;
    response_ = std::move(fresh);
    statusReason_.clear();
    contentRange_.clear();
    abortReason_.clear();
    errorBuffer_[0] = '\0';
    etag_.clear();
    started_ = std::chrono::steady_clock::now();
    received_.clear();
    bodyStarted_ = false;
    bodyToFile_ = false;
    hash_.Reset();
}

bool HttpTransfer::Finish(CURLcode code) {
    if (code == CURLE_OK && !bodyStarted_ && !BeginBody())
        code = CURLE_WRITE_ERROR;
    CloseFile();
    if (code == CURLE_OK && !abortReason_.empty())
        code = CURLE_WRITE_ERROR;
    if (code != CURLE_OK) {
        response_.transportError = true;
        response_.error = !abortReason_.empty()  ? abortReason_
                          : errorBuffer_[0] != 0 ? std::string(errorBuffer_)
                                                 : std::string(curl_easy_strerror(code));
        response_.body.clear();
        Log::Debug("HTTP " + logUrl_ + " failed: " + response_.error);
        return false;
    }

    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (streamToFile_ && status == 416 && resumeOffset_ > 0 && !restarted_) {
        // The partial file is no prefix of what the server has now (the package changed or
        // the file is already longer): fetch it whole, once. The file is replaced only when a
        // successful body arrives.
        Log::Debug("HTTP " + logUrl_ + " refused the resume range; starting over");
        restarted_ = true;
        resumeOffset_ = 0;
        curl_easy_setopt(easy_, CURLOPT_RANGE, nullptr);
        ResetAnswer();
        return true;
    }

    response_.status = status;
    response_.reason = statusReason_.empty() ? StandardReasonPhrase(status) : statusReason_;
    curl_off_t announced = -1;
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    response_.contentLength = announced;
    if (style_ == HttpRequestStyle::SimpleDownload && status >= 400)
        response_.error = std::to_string(status) + " " + response_.reason;
    if (bodyToFile_) {
        response_.file = file_;
        response_.fileBytes = fileBytes_;
        if (hashFile_)
            response_.fileSha256 = hash_.FinishHex();
        if (totalBytes_ < 0)
            totalBytes_ = static_cast<std::int64_t>(fileBytes_);
    }
    Log::Debug("HTTP " + logUrl_ + " answered " + std::to_string(status));
    return false;
}

// The answer so far is dropped, but the file is only closed, so its bytes remain for a resume. The
// given reason stands even if closing fails.
void HttpTransfer::Abort(const std::string& reason) {
    CloseFile();
    response_ = HttpResponse();
    response_.transportError = true;
    response_.error = reason;
    Log::Debug("HTTP " + logUrl_ + " ended: " + reason);
}

void HttpTransfer::PostProgress(bool force) {
    if (!progress_)
        return;
    auto now = std::chrono::steady_clock::now();
    bool changed = fileBytes_ != postedBytes_ || totalBytes_ != postedTotal_;
    if (!force && (!changed || now - lastProgressPost_ < kProgressInterval))
        return;
    lastProgressPost_ = now;
    postedBytes_ = fileBytes_;
    postedTotal_ = totalBytes_;
    // The values are copied because the transfer goes on changing its fields, and the shared
    // pointer keeps the progress object alive even if the transfer ends first. The object is
    // written only inside posted closures.
    MainThreadQueue::Instance().Post(
        [progress = progress_, received = fileBytes_, total = totalBytes_] {
            progress->bytesReceived = received;
            progress->totalBytes = total;
        });
}

// Hands over the response at most once; a later call finds deliver_ empty and returns. The
// response is moved out, so response_ must not be read afterwards.
void HttpTransfer::Deliver() {
    if (!deliver_)
        return;
    std::shared_ptr<DownloadProgress> progress = progress_;
    std::uint64_t received = fileBytes_;
    std::int64_t total = totalBytes_;
    MainThreadQueue::Instance().PostExpectedResult([deliver = std::move(deliver_),
                                                    response = std::move(response_), progress,
                                                    received, total]() mutable {
        // Final numbers and `finished` are set before the callback, so whatever it wakes already
        // sees the download as finished.
        if (progress) {
            progress->bytesReceived = received;
            progress->totalBytes = total;
            progress->finished = true;
        }
        deliver(std::move(response));
    });
    // A moved-from std::function is not guaranteed to be empty; without this the destructor could
    // withdraw a result that was already posted.
    deliver_ = nullptr;
}

}  // namespace vireon
