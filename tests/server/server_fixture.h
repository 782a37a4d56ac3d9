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
    // Starts a server on root with the content always read afresh (rescan interval 0), so a
    // test's change to the content shows on the next request.
    explicit ServerFixture(const std::filesystem::path& root);

    httplib::Client& client() { return *client_; }
    // "/api/" + rest, for the client.
    static std::string Api(std::string_view rest) { return "/api/" + std::string(rest); }
    // "/api/" + rest + kTestKey.
    static std::string Keyed(std::string_view rest) { return Api(rest) + std::string(kTestKey); }

    GuideServer& server() { return *server_; }
    const std::filesystem::path& cacheDir() const { return server_->cacheDir(); }

private:
    std::unique_ptr<GuideServer> server_;
    std::unique_ptr<httplib::Client> client_;
};

}  // namespace vireon::test
