/*
 * Decodes image files and byte buffers into RGBA pictures through SDL_image, and writes such
 * pictures as PNG. Load queues a job for a small pool of threads; a worker runs LoadNow and posts
 * the result to MainThreadQueue, where the caller's Pending is completed. LoadNow and DecodeBytes
 * do the same work directly on the calling thread, and both end in ToPicture, which brings each
 * pixel format to one layout. The pool starts with the first Load and is stopped when the
 * process's static objects are destroyed.
 */
#include "platform/backends/common/picture_loader.h"

#include <SDL.h>
#include <SDL_image.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/runtime/main_thread_queue.h"

namespace vireon {

namespace {

constexpr int kWorkerCount = 2;

// Returns 0 to 15, or -1 for a character that is no hex digit, which PathOf uses to tell a real
// escape from a plain "%".
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// SDL_image finds its decoders on first use; doing that once up front keeps it off the
// workers, where two first uses could race.
void InitDecoders() {
    static std::once_flag once;
    // A caller that arrives while another is still inside waits for it, so decoding never starts
    // before the set-up has finished.
    std::call_once(once, [] { IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG | IMG_INIT_WEBP); });
}

// Turns a decoded surface of any format into a Picture; frees the surface.
Result<PicturePtr> ToPicture(SDL_Surface* decoded, const std::string& name) {
    if (!decoded)
        return Result<PicturePtr>::Error("Cannot decode " + name + ": " + IMG_GetError());
    // RGBA32 means the bytes R, G, B, A in memory order on any machine, so Picture needs no format
    // field. The conversion makes a new surface, and the source is freed at once whether it worked
    // or not.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(decoded);
    if (!rgba)
        return Result<PicturePtr>::Error("Cannot decode " + name + ": " + SDL_GetError());
    auto picture = std::make_shared<Picture>();
    picture->width = rgba->w;
    picture->height = rgba->h;
    picture->source = name;
    std::size_t row = static_cast<std::size_t>(rgba->w) * 4;
    picture->rgba.resize(row * rgba->h);
    SDL_LockSurface(rgba);
    // Copied row by row because a surface's pitch may be larger than its visible width. A picture
    // 3 pixels wide needs 12 bytes a row, and the rows in Picture follow each other without
    // padding.
    for (int y = 0; y < rgba->h; ++y) {
        std::memcpy(picture->rgba.data() + row * y,
                    static_cast<const std::uint8_t*>(rgba->pixels) + rgba->pitch * y, row);
    }
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return PicturePtr(std::move(picture));
}

// The decoding threads. Jobs still queued when the process ends are dropped: nobody is left
// to look at their pictures.
class DecodePool {
public:
    static DecodePool& Instance() {
        // The queue is made first, so it is destroyed after the pool has joined its threads.
        MainThreadQueue::Instance();
        static DecodePool pool;
        return pool;
    }

    void Submit(std::string pathOrUrl, Pending<Result<PicturePtr>> pending) {
        {
            // The lock covers only the push and is released before the notify, so the woken worker
            // does not run straight into a held mutex.
            std::lock_guard lock(mutex_);
            jobs_.push_back({std::move(pathOrUrl), std::move(pending)});
        }
        wake_.notify_one();
    }

private:
    struct Job {
        std::string pathOrUrl;
        Pending<Result<PicturePtr>> pending;
    };

    DecodePool() {
        InitDecoders();
        // Threads start in the constructor's body, when all members, including stopping_ declared
        // last, are already initialised.
        for (int i = 0; i < kWorkerCount; ++i)
            workers_.emplace_back([this] { Work(); });
    }
    ~DecodePool() {
        {
            std::lock_guard lock(mutex_);
            // Set under the mutex, so a worker between testing its condition and going to sleep
            // cannot miss the wake-up. A decode in progress is finished before its join returns.
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& worker : workers_)
            worker.join();
    }

