// Loads pictures (PNG, JPEG and the other formats SDL2_image reads) into RGBA pixels.
//
// Load() decodes on a worker thread and completes its Pending on the UI thread, through the
// MainThreadQueue, so a task can co_await it (as a named local, like every Pending):
//     Pending<Result<PicturePtr>> loading = PictureLoader::Load(path);
//     Result<PicturePtr> picture = co_await loading;
//     if (!picture.ok()) Log::Warn(picture.error());
// LoadNow() decodes on the calling thread, for small built-in resources at start-up.
// Errors read "Cannot decode <path>: <reason>". Load() may be called from the UI thread only;
// LoadNow(), DecodeBytes() and WritePng() from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/picture.h"
#include "platform/runtime/result.h"
#include "platform/runtime/task.h"

namespace vireon {

class PictureLoader {
public:
    // A file path, or a "file://" address of one.
    static Pending<Result<PicturePtr>> Load(const std::string& pathOrUrl);
    static Result<PicturePtr> LoadNow(const std::string& pathOrUrl);
    // Decodes a picture held in memory (from an archive, say); `name` is for messages.
    static Result<PicturePtr> DecodeBytes(const std::vector<std::uint8_t>& bytes,
                                          const std::string& name);
    // Writes RGBA pixels as a PNG file.
    static Status WritePng(const Picture& picture, const std::string& path);

    // The file path of a "file://" address (percent escapes decoded), or the text itself when
    // it is a plain path; empty for an address of another kind.
    static std::string PathOf(const std::string& pathOrUrl);
};

}  // namespace vireon
