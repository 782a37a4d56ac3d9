// A guide server for the benchmarks that fetch a large guide as the app does: a copy of the
// sample content with one more guide, `serial`, whose tree is about `sizeMb` large (the sample
// harvester's pages plus stored media and many small pages), served by the real
// vireon-guide-server binary over HTTP and over HTTPS with a certificate made for the run, as
// scripts/run serves the sample content.
//
// The server binary may be another build's (its options --content, --listen, --listen-https,
// --cert, --key and --quiet are all it is given), so that the client's figures can be taken
// against a server that serves the package whole. The server runs as a child process on the
// CPUs given (the benchmark's own are left to the
// client measured), and has built and hashed the package once before Start returns, so that a
// measured download is of the client's path only.
//
// One thread; the server stops with the object.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_package_tree.h"
#include "child_process.h"
#include "platform/runtime/result.h"

namespace vireon::bench {

struct BenchGuideServerOptions {
    std::filesystem::path work;  // an empty directory of the run
    std::string serverBinary;
    std::string sampleContent;
    std::string serial = "H8B5000";
    int sizeMb = 500;
    int smallFiles = 5000;
    std::vector<int> cpus;  // empty: wherever the caller runs
};

class BenchGuideServer {
public:
    static Result<BenchGuideServer> Start(const BenchGuideServerOptions& options);

    const std::string& httpsApi() const { return httpsApi_; }  // https://127.0.0.1:PORT/api/
    const std::string& httpApi() const { return httpApi_; }    // http://127.0.0.1:PORT/api/
    const std::string& probe() const { return probe_; }        // http://127.0.0.1:PORT/
    const std::string& apiKey() const { return apiKey_; }
    std::filesystem::path certificate() const { return work_ / "cert.pem"; }
    // The large guide's package address, over HTTPS or HTTP.
    std::string PackageUrl(bool https) const;
    const BenchPackageTreeFigures& tree() const { return tree_; }
    double packageBytes() const { return packageBytes_; }
    double buildSeconds() const { return buildSeconds_; }
    // The last lines of the server's log, for messages.
    std::string LogTail() const;

private:
    BenchGuideServer(ChildProcess server) : server_(std::move(server)) {}
    ChildProcess server_;
    std::filesystem::path work_;
    std::string serial_, httpsApi_, httpApi_, probe_, apiKey_;
    BenchPackageTreeFigures tree_;
    double packageBytes_ = 0;
    double buildSeconds_ = 0;
};

// The settings file of the app for this server (server_url, api_key, probe_url, ca_file).
Status WriteAppSettings(const BenchGuideServer& server, const std::filesystem::path& file);

}  // namespace vireon::bench
