// The HTTP client never sends a request twice: a request that went out on a kept-alive
// connection which the server then closed without an answer fails, because the server may have
// acted on it. A connection that was already closed before the request went out is replaced by
// a fresh one, as nothing was sent on it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/net/http_client.h"
#include "test_server.h"

namespace vireon {
namespace {

using namespace vireon::testing;

std::string Answer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(HttpNoRepeat, ARequestTheServerDroppedWithoutAnAnswerIsNotSentAgain) {
    // First connection: the first request is answered and the connection kept; the second is
    // read and the connection closed without an answer. Any later connection is answered.
    ScriptedServer server([](int connection, int request) -> ScriptedServer::Reply {
        if (connection == 0 && request == 0)
            return {Answer("first")};
        if (connection == 0)
            return {};
        return {Answer("again")};
    });
    HttpClient http{HttpSettings{}};
    EXPECT_EQ(Await(http.WebRequest(server.Url("/a"))).body, "first");
    HttpResponse dropped = Await(http.WebRequest(server.Url("/b")));
    EXPECT_TRUE(dropped.transportError);
    EXPECT_NE(dropped.error.find("not sent again"), std::string::npos) << dropped.error;
    EXPECT_EQ(server.Requests(), 2) << "the dropped request was sent again";
}

TEST(HttpNoRepeat, AConnectionClosedWhileIdleIsReplacedBeforeTheRequestGoesOut) {
    // The server closes the first connection right after its answer, without saying so.
    ScriptedServer server([](int connection, int) -> ScriptedServer::Reply {
        return {Answer(connection == 0 ? "first" : "second"), connection == 0};
    });
    HttpClient http{HttpSettings{}};
    EXPECT_EQ(Await(http.WebRequest(server.Url("/a"))).body, "first");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the close reaches the client
    HttpResponse next = Await(http.WebRequest(server.Url("/b")));
    EXPECT_FALSE(next.transportError) << next.error;
    EXPECT_EQ(next.body, "second");
    EXPECT_EQ(server.Requests(), 2);
}

}  // namespace
}  // namespace vireon
