// A busy indicator: a row of dots whose brightness runs along them, so a waiting user sees
// that the app is alive. Drawn with plain images; works at any frame rate.
#pragma once

#include <string>
#include <vector>

#include "acquisition/package_download.h"
#include "platform/ui/component.h"

namespace vireon {

class Element;
class Image;

class Spinner : public Component {
public:
    std::vector<Image*> dots;
    double period = 1.0;
    void Update() override;

private:
    double time_ = 0;
};

// A row of three dots that run while the app waits, as the next child of `column`; hidden
// until shown.
Element& SpinnerRow(Element& column, const std::string& name);

// A download's progress as the next child of `column`: a bar and the megabytes received, so a
// user sees that a long download is alive. The panel is `name`, its bar `name` + "Bar" and its
// label `name` + "Text"; hidden until the download shows it.
DownloadProgressView DownloadProgressRow(Element& column, const std::string& name);

}  // namespace vireon
