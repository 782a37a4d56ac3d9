// Opens web addresses in the system's browser through SDL (SDL_OpenURL). UI thread only.
#pragma once

#include "platform/device/url_opener.h"

namespace vireon {

class SdlUrlOpener final : public UrlOpener {
public:
    Status Open(const std::string& url) override;
};

}  // namespace vireon