    void Work() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
                // Tested before the queue is looked at, so stopping wins over jobs that still
                // wait.
                if (stopping_)
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Runs without the lock, so a slow picture holds up neither Submit nor the other
            // worker. Failures travel in the result like pictures do, and the Pending is completed
            // either way.
            Result<PicturePtr> result = PictureLoader::LoadNow(job.pathOrUrl);
            MainThreadQueue::Instance().Post(
                [pending = job.pending, result = std::move(result)] { pending.Complete(result); });
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::vector<std::thread> workers_;
    bool stopping_ = false;
};

}  // namespace

std::string PictureLoader::PathOf(const std::string& pathOrUrl) {
    constexpr std::string_view kScheme = "file://";
    if (pathOrUrl.rfind(kScheme, 0) != 0)
        return pathOrUrl.find("://") == std::string::npos ? pathOrUrl : std::string();
    std::string rest = pathOrUrl.substr(kScheme.size());
    // Only the host name is removed; its slash stays as the start of the absolute path.
    if (rest.rfind("localhost/", 0) == 0)
        rest.erase(0, std::strlen("localhost"));
    if (rest.empty() || rest[0] != '/')
        return {};  // a file on another host
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        int hi = -1, lo = -1;
        // For "%20" the digits are 2 and 0, so 2 * 16 + 0 = 32, a space. An incomplete or invalid
        // escape such as "%zz" is kept as it is written.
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

// Returns without waiting for the decode. One copy of the Pending goes to the pool and the other
// to the caller, which relies on copies sharing one result.
Pending<Result<PicturePtr>> PictureLoader::Load(const std::string& pathOrUrl) {
    Pending<Result<PicturePtr>> pending;
    DecodePool::Instance().Submit(pathOrUrl, pending);
    return pending;
}

Result<PicturePtr> PictureLoader::LoadNow(const std::string& pathOrUrl) {
    std::string path = PathOf(pathOrUrl);
    if (path.empty())
        return Result<PicturePtr>::Error("Cannot decode " + pathOrUrl + ": not a file path");
    // The pool has done this already, but LoadNow can also be called without it.
    InitDecoders();
    return ToPicture(IMG_Load(path.c_str()), path);
}

Result<PicturePtr> PictureLoader::DecodeBytes(const std::vector<std::uint8_t>& bytes,
                                              const std::string& name) {
    if (bytes.empty())
        return Result<PicturePtr>::Error("Cannot decode " + name + ": no data");
    // SDL takes the length as an int, so a larger size would be cut by the cast below.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
        return Result<PicturePtr>::Error("Cannot decode " + name + ": too large");
    InitDecoders();
    // SDL reads from the caller's memory without copying it. That is enough here because decoding
    // ends before this function returns.
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!rw)
        return Result<PicturePtr>::Error("Cannot decode " + name + ": " + SDL_GetError());
    // The 1 makes SDL_image close rw itself, on failure too, so it must not be closed again here.
    return ToPicture(IMG_Load_RW(rw, 1), name);
}

Status PictureLoader::WritePng(const Picture& picture, const std::string& path) {
    // The buffer must match the dimensions exactly, as SDL would otherwise read past its end: 2 by
    // 3 pixels need 24 bytes. The cast comes first so that the product is computed in size_t and
    // not in int.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() != static_cast<std::size_t>(picture.width) * picture.height * 4) {
        return Status::Error("Cannot write " + path + ": the picture has no valid pixels");
    }
    // The surface borrows the picture's pixels, and freeing it leaves them alone. The const_cast
    // is needed only for SDL's signature, since saving just reads them.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(picture.rgba.data()), picture.width, picture.height, 32,
        picture.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface)
        return Status::Error("Cannot write " + path + ": " + SDL_GetError());
    int failed = IMG_SavePNG(surface, path.c_str());
    SDL_FreeSurface(surface);
    if (failed)
        return Status::Error("Cannot write " + path + ": " + IMG_GetError());
    return Status::Ok();
}

}  // namespace vireon
