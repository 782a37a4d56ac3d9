/*
 * Brings up a guide server inside the test process for a given content directory and points an
 * HTTP client at it. When the start fails, a test failure is recorded and both pointers stay null.
 */
#include "server_fixture.h"

#include <gtest/gtest.h>

namespace vireon::test {

ServerFixture::ServerFixture(const std::filesystem::path& root) {
    GuideServerOptions options;
    options.contentDir = root;
    options.http.push_back({"127.0.0.1", 0});
    options.rescanInterval = std::chrono::milliseconds(0);
    options.threads = 4;
    auto started = GuideServer::Start(std::move(options));
    if (!started) {
        ADD_FAILURE() << "server did not start: " << started.error();
        return;
    }
    server_ = std::move(started).value();
    const std::string& url = server_->BaseUrls().front();
    // "http://127.0.0.1:PORT/api/" -> "http://127.0.0.1:PORT"
    client_ = std::make_unique<httplib::Client>(url.substr(0, url.size() - 5));
    // Test paths carry their own percent escapes, such as %20 or %2F, which must go out as
    // written.
    client_->set_url_encode(false);
    client_->set_read_timeout(10);
}

void ServerFixture::Republish() {
    if (!server_) {
        return;
    }
    auto published = server_->PublishNow();
    if (!published) {
        ADD_FAILURE() << "the content did not publish: " << published.error();
    }
}

}  // namespace vireon::test
