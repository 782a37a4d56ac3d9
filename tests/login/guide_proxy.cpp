#include "guide_proxy.h"

#include <gtest/gtest.h>

#include <memory>

namespace vireon::test {

GuideProxy::GuideProxy(std::string upstream) : upstream_(std::move(upstream)) {
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        Answer(request, response);
    });
    // A kept-alive connection serves as many requests as the guide server would (httplib closes
    // it after five by default), so a test sees how many connections the app opens.
    server_.set_keep_alive_max_count(100000);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        ADD_FAILURE() << "the proxy found no free port";
        return;
    }
    // The socket listens from the bind on, so connections made before the thread accepts wait.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
}

GuideProxy::~GuideProxy() {
    server_.stop();
    if (thread_.joinable())
        thread_.join();
}

std::string GuideProxy::ApiBase() const {
    return Root() + "api/";
}

std::string GuideProxy::Root() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

void GuideProxy::SetIntercept(Intercept intercept) {
    std::lock_guard lock(mutex_);
    intercept_ = std::move(intercept);
}

std::vector<ProxiedRequest> GuideProxy::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> GuideProxy::Targets(std::string_view endpoint) const {
    std::string prefix = "/api/" + std::string(endpoint);
    std::vector<std::string> targets;
    for (const auto& request : Requests()) {
        if (request.target.rfind(prefix, 0) == 0)
            targets.push_back(request.target);
    }
    return targets;
}

void GuideProxy::Answer(const httplib::Request& request, httplib::Response& response) {
    Intercept intercept;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({request.target, request.get_header_value("Range"),
                             request.get_header_value("If-Range")});
        intercept = intercept_;
    }
    if (intercept && intercept(request, response))
        return;
    Forward(request, response);
}

void GuideProxy::Forward(const httplib::Request& request, httplib::Response& response) {
    // One client per request: the proxy's workers forward side by side.
    httplib::Client client(upstream_);
    client.set_url_encode(false);
    client.set_read_timeout(10);
    // A resume is the guide server's to judge: with a stale If-Range it answers the whole new
    // body, which goes to the app whole (chunked, so that httplib cuts no range from it).
    if (!request.ranges.empty()) {
        httplib::Headers asked{{"Range", request.get_header_value("Range")}};
        if (request.has_header("If-Range"))
            asked.emplace("If-Range", request.get_header_value("If-Range"));
        auto judged = client.Get(request.target.c_str(), asked);
        if (judged && judged->status == 200) {
            response.status = 200;
            for (const char* name : {"X-Content-SHA256", "ETag", "Accept-Ranges"}) {
                if (judged->has_header(name))
                    response.set_header(name, judged->get_header_value(name));
            }
            auto whole = std::make_shared<std::string>(std::move(judged->body));
            response.set_chunked_content_provider(
                judged->get_header_value("Content-Type"),
                [whole](std::size_t offset, httplib::DataSink& sink) {
                    if (offset < whole->size())
                        sink.write(whole->data() + offset, whole->size() - offset);
                    else
                        sink.done();
                    return true;
                });
            return;
        }
    }
    auto answer = client.Get(request.target.c_str());
    if (!answer) {
        response.status = 502;
        return;
    }
    // A range asked of the proxy is cut by httplib from this whole body and answered with 206.
    response.status = !request.ranges.empty() && answer->status == 200 ? 206 : answer->status;
    for (const char* name : {"X-Content-SHA256", "ETag", "Accept-Ranges"}) {
        if (answer->has_header(name))
            response.set_header(name, answer->get_header_value(name));
    }
    response.set_content(answer->body, answer->get_header_value("Content-Type").c_str());
}

}  // namespace vireon::test
