// vireon-guide-server: serves a content directory to the Vireon app.
//
//   vireon-guide-server --content content/sample --listen 127.0.0.1:0
//
// Prints one "Serving URL" line per listener once it accepts connections (URL ends in "/api/"),
// logs each request, and stops cleanly on SIGINT or SIGTERM.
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
    std::vector<std::string> listen;
    std::vector<std::string> listenHttps;
    std::string cert;
    std::string key;
    std::string apiKeyFile;
    std::string cacheDir;
    int rescanMs = 1000;
    std::size_t threads = 0;
    std::size_t maxPackages = 32;
    bool quiet = false;
    std::string accelRedirect;
    app.add_option("--content", content, "the content directory")->required();
    app.add_option("--listen", listen, "HOST:PORT for plain HTTP (port 0: a free one)");
    app.add_option("--listen-https", listenHttps, "HOST:PORT for HTTPS");
    app.add_option("--cert", cert, "certificate file (PEM) for HTTPS");
    app.add_option("--key", key, "private key file (PEM) for HTTPS");
    app.add_option("--api-key-file", apiKeyFile,
                   "file with the API key (default: CONTENT/api-key)");
    app.add_option("--cache-dir", cacheDir,
                   "where built packages are kept (default: a temporary directory of this run)");
    app.add_option("--rescan-ms", rescanMs, "how old the view of the content may get, in ms")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--threads", threads,
                   "threads per listener, each serving many connections (default: the CPUs "
                   "this process may use)");
    app.add_option("--max-packages", maxPackages, "packages kept in the cache")
        ->check(CLI::PositiveNumber);
    app.add_flag("--quiet", quiet, "do not log each request");
    app.add_option("--accel-redirect", accelRedirect,
                   "behind nginx: answer package requests with X-Accel-Redirect to PREFIX + the "
                   "package's file name in the cache directory (see deploy/)");
    CLI11_PARSE(app, argc, argv);

    // Logs go to stderr, so that stdout carries only the lines a script reads ("Serving ...").
    spdlog::set_default_logger(spdlog::stderr_logger_mt("server"));
    spdlog::set_pattern("%Y-%m-%d %H:%M:%S.%e %^%l%$ %v");

    if (listen.empty() && listenHttps.empty()) {
        listen.push_back("127.0.0.1:8080");
    }
    vireon::GuideServerOptions options;
    options.contentDir = content;
    options.apiKeyFile = apiKeyFile;
    options.cacheDir = cacheDir;
    options.certFile = cert;
    options.keyFile = key;
    options.rescanInterval = std::chrono::milliseconds(rescanMs);
    options.threads = threads;
    options.maxPackages = maxPackages;
    options.logRequests = !quiet;
    if (!accelRedirect.empty() && (accelRedirect.front() != '/' || accelRedirect.back() != '/')) {
        std::cerr << "vireon-guide-server: --accel-redirect must start and end with \"/\"\n";
        return 2;
    }
    options.accelRedirectPrefix = accelRedirect;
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
