// An in-process guide server on a free loopback port, serving content made for the test.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>

#include "server/guide_server.h"
#include "test_content.h"

namespace vireon::test {

class ServerFixture {
public:
    // Starts a server publishing the content directory root into its own repository.
    explicit ServerFixture(const std::filesystem::path& root);

    // The server publishes a change of the content on its own thread, a moment after it was
    // made. A test that changes the content and asks at once calls this in between: the
    // change is published and served when it returns.
    void Republish();

    httplib::Client& client() { return *client_; }
    // "/api/" + rest, for the client.
    static std::string Api(std::string_view rest) { return "/api/" + std::string(rest); }
    // "/api/" + rest + kTestKey.
    static std::string Keyed(std::string_view rest) { return Api(rest) + std::string(kTestKey); }

    GuideServer& server() { return *server_; }
    const std::filesystem::path& repositoryDir() const { return server_->repositoryDir(); }

private:
    std::unique_ptr<GuideServer> server_;
    std::unique_ptr<httplib::Client> client_;
};

}  // namespace vireon::test
