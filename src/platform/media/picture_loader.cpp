#include "platform/media/picture_loader.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "platform/media/picture_decoder.h"
#include "platform/runtime/main_thread_queue.h"
#include "platform/runtime/parallel.h"

namespace vireon {

namespace {

constexpr int kMaxDecodeThreads = 4;

std::atomic<std::uint64_t> decodes{0};

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One decode under way and the loads that wait for it. The cache adds loads and takes them
// back on the UI thread; the decoding thread asks whether any of them is still wanted (a
// load's Pending that only this list still holds is wanted by nobody). Its own lock, since the
// two threads use it at once.
class DecodeRequest {
public:
    // False once the decode has been given up: the load needs a decode of its own.
    bool Add(Pending<Result<PicturePtr>> pending) {
        std::lock_guard lock(mutex_);
        if (givenUp_)
            return false;
        waiting_.push_back(std::move(pending));
        return true;
    }
    std::vector<Pending<Result<PicturePtr>>> TakeWaiting() {
        std::lock_guard lock(mutex_);
        return std::move(waiting_);
    }
    // Decoding thread: when no load is still wanted, the decode is given up for good (a load
    // added later gets a decode of its own) and the answer is true.
    bool GiveUpIfUnwanted() {
        std::lock_guard lock(mutex_);
        if (!givenUp_) {
            givenUp_ = std::all_of(waiting_.begin(), waiting_.end(),
                                   [](const auto& pending) { return pending.Abandoned(); });
        }
        return givenUp_;
    }
    bool givenUp() {
        std::lock_guard lock(mutex_);
        return givenUp_;
    }

private:
    std::mutex mutex_;
    std::vector<Pending<Result<PicturePtr>>> waiting_;
    bool givenUp_ = false;
};

// The decoding threads, and the memory their decodes may hold together. A decode is admitted
// once its header is read and its memory known (PictureHeader::DecodeBytes); it waits while the
// decodes running hold too much for it to fit beside them, so a page of many large pictures
// decodes them a few at a time rather than all at once. One alone is always admitted (the
// decoder refuses any that needs more than kMaxDecodeBytes).
//
// Jobs still queued when the process ends are dropped: nobody is left to look at their
// pictures.
class DecodePool {
public:
    static DecodePool& Instance() {
        // The queue is made first, so it is destroyed after the pool has joined its threads.
        MainThreadQueue::Instance();
        static DecodePool pool;
        return pool;
    }

    int threads() const { return static_cast<int>(workers_.size()); }

    // `done` runs on a decoding thread with the result.
    void Submit(std::string path, PictureSize box, std::shared_ptr<DecodeRequest> request,
                std::function<void(Result<PicturePtr>)> done) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back({std::move(path), box, std::move(request), std::move(done)});
        }
        wake_.notify_one();
    }

    std::size_t SetBudget(std::size_t bytes) {
        std::lock_guard lock(mutex_);
        std::size_t before = budget_;
        budget_ = bytes;
        admitted_.notify_all();
        return before;
    }
    std::size_t TakePeak() {
        std::lock_guard lock(mutex_);
        return std::exchange(peak_, inUse_);
    }
    std::uint64_t cancelled() const { return cancelled_.load(); }

private:
    struct Job {
        std::string path;
        PictureSize box;
        std::shared_ptr<DecodeRequest> request;
        std::function<void(Result<PicturePtr>)> done;
    };

    DecodePool() {
        int count = std::min(static_cast<int>(ProcessCpus()), kMaxDecodeThreads);
        for (int i = 0; i < count; ++i)
            workers_.emplace_back([this] { Work(); });
    }
    ~DecodePool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        admitted_.notify_all();
        for (auto& worker : workers_)
            worker.join();
    }

    // Waits until `bytes` fit beside the decodes running (or none runs); false when the
    // decode was given up or the pool stops meanwhile. Nothing tells the pool that a load was
    // given up, so the wait looks again now and then.
    bool Admit(std::size_t bytes, DecodeRequest& request) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stopping_)
                return false;
            if (inUse_ == 0 || inUse_ + bytes <= budget_)
                break;
            lock.unlock();
            bool unwanted = request.GiveUpIfUnwanted();
            lock.lock();
            if (unwanted)
                return false;
            admitted_.wait_for(lock, std::chrono::milliseconds(20));
        }
        inUse_ += bytes;
        peak_ = std::max(peak_, inUse_);
        return true;
    }
    void Release(std::size_t bytes) {
        {
            std::lock_guard lock(mutex_);
            inUse_ -= bytes;
        }
        admitted_.notify_all();
    }

    void Work() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
                if (stopping_)
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            std::size_t held = 0;
            DecodeControl control;
            control.cancelled = [&request = *job.request] { return request.GiveUpIfUnwanted(); };
            control.admit = [&](std::size_t bytes) {
                if (!Admit(bytes, *job.request))
                    return false;
                held = bytes;
                return true;
            };
            Result<PicturePtr> result = DecodePictureFile(job.path, job.box, control);
            if (held > 0)
                Release(held);
            if (!result.ok() && job.request->givenUp())
                ++cancelled_;
            job.done(std::move(result));
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable admitted_;
    std::deque<Job> jobs_;
    std::vector<std::thread> workers_;
    bool stopping_ = false;
    std::size_t budget_ = kMaxDecodeBytes;
    std::size_t inUse_ = 0;
    std::size_t peak_ = 0;
    std::atomic<std::uint64_t> cancelled_{0};
};

// The pictures that are held somewhere, and the decodes under way, by path and size.
// UI thread only.
class PictureCache {
public:
    static PictureCache& Instance() {
        static PictureCache cache;
        return cache;
    }

