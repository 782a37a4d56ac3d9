// The controller of one row element of a guide page. The page builder fills it once with one
// of the Setup forms (chosen by the row's component kind); its click handlers, wired to the
// buttons of the row's template, follow a link to another page, open a visual-navigation page
// or play a video: from the package in the overlay when the guide is offline, from the
// video-sharing service outside the app when it is online.
//
// Until Setup runs (a row with a picture is filled when its picture has loaded), the links are
// empty and every press does nothing. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/picture.h"
#include "platform/ui/component.h"
#include "platform/ui/geometry.h"
#include "platform/ui/theme.h"

namespace vireon {

class Button;
class Element;
class FaderManager;
class FullscreenVideoPlayerManagerScript;
class Image;
class LayoutElement;
class PageManager;
class Text;

class PageComponentSetup : public Component {
public:
    Image* image = nullptr;
    Image* image2 = nullptr;
    Text* _text = nullptr;
    Text* _text2 = nullptr;
    bool allCaps = false;
    Element* rectTrans = nullptr;  // the row's own element
    LayoutElement* layoutElement = nullptr;
    std::string _link;
    std::string _link2;
    std::string _sub;
    std::string _sub2;
    std::string _video;
    std::string _video2;
    FaderManager* fader = nullptr;
    FullscreenVideoPlayerManagerScript* _videoManager = nullptr;
    Element* _videoPlayer = nullptr;
    PageManager* _pageManager = nullptr;

    // Parts the template sets up besides the fields above: the elements that hold the two
    // pictures (sized by the pictures' proportions; a tap on them can show them larger) and
    // the second half of the row, shown once something fills it.
    Element* picture = nullptr;
    Element* picture2 = nullptr;
    Element* secondHalf = nullptr;
    // The row's buttons: they take presses only once a Setup form has given the row its links,
    // so a press before the row's picture has arrived is not silently lost.
    std::vector<Button*> buttons;

    void Start() override;

    // The Setup forms. A picture is "given" when not null, a second text when it has a value.
    void Setup(const std::string& text);
    void Setup(const std::string& text, const std::string& link);
    void Setup(PicturePtr picture, const std::string& text);
    void Setup(PicturePtr picture, const std::string& text, const std::string& width,
               const std::string& height);
    void Setup(PicturePtr picture, const std::string& text, const std::string& link);
    void Setup(PicturePtr picture1, PicturePtr picture2, const std::string& text1,
               const std::optional<std::string>& text2);
    void Setup(PicturePtr picture1, PicturePtr picture2, const std::string& text1,
               const std::optional<std::string>& text2, const std::string& link1,
               const std::optional<std::string>& link2);
    void Setup(PicturePtr picture1, PicturePtr picture2, const std::string& text1,
               const std::optional<std::string>& text2, const std::string& link1,
               const std::optional<std::string>& link2, const std::string& video,
               const std::optional<std::string>& video2,
               FullscreenVideoPlayerManagerScript* videoManager, Element* videoPlayer);
    void Setup(std::int32_t height);

    void LinkButtonClicked() { FollowLink(_link); }
    void LinkButtonClicked(std::int32_t linkNumber) {
        FollowLink(linkNumber == 0 ? _link : _link2);
    }
    void VisNavButtonClicked();
    // A tap on the picture of a row whose picture has no action of its own (image_text,
    // thumbnail) shows it full screen in the page's picture viewer; 1 is the second picture.
    void OpenPictureClicked() { OpenPictureClicked(0); }
    void OpenPictureClicked(std::int32_t pictureNumber);
    void VideoButtonClicked();
    void VideoButtonClicked(std::int32_t videoNumber);

    // The page lets a row's pictures go while the row is far from the view, and gives them
    // back (decoded again) when it comes near. Without its pictures the row looks as before
    // they first came, and keeps its height: the picture elements keep the pictures'
    // proportions.
    void DropPictures();
    void BringBackPictures(PicturePtr picture1, PicturePtr pictureTwo);

private:
    void FollowLink(const std::string& link);
    void PlayOffline(const std::string& video, const std::string& stem);
    void SaveScrollPosition();
    void ShowPicture(Image* target, Element* holder, const PicturePtr& p);
    // The images' colours before their first picture, for a row whose pictures are dropped.
    // The look of a picture's place before its picture came, shown again when it is let go.
    struct EmptyLook {
        ColorRole role;
        Color color;
    };
    static void ShowEmptyLook(Image& image, const std::optional<EmptyLook>& look);
    std::optional<EmptyLook> emptyLook_;
    std::optional<EmptyLook> emptyLook2_;
    void ShowText2(const std::string& text);
    void EnableButtons();
};

}  // namespace vireon
