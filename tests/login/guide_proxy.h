// A loopback HTTP server in front of the test's guide server. It records every request the app
// makes and forwards it, so a test can read what was asked (the date inside a size request, the
// range of a resumed download) and can replace or spoil single answers that the real server
// never gives: a size with a decimal comma, an empty or damaged package, a wrong digest, an
// answer cut off part-way.
//
// Ranges: httplib makes the partial answer itself from the body a handler leaves, so the proxy
// asks the guide server for the whole package and lets httplib cut the requested range from it;
// the digest header of the whole package travels along, as the real server sends it. Whether a
// resume gets a part at all is the guide server's decision (its If-Range rule): when it answers
// the whole body, so does the proxy.
#pragma once

#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vireon::test {

struct ProxiedRequest {
    // The request target as sent, escapes included: "/api/getGuideSize/A/offline/null/KEY".
    std::string target;
    // The "Range" and "If-Range" headers, or empty.
    std::string range;
    std::string ifRange;
};

class GuideProxy {
public:
    // Answers a request itself when it returns true; otherwise the request is forwarded.
    using Intercept = std::function<bool(const httplib::Request&, httplib::Response&)>;

    // upstream: "http://127.0.0.1:PORT", the guide server's origin.
    explicit GuideProxy(std::string upstream);
    ~GuideProxy();
    GuideProxy(const GuideProxy&) = delete;
    GuideProxy& operator=(const GuideProxy&) = delete;

    // "http://127.0.0.1:PORT/api/", the app's server address.
    std::string ApiBase() const;
    // "http://127.0.0.1:PORT/", a probe that reaches the guide server's root page.
    std::string Root() const;

    void SetIntercept(Intercept intercept);
    // Fills `response` with the guide server's answer to `request` (the whole body even when a
    // range was asked for), for intercepts that change an answer instead of making one.
    void Forward(const httplib::Request& request, httplib::Response& response);

    std::vector<ProxiedRequest> Requests() const;
    // The targets of the requests to one endpoint ("release/", "getGuideSize/", ...).
    std::vector<std::string> Targets(std::string_view endpoint) const;

private:
    void Answer(const httplib::Request& request, httplib::Response& response);

    std::string upstream_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    Intercept intercept_;
    std::vector<ProxiedRequest> requests_;
};

}  // namespace vireon::test
