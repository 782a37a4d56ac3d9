// What a finished HTTP request hands back to the task that awaited it. One record serves both
// request styles; the style only decides whether `error` is set for an HTTP error status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vireon {

// How a request's outcome is judged.
enum class HttpRequestStyle : std::uint8_t {
    // Only a transport failure counts; an error page of the server is read like any other body.
    WebRequest = 0,
    // A transport failure or a status of 400 or more counts, the latter as "CODE Reason".
    SimpleDownload = 1,
};

struct HttpResponse {
    // True when no complete HTTP answer arrived: no connection, a time-out, a stall, a refused
    // certificate or redirect, a cancelled request, or the network switched off.
    bool transportError = false;
    // Empty when the request succeeded by the rules of its style.
    std::string error;
    // The HTTP status of the final answer (after redirects); 0 after a transport error.
    long status = 0;
    // The reason phrase of the status line, or the standard one when the server sent none.
    std::string reason;
    // The body, byte for byte (a JSON text or a zip's bytes alike), held once: it is moved from
    // the transfer to the task that awaits it, never copied on the way. For a download to a
    // file it holds only the body of an answer that was not written to the file (a status
    // outside 200-299).
    std::string body;
    // The length the server announced for the body (Content-Length), -1 when it gave none; for
    // a HEAD request the length a GET would bring.
    std::int64_t contentLength = -1;

    // Downloads to a file only.
    std::filesystem::path file;
    // Size of the file after the download, including a resumed part.
    std::uint64_t fileBytes = 0;
    // True when the server answered a resume request with 206 and the body was appended.
    bool resumed = false;
    // The package's SHA-256 as the server announced it in "X-Content-SHA256" (lower-case hex,
    // empty when the header was absent), and the SHA-256 of the whole file as written. The
    // caller compares them; a mismatch means the file is damaged.
    std::string announcedSha256;
    std::string fileSha256;
};

}  // namespace vireon
