// The controller of the scan screen ("ScanSerial"): the camera's picture with a frame to hold the
// type plate in, a line of guidance, and the serial as soon as one is read, large, with "Use this
// serial" and "Scan again". Nothing is fetched: the confirmed serial goes back to the screen
// the scan came from (scan_hand_over.h), which puts it into its serial field.
//
// Each frame the newest camera picture is shown and, when the reading worker is free, handed to
// it (a busy worker drops frames, see reading_worker.h); what the frames read is voted on and
// checked by a SerialScan. The guide server is asked about a printed serial through
// `askServer` (the screen sets it up with the login page's size request), and the device's own
// guides through `storedOnDevice`. A photo dropped on the window is read as the camera's next
// frames; one that cannot be decoded is named in the notification box. Without a camera and
// without a photo the screen says so and offers to go back.
//
// The camera runs only while the screen is open. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/runtime/task.h"
#include "platform/ui/component.h"
#include "scan/serial_scan.h"

namespace vireon {

class Element;
class FaderManager;
class RawImage;
class ReadingWorker;
class ScanSource;
class Text;
struct CameraFrame;
struct FrameReading;

class ScanSerialManager : public Component {
public:
    // Set up with the screen.
    Text* headerTitle = nullptr;
    Element* cameraArea = nullptr;
    RawImage* cameraView = nullptr;
    Element* scanFrame = nullptr;
    Element* guidancePanel = nullptr;
    Text* guidanceText = nullptr;
    Text* candidateText = nullptr;
    Element* resultPanel = nullptr;
    Text* serialCaption = nullptr;
    Text* serialText = nullptr;
    Text* sourceText = nullptr;
    Text* useSerialButtonText = nullptr;
    Text* scanAgainButtonText = nullptr;
    Element* noCameraPanel = nullptr;
    Text* noCameraText = nullptr;
    Text* backButtonText = nullptr;
    FaderManager* fader = nullptr;

    // Asks the guide server whether it knows the serial; the task hands the answer to `answer`.
    // Unset: there is no server to ask.
    std::function<Task<ServerVerdict>(std::string serial)> askServer;
    // Whether the device holds a guide or cabin data of the serial.
    std::function<bool(const std::string&)> storedOnDevice;
    // Threads that read frames; 0: two, or fewer when the process may use fewer CPUs.
    int readerThreads = 0;

    ScanSerialManager();
    ~ScanSerialManager() override;

    void Start() override;
    void Update() override;
    void OnDestroy() override;

    void UseSerialButtonClicked();
    void ScanAgainButtonClicked();
    // The header's back button and the back key; the labelled "Back" of the screen without
    // a camera does the same.
    void PreviousPageClicked();
    void BackButtonClicked() { PreviousPageClicked(); }

    const SerialScan& scan() const { return scan_; }
    const ReadingWorker* worker() const { return worker_.get(); }

private:
    void ShowFrame(const std::shared_ptr<const CameraFrame>& frame);
    // Sizes the picture to the camera area with its proportions kept: a camera's to cover it,
    // a photo's to lie whole inside it.
    void CoverArea();
    void OfferFrame(const std::shared_ptr<const CameraFrame>& frame);
    void OnReading(const FrameReading& reading);
    void AskServer();
    // Waits for the server's verdict on a serial, then shows what it makes of it.
    Task<> TakeServerAnswer(std::string serial);
    void ShowState();
    void Leave();

    std::string lang_;
    ScanSource* source_ = nullptr;
    std::unique_ptr<ReadingWorker> worker_;
    SerialScan scan_;
    std::shared_ptr<const CameraFrame> shown_;
    const CameraFrame* lastOffered_ = nullptr;
    double lastOfferTime_ = -1;
    int pictureFailuresSeen_ = 0;
    bool left_ = false;
};

}  // namespace vireon
