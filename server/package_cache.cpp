#include "server/package_cache.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <memory>
#include <system_error>
#include <vector>

namespace vireon {

namespace fs = std::filesystem;

namespace {

// Raises the format number when the way packages are built changes, so that old package files
// are never taken for new ones.
constexpr const char* kPackageFormat = "vireon-package-1";

class Digest {
public:
    Digest() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
    ~Digest() { EVP_MD_CTX_free(ctx_); }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void Add(const void* data, std::size_t size) { EVP_DigestUpdate(ctx_, data, size); }
    void Add(std::string_view text) {
        Add(text.data(), text.size());
        // A separator, so that ("ab", "c") and ("a", "bc") differ.
        Add("\0", 1);
    }
    std::string Hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx_, digest, &length);
        static const char* kHex = "0123456789abcdef";
        std::string out;
        for (unsigned int i = 0; i < length; ++i) {
            out += kHex[digest[i] >> 4];
            out += kHex[digest[i] & 0xF];
        }
        return out;
    }

private:
    EVP_MD_CTX* ctx_;
};

}  // namespace

PackageCache::PackageCache(fs::path directory, std::chrono::milliseconds rescanInterval,
                           std::size_t maxPackages)
    : directory_(std::move(directory)),
      rescanInterval_(rescanInterval),
      maxPackages_(maxPackages == 0 ? 1 : maxPackages) {}

Status PackageCache::Prepare() {
    std::error_code ec;
    fs::create_directories(directory_, ec);
    if (ec) {
        return Status::Error("cannot create the package cache " + directory_.string() + ": " +
                             ec.message());
    }
    for (fs::directory_iterator it(directory_, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.rfind("pkg-", 0) == 0) {
            std::error_code removeError;
            fs::remove(it->path(), removeError);
        }
    }
    if (ec) {
        return Status::Error("cannot list the package cache " + directory_.string() + ": " +
                             ec.message());
    }
    return Status::Ok();
}

Result<std::string> PackageCache::FileSha256(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return Result<std::string>::Error("cannot open " + file.string());
    }
    Digest digest;
    std::vector<char> buffer(1 << 20);
    while (true) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            ::close(fd);
            return Result<std::string>::Error("cannot read " + file.string());
        }
        if (got == 0) {
            break;
        }
        digest.Add(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    return digest.Hex();
}

Result<std::shared_ptr<const TreeScan>> PackageCache::Scan(const fs::path& tree) {
    auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex_);
        auto it = scans_.find(tree);
        if (it != scans_.end()) {
            // While one request rescans a tree, the others answer from the scan before it
            // instead of all scanning the same tree at once.
            if (now - it->second->scannedAt < rescanInterval_ || scanning_.count(tree)) {
                return it->second;
            }
        }
        scanning_.insert(tree);
    }
    // Scanning happens outside the lock: it reads the disk, and other trees need not wait.
    Result<TreeListing> listing = ZipWriter::ListTree(tree);
    if (!listing) {
        std::lock_guard lock(mutex_);
        scanning_.erase(tree);
        return listing.status();
    }
    auto scan = std::make_shared<TreeScan>();
    scan->listing = std::move(listing).value();
    scan->scannedAt = now;
    Digest digest;
    digest.Add(kPackageFormat);
    for (const std::string& directory : scan->listing.directories) {
        digest.Add("d");
        digest.Add(directory);
    }
    for (const TreeFile& file : scan->listing.files) {
        digest.Add("f");
        digest.Add(file.name);
        digest.Add(std::to_string(file.size));
        digest.Add(std::to_string(file.modifiedNs));
    }
    scan->fingerprint = digest.Hex();
    std::lock_guard lock(mutex_);
    scanning_.erase(tree);
    scans_[tree] = scan;
    return std::shared_ptr<const TreeScan>(scan);
}

void PackageCache::ForgetScan(const fs::path& tree) {
    std::lock_guard lock(mutex_);
    scans_.erase(tree);
}

Result<PackageFile> PackageCache::Get(const fs::path& tree, const std::string& top) {
    Result<std::shared_ptr<const TreeScan>> scan = Scan(tree);
    if (!scan) {
        return scan.status();
    }
    std::string key = tree.string();
    key += '\0';
    key += top;
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(mutex_);
        std::shared_ptr<Entry>& slot = entries_[key];
        if (!slot) {
            slot = std::make_shared<Entry>();
        }
        slot->lastUse = ++useCounter_;
        entry = slot;
    }

    std::unique_lock build(entry->buildMutex);
    const std::string& fingerprint = (*scan)->fingerprint;
    std::error_code ec;
    if (entry->built && entry->fingerprint == fingerprint && fs::exists(entry->file.path, ec)) {
        return entry->file;
    }

    Digest nameDigest;
    nameDigest.Add(key);
    nameDigest.Add(fingerprint);
    fs::path path = directory_ / ("pkg-" + nameDigest.Hex().substr(0, 40) + ".zip");
    auto started = std::chrono::steady_clock::now();
    Status written = ZipWriter::Write((*scan)->listing, top, path);
    if (!written) {
        // The tree may have changed between the scan and the build; look again next time.
        ForgetScan(tree);
        return Result<PackageFile>::Error("cannot build the package of " + tree.string() + ": " +
                                          written.error());
    }
    Result<std::string> sha = FileSha256(path);
    std::uintmax_t size = fs::file_size(path, ec);
    if (!sha || ec) {
        fs::remove(path, ec);
        return Result<PackageFile>::Error("cannot read the package just built: " + path.string());
    }
    if (entry->built && entry->file.path != path) {
        // A client still downloading the old file keeps reading it through its open handle.
        fs::remove(entry->file.path, ec);
    }
    entry->file = PackageFile{path, size, *sha};
    entry->fingerprint = fingerprint;
    entry->built = true;
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    spdlog::info("built package {} (top \"{}\"): {} files, {} bytes, {} ms", tree.string(), top,
                 (*scan)->listing.files.size(), size, took.count());
    for (const std::string& skipped : (*scan)->listing.skipped) {
        spdlog::warn("left out of {}: {}", tree.string(), skipped);
    }
    PackageFile result = entry->file;
    build.unlock();
    EvictBeyondLimit();
    return result;
}

void PackageCache::EvictBeyondLimit() {
    std::lock_guard lock(mutex_);
    while (entries_.size() > maxPackages_) {
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (oldest == entries_.end() || it->second->lastUse < oldest->second->lastUse) {
                oldest = it;
            }
        }
        std::shared_ptr<Entry> entry = oldest->second;
        // A package being built right now is left alone; it will be the newest anyway.
        std::unique_lock build(entry->buildMutex, std::try_to_lock);
        if (!build.owns_lock()) {
            return;
        }
        if (entry->built) {
            std::error_code ec;
            fs::remove(entry->file.path, ec);
        }
        entries_.erase(oldest);
    }
}

}  // namespace vireon
