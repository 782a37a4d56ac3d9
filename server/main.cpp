// vireon-guide-server: serves guides to the Vireon app.
//
//   vireon-guide-server --repo REPO --api-key-file KEY --listen 0.0.0.0:8080
//   vireon-guide-server --content content/sample --listen 127.0.0.1:0
//
// Serves a repository made by `vireon-guide publish` (read-only), or publishes a content
// directory into a repository of its own and serves that, publishing again when the content
// changes. Prints one "Serving URL" line per listener once it accepts connections (URL ends in
// "/api/"), logs each request, and stops cleanly on SIGINT or SIGTERM.
#include <signal.h>
#include <sys/resource.h>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "server/guide_server.h"

int main(int argc, char** argv) {
    CLI::App app{"Vireon guide server: serves guides, cabin content and languages"};
    std::string content;
    std::string repo;
    std::vector<std::string> listen;
    std::vector<std::string> listenHttps;
    std::string cert;
    std::string key;
    std::string apiKeyFile;
    int rescanMs = 1000;
    bool quiet = false;
    std::string accelRedirect;
    std::string objectsUrl;
    int errorIntervalMs = 60000;
    app.add_option("--content", content,
                   "a content directory to publish and serve (for development)");
    app.add_option("--repo", repo,
                   "the repository to serve, read-only (with --content: where the server keeps "
                   "its own repository)");
    app.add_option("--listen", listen, "HOST:PORT for plain HTTP (port 0: a free one)");
    app.add_option("--listen-https", listenHttps, "HOST:PORT for HTTPS");
    app.add_option("--cert", cert, "certificate file (PEM) for HTTPS");
    app.add_option("--key", key, "private key file (PEM) for HTTPS");
    app.add_option("--api-key-file", apiKeyFile,
                   "file with the API key (default with --content: CONTENT/api-key)");
    app.add_option("--rescan-ms", rescanMs,
                   "how often the content or the repository's state is looked at, in ms")
        ->check(CLI::NonNegativeNumber);
    app.add_flag("--quiet", quiet, "do not log each request");
    app.add_option("--accel-redirect", accelRedirect,
                   "behind nginx: answer object requests with X-Accel-Redirect to PREFIX + the "
                   "object's name below REPO/objects/ (see deploy/)");
    app.add_option("--objects-url", objectsUrl,
                   "redirect object requests to URL + the object's name below REPO/objects/ "
                   "(a CDN or object store holding a copy of them)");
    app.add_option("--error-interval-ms", errorIntervalMs,
                   "how often an error that lasts (an unreadable repository, content or key) "
                   "is logged again, in ms")
        ->check(CLI::PositiveNumber);
    CLI11_PARSE(app, argc, argv);

    // Logs go to stderr, so that stdout carries only the lines a script reads ("Serving ...").
    spdlog::set_default_logger(spdlog::stderr_logger_mt("server"));
    spdlog::set_pattern("%Y-%m-%d %H:%M:%S.%e %^%l%$ %v");

    if (listen.empty() && listenHttps.empty()) {
        listen.push_back("127.0.0.1:8080");
    }
    if (content.empty() && repo.empty()) {
        std::cerr << "vireon-guide-server: give --repo (or --content for development)\n";
        return 2;
    }
    vireon::GuideServerOptions options;
    options.contentDir = content;
    options.repoDir = repo;
    options.apiKeyFile = apiKeyFile;
    options.certFile = cert;
    options.keyFile = key;
    options.rescanInterval = std::chrono::milliseconds(rescanMs);
    options.logRequests = !quiet;
    options.repeatedErrorInterval = std::chrono::milliseconds(errorIntervalMs);
    for (const std::string* prefix : {&accelRedirect, &objectsUrl}) {
        if (!prefix->empty() && prefix->back() != '/') {
            std::cerr << "vireon-guide-server: --accel-redirect and --objects-url must end "
                         "in \"/\"\n";
            return 2;
        }
    }
    if (!accelRedirect.empty() && accelRedirect.front() != '/') {
        std::cerr << "vireon-guide-server: --accel-redirect must start with \"/\"\n";
        return 2;
    }
    options.accelRedirectPrefix = accelRedirect;
    options.objectsUrl = objectsUrl;
    for (const auto& [texts, target] :
         {std::pair{&listen, &options.http}, std::pair{&listenHttps, &options.https}}) {
        for (const std::string& text : *texts) {
            auto address = vireon::ListenAddress::Parse(text);
            if (!address) {
                std::cerr << "vireon-guide-server: " << address.error() << "\n";
                return 2;
            }
            target->push_back(*address);
        }
    }

    // The signals are taken by sigwait below rather than by a handler, so stopping runs as
    // ordinary code. They are blocked before any thread starts, and every thread inherits that.
    // Every connection is a descriptor; a busy server holds thousands.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    auto server = vireon::GuideServer::Start(std::move(options));
    if (!server) {
        std::cerr << "vireon-guide-server: " << server.error() << "\n";
        return 1;
    }
    for (const std::string& url : (*server)->BaseUrls()) {
        std::printf("Serving %s\n", url.c_str());
    }
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    spdlog::info("stopping on signal {}", received);
    (*server)->Stop();
    spdlog::info("stopped");
    return 0;
}
