/*
 * Maps SDL's zero-on-success result to a Status, with SDL_GetError() as the failure message.
 */
#include "platform/backends/sdl/sdl_url_opener.h"

#include <SDL.h>

namespace vireon {

Status SdlUrlOpener::Open(const std::string& url) {
    if (SDL_OpenURL(url.c_str()) != 0)
        return Status::Error(SDL_GetError());
    return Status::Ok();
}

}  // namespace vireon
