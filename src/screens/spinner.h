// A busy indicator: a row of dots whose brightness runs along them, so a waiting user sees
// that the app is alive. Drawn with plain images; works at any frame rate.
#pragma once

#include <vector>

#include "platform/ui/component.h"

namespace vireon {

class Image;

class Spinner : public Component {
public:
    std::vector<Image*> dots;
    double period = 1.0;
    void Update() override;

private:
    double time_ = 0;
};

}  // namespace vireon
