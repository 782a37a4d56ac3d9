// The controller of "MyGuides": every guide stored on the device in a row `StoredGuide#i` with
// its machine name, serial (a harbour folder by its machine type), area, size on disk, download
// date in local time and, when the device is connected, whether the guide server has a newer
// one; each row opens, updates or deletes its guide, and an offline guide's row keeps it on the
// device beside the one an installation replaces (kept_guides.h). The total size of the kept
// guides, when there are any, is shown above the rows, the device's free space at the bottom. Sizes
// on disk read in MB and GB, rounded to two decimals in their shortest form.
//
// The listing and the measuring run on the background worker; the rows are made when they are
// done. A delete asks first, runs on the worker, and is refused for a guide that is being opened
// or installed. UI thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "acquisition/stored_guides.h"
#include "platform/runtime/task.h"
#include "platform/ui/component.h"
#include "platform/ui/geometry.h"
#include "platform/ui/theme.h"

namespace vireon {

class Button;
class Element;
class FaderManager;
class Template;
class Text;
class Toggle;

// The parts of one row, held by the row's root.
class StoredGuideRow : public Component {
public:
    Text* machineName = nullptr;
    Text* guideDetails = nullptr;
    Text* downloadDate = nullptr;
    // What the server has; while it is asked, `serverChecking` stands in its place. A newer
    // version reads in its own colour, with an icon, apart from an up-to-date guide.
    Text* serverState = nullptr;
    Text* serverChecking = nullptr;
    Tone upToDateColor;
    Tone newerColor;
    Tone uncheckedColor;
    Button* openButton = nullptr;
    Button* updateButton = nullptr;
    Button* deleteButton = nullptr;
    // "Keep on this device", for the offline machine guides only.
    Toggle* keepToggle = nullptr;
    Text* keepToggleText = nullptr;
};

class MyGuidesManager : public Component {
public:
    // The column the rows go into, the line under it, and the busy indicator while listing.
    Element* storedGuides = nullptr;
    Text* noGuidesText = nullptr;
    Text* freeSpaceText = nullptr;
    // The total size of the kept guides, above the rows; hidden while none is kept.
    Text* keptSizeText = nullptr;
    Element* loadingIcon = nullptr;
    Text* headerTitle = nullptr;
    Element* screenRoot = nullptr;
    FaderManager* fader = nullptr;
    // The row, made once per stored guide; its root carries a StoredGuideRow.
    const Template* rowTemplate = nullptr;
    std::string storagePath;

    void Awake() override;
    void Update() override;

    void OpenStoredGuide(std::size_t index);
    void UpdateStoredGuide(std::size_t index);
    void DeleteStoredGuide(std::size_t index);
    // Keeps the guide on the device or lets the next installation replace it again.
    void KeepStoredGuide(std::size_t index, bool keep);
    void PreviousPageClicked();

    // The guide cannot be deleted now: it is being opened or installed, or a delete runs.
    bool InUse(const StoredGuide& guide) const;

    const std::vector<StoredGuide>& guides() const { return guides_; }
    // The listing has been shown (and, when connected, every server answer has come).
    bool listed() const { return listed_; }
    bool serverChecked() const { return serverChecked_; }

private:
    Task<> Refresh();
    Task<> ListGuides();
    Task<> CheckServer();
    Task<> AskAndDelete(StoredGuide guide);
    Task<> MarkKept(std::size_t index, bool keep);
    void ShowRows();
    void ShowKeptSize();
    std::string Language() const;

public:
    // "850.31 MB" below a gigabyte, "12.4 GB" from there on.
    static std::string BytesLabel(std::uintmax_t bytes);
    // A stored "yyyy-MM-dd HH:mm:ss" UTC time in the device's time zone, "yyyy-MM-dd HH:mm";
    // "" when the text is no such time.
    static std::string LocalDateText(const std::string& utc);

private:
    std::vector<StoredGuide> guides_;
    std::vector<StoredGuideRow*> rows_;
    // The directory of the guide this screen is opening (the screen is about to change).
    std::string opening_;
    bool deleting_ = false;
    // Counts the listings; a task of an older one stops.
    int generation_ = 0;
    bool listed_ = false;
    bool serverChecked_ = false;
};

}  // namespace vireon
