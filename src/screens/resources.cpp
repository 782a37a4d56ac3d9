/*
 * Reads pictures from the resource folder and keeps each result in a map keyed by its relative
 * path.
 */
#include "screens/resources.h"

#include <map>

#include "core/app_services.h"
#include "platform/media/picture_loader.h"
#include "platform/runtime/log.h"

namespace vireon {

PicturePtr LoadBuiltInPicture(const std::string& relativePath) {
    static std::map<std::string, PicturePtr> cache;
    auto it = cache.find(relativePath);
    if (it != cache.end())
        return it->second;
    auto loaded = PictureLoader::LoadNow(AppServices::ResourceDirectory() + "/" + relativePath);
    PicturePtr picture;
    if (loaded) {
        picture = *loaded;
    } else {
        Log::Error(loaded.error());
    }
    // A failed load is stored as null too, so later calls return null without reading or logging
    // again.
    cache[relativePath] = picture;
    return picture;
}

}  // namespace vireon
