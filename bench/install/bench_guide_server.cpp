/*
 * Sets up a guide server on loopback and hands back an object that holds its addresses, key and
 * figures. Start runs in a fixed order: content and certificate are written into the work
 * directory, the server binary is launched on them, its output file is polled for the ports it
 * got, and curl then fetches the package once. The child talks back only through files in that
 * directory, so the accessors and LogTail depend on it staying in place. WriteAppSettings turns a
 * started server into a settings file.
 */
#include "bench_guide_server.h"

#include <cctype>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "bench_cpus.h"
#include "platform/runtime/parallel.h"

namespace vireon::bench {

namespace fsys = std::filesystem;

namespace {

// A file that is missing or cannot be opened gives an empty string. The polling in Start relies on
// this, as it treats "nothing there yet" and "no address yet" alike.
std::string ReadFile(const fsys::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Trimmed(std::string text) {
    // The cast matters: isspace is undefined for negative values, which a plain char can hold for
    // bytes above 127.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.erase(text.begin());
    return text;
}

Result<BenchPackageTreeFigures> MakeContent(const BenchGuideServerOptions& options,
                                            const fsys::path& content) {
    std::error_code ec;
    fsys::copy(options.sampleContent, content, fsys::copy_options::recursive, ec);
    if (ec)
        return Result<BenchPackageTreeFigures>::Error("cannot copy the sample content: " +
                                                      ec.message());
    const fsys::path guide = content / "guides" / "bench-large";
    fsys::create_directories(guide, ec);
    std::ofstream(guide / "guide.json")
        << "{\"title\": \"Tervak H8 benchmark harvester\", \"serials\": [\"" << options.serial
        << "\"], \"changed\": \"2026-11-30 08:00:00\"}\n";
    BenchPackageTreeOptions tree;
    // Widened before the shift, since an int would overflow from 2048 MB on. 500 becomes
    // 524,288,000 bytes.
    tree.totalBytes = static_cast<std::uintmax_t>(options.sizeMb) << 20;
    tree.smallFiles = options.smallFiles;
    tree.baseTree = fsys::path(options.sampleContent) / "guides" / "harvester-h8" / "tree";
    return BenchPackageTree::Make(guide / "tree", tree);
}

// The certificate is self-signed, so cert.pem also serves clients as the CA file. Clients connect
// by address, which is why the IP must stand in subjectAltName. With -nodes the key has no
// passphrase.
Status MakeCertificate(const fsys::path& dir) {
    auto outcome = ChildProcess::Run(
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
         "-keyout", (dir / "key.pem").string(), "-out", (dir / "cert.pem").string()});
    if (!outcome || !outcome->Succeeded())
        return Status::Error("cannot make a certificate with openssl");
    return Status::Ok();
}

}  // namespace

Result<BenchGuideServer> BenchGuideServer::Start(const BenchGuideServerOptions& options) {
    using Out = Result<BenchGuideServer>;
    const fsys::path content = options.work / "content";
    auto tree = MakeContent(options, content);
    if (!tree)
        return Out(tree.status());
    if (Status made = MakeCertificate(options.work); !made)
        return Out(made);

    ChildOptions childOptions;
    childOptions.stdoutPath = (options.work / "server.out").string();
    childOptions.stderrPath = (options.work / "server.log").string();
    // The child inherits the CPUs of the thread that starts it.
    const std::vector<int> own = ProcessCpuList();
    if (!options.cpus.empty())
        PinTo(options.cpus);
    // Port 0 lets the system choose free ports, so they are known only from what the server
    // prints.
    auto child = ChildProcess::Start(
        {options.serverBinary, "--content", content.string(), "--listen", "127.0.0.1:0",
         "--listen-https", "127.0.0.1:0", "--cert", (options.work / "cert.pem").string(), "--key",
         (options.work / "key.pem").string(), "--quiet"},
        childOptions);
    // Restored before the result is checked, so a failed start does not leave the caller on the
    // server's CPUs.
    PinTo(own);
    if (!child)
        return Out(child.status());
    BenchGuideServer server(std::move(*child));
    server.work_ = options.work;
    server.serial_ = options.serial;
    server.tree_ = *tree;
    server.apiKey_ = Trimmed(ReadFile(content / "api-key"));

    static const std::regex kHttps(R"(https://127\.0\.0\.1:[0-9]+/api/)");
    static const std::regex kHttp(R"(http://127\.0\.0\.1:[0-9]+/)");
    // Publishing the content into its repository at start hashes every file: minutes for a
    // large tree on a slow disk.
    for (int i = 0; i < 12000 && server.httpsApi_.empty(); ++i) {
        std::string text = ReadFile(options.work / "server.out");
        std::smatch https, http;
        if (std::regex_search(text, https, kHttps) && std::regex_search(text, http, kHttp)) {
            server.httpsApi_ = https.str();
            server.probe_ = http.str();
            server.httpApi_ = server.probe_ + "api/";
            break;
        }
        // Ends the wait at once when the child has died, instead of sleeping through all 12000
        // turns of 25 ms, five minutes.
        if (!server.server_.Running())
            return Out::Error("the guide server ended at start:\n" + server.LogTail());
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (server.httpsApi_.empty())
        return Out::Error("the guide server did not report its addresses:\n" + server.LogTail());

    // The first request of the package builds and hashes it.
    const double start = MonotonicSeconds();
    const fsys::path file = options.work / "warm.zip";
    auto warm = ChildProcess::Run({"curl", "-sf", "--cacert", server.certificate().string(), "-o",
                                   file.string(), server.PackageUrl(true)});
    if (!warm || !warm->Succeeded())
        return Out::Error("the server did not send the package; its log:\n" + server.LogTail());
    // Includes curl's start and the transfer over loopback, not the build alone.
    server.buildSeconds_ = MonotonicSeconds() - start;
    std::error_code ec;
    server.packageBytes_ = static_cast<double>(fsys::file_size(file, ec));
    fsys::remove(file, ec);
    return server;
}

std::string BenchGuideServer::PackageUrl(bool https) const {
    return (https ? httpsApi_ : httpApi_) + "release/" + serial_ + "/" + apiKey_;
}

std::string BenchGuideServer::LogTail() const {
    std::string text = ReadFile(work_ / "server.log");
    // Cut by bytes, so the first line may be partial.
    return text.size() > 3000 ? text.substr(text.size() - 3000) : text;
}

Status WriteAppSettings(const BenchGuideServer& server, const fsys::path& file) {
    std::ofstream out(file);
    out << "server_url = \"" << server.httpsApi() << "\"\napi_key = \"" << server.apiKey()
        << "\"\nprobe_url = \"" << server.probe() << "\"\nca_file = \""
        << server.certificate().string() << "\"\n";
    return out ? Status::Ok() : Status::Error("cannot write " + file.string());
}

}  // namespace vireon::bench