    Pending<Result<PicturePtr>> Load(const std::string& path, PictureSize box) {
        Pending<Result<PicturePtr>> pending;
        Key key{path, box.width, box.height};
        Entry& entry = entries_[key];
        if (PicturePtr kept = entry.picture.lock()) {
            pending.Complete(kept);
            return pending;
        }
        if (entry.request && entry.request->Add(pending))
            return pending;  // a decode of it is under way
        // None under way, or the one under way was given up when nobody wanted it.
        auto request = std::make_shared<DecodeRequest>();
        request->Add(pending);
        entry.request = request;
        ++decodes;
        MainThreadQueue::Instance().ExpectResult();
        DecodePool::Instance().Submit(
            path, box, request, [key, request](Result<PicturePtr> result) {
                if (result.ok()) {
                    // The renderer frees the pixels when it has them in a texture; nothing
                    // else reads them. The pool made this picture and nobody else holds it yet.
                    std::const_pointer_cast<Picture>(*result)->freePixelsOnUpload = true;
                }
                MainThreadQueue::Instance().PostExpectedResult(
                    [key, request, result = std::move(result)] {
                        PictureCache::Instance().Finish(key, *request, result);
                    });
            });
        return pending;
    }

private:
    using Key = std::tuple<std::string, int, int>;
    struct Entry {
        std::weak_ptr<const Picture> picture;
        std::shared_ptr<DecodeRequest> request;
    };

    void Finish(const Key& key, DecodeRequest& request, const Result<PicturePtr>& result) {
        std::vector<Pending<Result<PicturePtr>>> waiting = request.TakeWaiting();
        auto it = entries_.find(key);
        // A decode that was given up may end after another took its place.
        if (it != entries_.end() && it->second.request.get() == &request) {
            it->second.request.reset();
            if (result.ok())
                it->second.picture = *result;
        }
        // Entries whose pictures nobody holds any more go, so the map stays as small as what
        // is on screen.
        for (auto e = entries_.begin(); e != entries_.end();) {
            if (!e->second.request && e->second.picture.expired())
                e = entries_.erase(e);
            else
                ++e;
        }
        for (const auto& pending : waiting)
            pending.Complete(result);
    }

    std::map<Key, Entry> entries_;
};

}  // namespace

std::string PictureLoader::PathOf(const std::string& pathOrUrl) {
    constexpr std::string_view kScheme = "file://";
    if (pathOrUrl.rfind(kScheme, 0) != 0)
        return pathOrUrl.find("://") == std::string::npos ? pathOrUrl : std::string();
    std::string rest = pathOrUrl.substr(kScheme.size());
    if (rest.rfind("localhost/", 0) == 0)
        rest.erase(0, std::strlen("localhost"));
    if (rest.empty() || rest[0] != '/')
        return {};  // a file on another host
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        int hi = -1, lo = -1;
        if (rest[i] == '%' && i + 2 < rest.size()) {
            hi = HexValue(rest[i + 1]);
            lo = HexValue(rest[i + 2]);
        }
        if (hi >= 0 && lo >= 0) {
            path.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            path.push_back(rest[i]);
        }
    }
    // A decoded NUL would cut the path short when it reaches C code.
    if (path.find('\0') != std::string::npos)
        return {};
    return path;
}

Pending<Result<PicturePtr>> PictureLoader::Load(const std::string& pathOrUrl, PictureSize shownAt) {
    std::string path = PathOf(pathOrUrl);
    if (path.empty()) {
        Pending<Result<PicturePtr>> failed;
        // Completed on the UI thread in the next hand-over step, like every other load.
        MainThreadQueue::Instance().PostResult([failed, pathOrUrl] {
            failed.Complete(
                Result<PicturePtr>::Error("Cannot decode " + pathOrUrl + ": not a file path"));
        });
        return failed;
    }
    return PictureCache::Instance().Load(path, shownAt);
}

Result<PicturePtr> PictureLoader::LoadNow(const std::string& pathOrUrl, PictureSize shownAt) {
    std::string path = PathOf(pathOrUrl);
    if (path.empty())
        return Result<PicturePtr>::Error("Cannot decode " + pathOrUrl + ": not a file path");
    return DecodePictureFile(path, shownAt);
}

Result<PicturePtr> PictureLoader::DecodeBytes(const std::vector<std::uint8_t>& bytes,
                                              const std::string& name, PictureSize shownAt) {
    return DecodePictureBytes(bytes.data(), bytes.size(), name, shownAt);
}

Status PictureLoader::WritePng(const Picture& picture, const std::string& path) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() != static_cast<std::size_t>(picture.width) * picture.height * 4) {
        return Status::Error("Cannot write " + path + ": the picture has no valid pixels");
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, picture.rgba.data(), 0, nullptr)) {
        std::string reason = image.message;
        png_image_free(&image);
        return Status::Error("Cannot write " + path + ": " + reason);
    }
    return Status::Ok();
}

int PictureLoader::DecodeThreadCount() {
    return DecodePool::Instance().threads();
}

std::uint64_t PictureLoader::DecodeCount() {
    return decodes.load();
}

std::uint64_t PictureLoader::CancelledCount() {
    return DecodePool::Instance().cancelled();
}

std::size_t PictureLoader::SetMemoryBudget(std::size_t bytes) {
    return DecodePool::Instance().SetBudget(bytes);
}

std::size_t PictureLoader::TakePeakDecodeBytes() {
    return DecodePool::Instance().TakePeak();
}

}  // namespace vireon
