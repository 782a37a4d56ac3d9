// The picture viewer as a part of a screen: a full-screen overlay, hidden until its
// PictureViewer opens it. A screen that shows photos adds it as its last child, above
// everything else it has, so that the viewer covers the screen and takes its touches:
//     PictureViewer& viewer = ui::PictureViewerOverlay(root);
//     ... a picture's button: viewer.Open(path, image.sprite);
// While it shows, the back key closes it and no other back step of the screen runs.
#pragma once

#include "platform/ui/element.h"

namespace vireon {

class PictureViewer;

namespace ui {

// Element "PictureViewer": a dark full-screen backdrop with the picture ("viewerPicture") and
// a close button ("CloseViewerClicked") in the top right corner.
PictureViewer& PictureViewerOverlay(Element& root);

}  // namespace ui
}  // namespace vireon
