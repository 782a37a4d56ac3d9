/*
 * Drives the scan screen: each update takes the source's latest picture, shows it and offers its
 * brightness data to a reading worker, whose readings feed the vote in scan_. When the vote raises
 * a question, the guide server is asked in a task and its verdict goes back into the vote. Once a
 * serial is read, no more frames are offered until a restart. One method derives the panels and
 * texts from this state, and leaving sets a flag that stops further updates and readings.
 */
#include "scan/scan_serial_manager.h"

#include <algorithm>

#include "core/app_services.h"
#include "core/fader_manager.h"
#include "core/preference_keys.h"
#include "core/static_variables.h"
#include "platform/runtime/log.h"
#include "platform/runtime/parallel.h"
#include "platform/scan/reading_worker.h"
#include "platform/scan/scan_source.h"
#include "platform/storage/preferences.h"
#include "platform/text/text_helpers.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/geometry.h"
#include "platform/ui/graphics.h"
#include "scan/scan_texts.h"

namespace vireon {

namespace texts = scan_texts;

namespace {

// A photo gives the same frame over and over; it is read again this often, as a camera's
// frames of a plate held still would be.
constexpr double kStillRereadSeconds = 0.2;
// Headless, how long a frame waits at most for the reading of the frame before (wall time).
constexpr double kSettleSeconds = 5;

double Now() {
    auto* loop = FrameLoop::Current();
    return loop ? loop->clock().Now() : 0;
}

// Writes only on a difference, since ShowState() runs every frame and mostly finds the label
// unchanged.
void SetText(Text* label, const std::string& text) {
    if (label && label->text != text)
        label->text = text;
}

void SetActive(Element* e, bool active) {
    if (e && e->activeSelf() != active)
        e->SetActive(active);
}

}  // namespace

// Defaulted here, where ReadingWorker is a complete type, as destroying worker_ requires.
ScanSerialManager::ScanSerialManager() = default;
ScanSerialManager::~ScanSerialManager() = default;

void ScanSerialManager::Start() {
    // The guide flow's language; the cabin flow keeps its own.
    if (StaticVariables::scanReturnScreen == "CabinLogin" && AppServices::HasPrefs())
        lang_ = AppServices::Prefs().GetString(language_keys::kActiveLanguage, "en");
    else
        lang_ = StaticVariables::currentLanguage.value_or("fi");
    SetText(headerTitle, texts::Title(lang_));
    SetText(guidanceText, texts::Guidance(lang_));
    SetText(serialCaption, texts::SerialRead(lang_));
    SetText(useSerialButtonText, texts::UseSerial(lang_));
    SetText(scanAgainButtonText, texts::ScanAgain(lang_));
    SetText(backButtonText, texts::Back(lang_));
    SetText(candidateText, "");
    SetActive(resultPanel, false);
    SetActive(noCameraPanel, false);
    // The picture shows once the camera (or a photo) has given one.
    SetActive(cameraView ? &cameraView->element() : nullptr, false);

    if (auto* loop = FrameLoop::Current())
        StaticVariables::notificationBox = loop->Find("NotificationBox");
    source_ = ScanSource::Current();
    if (source_) {
        source_->StartCamera();
        // Starting from the current count keeps failures from before this screen opened from being
        // reported on it.
        pictureFailuresSeen_ = source_->pictureFailures();
    }
    // Without a set count at most two threads are used: 8 CPUs give 2, a single one gives 1.
    int threads = readerThreads > 0 ? readerThreads : std::min(2, static_cast<int>(ProcessCpus()));
    worker_ = std::make_unique<ReadingWorker>(SerialReaderOptions(threads));
    // On the virtual clock each reading comes in the frame after its offer, so that the vote
    // over the last second sees the same frames on any machine.
    if (auto* loop = FrameLoop::Current(); loop && loop->clock().deterministic())
        worker_->SetDeterministic(true);
    scan_.storedOnDevice = storedOnDevice;
    ShowState();
}

void ScanSerialManager::OnDestroy() {
    // Needed here as well as in Leave(), since the screen can be destroyed without having been
    // left through it.
    if (source_)
        source_->StopCamera();
    // The worker's thread finishes the frame it reads on its own; its result is dropped.
    worker_.reset();
}

void ScanSerialManager::Update() {
    auto* loop = FrameLoop::Current();
    if (!loop || left_)
        return;
    if (source_) {
        for (const std::string& path : loop->input().droppedFiles())
            source_->ShowPicture(path);
    }
    if (loop->input().BackPressed()) {
        PreviousPageClicked();
        return;
    }
    // Comes before this frame's offer, because OfferFrame() gives up while the worker is busy.
    if (worker_)
        worker_->Settle(kSettleSeconds);
    // Several failures since the last update lead to one message, as only a change in the count is
    // looked at.
    if (source_ && source_->pictureFailures() != pictureFailuresSeen_) {
        pictureFailuresSeen_ = source_->pictureFailures();
        StaticVariables::ShowToastMessage(texts::PictureUnreadable(lang_));
    }
    std::shared_ptr<const CameraFrame> frame = source_ ? source_->Latest() : nullptr;
    if (frame && frame != shown_)
        ShowFrame(frame);
    // After a serial is read, new frames are still shown but no longer read, so the result stays
    // put.
    if (frame && !scan_.read())
        OfferFrame(frame);
    CoverArea();
    ShowState();
}

void ScanSerialManager::CoverArea() {
    auto* loop = FrameLoop::Current();
    if (!loop || !cameraArea || !cameraView || !shown_ || !shown_->picture)
        return;
    float scale = loop->UnitScale();
    Rect area = cameraArea->WorldRect();
    const Picture& p = *shown_->picture;
    if (scale <= 0 || area.w <= 0 || area.h <= 0 || p.width <= 0 || p.height <= 0)
        return;
    // The area is measured in screen units while sizeDelta is in layout units.
    float w = area.w / scale, h = area.h / scale;
    // A camera's picture fills the area as a viewfinder does; a photo is shown whole.
    bool photo = source_ && source_->hasPicture();
    // For a 1920x1080 picture in a 400x400 area, the smaller factor (0.208) shows it whole at
    // 400x225; the larger (0.370) fills the area at about 711x400, with the sides reaching beyond
    // it.
    float k = photo ? std::min(w / p.width, h / p.height) : std::max(w / p.width, h / p.height);
    Vec2 size{p.width * k, p.height * k};
    auto& rect = cameraView->element().rect();
    if (rect.sizeDelta.x != size.x || rect.sizeDelta.y != size.y)
        rect.sizeDelta = size;
}

void ScanSerialManager::ShowFrame(const std::shared_ptr<const CameraFrame>& frame) {
    shown_ = frame;
    if (cameraView) {
        cameraView->SetTexture(frame->picture);
        SetActive(&cameraView->element(), true);
    }
}

void ScanSerialManager::OfferFrame(const std::shared_ptr<const CameraFrame>& frame) {
    // Frames that come while the worker is busy are skipped, not queued; the latest one is offered
    // once it is free.
    if (!worker_ || worker_->busy())
        return;
    double now = Now();
    bool fresh = frame.get() != lastOffered_;
    // A new frame goes at once, but one offered at 10.0 is not offered again before 10.2.
    if (!fresh && now - lastOfferTime_ < kStillRereadSeconds)
        return;
    if (worker_->Offer(frame->luma, [this](const FrameReading& reading) { OnReading(reading); })) {
        // Remembered only when the worker accepted the frame, so a refused one is tried again at
        // the next update.
        lastOffered_ = frame.get();
        lastOfferTime_ = now;
    }
}

void ScanSerialManager::OnReading(const FrameReading& reading) {
    // A reading may still arrive after leaving; it must not start another question to the server.
    if (left_)
        return;
    scan_.AddFrame(Now(), reading);
    AskServer();
    ShowState();
}

void ScanSerialManager::AskServer() {
    std::optional<std::string> question = scan_.PendingQuestion();
    if (!question)
        return;
    std::string serial = *question;
    if (!askServer) {
        // With nobody to ask, the question is still answered, as unreachable, and not left
        // pending.
        scan_.Answer(serial, ServerVerdict::Unreachable, Now());
        return;
    }
    Log::Info("Asking the guide server about the scanned serial " + serial);
    StartTask(TakeServerAnswer(serial));
}

// The serial is taken by value because the caller's string is gone by the time the coroutine
// resumes.
Task<> ScanSerialManager::TakeServerAnswer(std::string serial) {
    ServerVerdict verdict = co_await askServer(serial);
    // The verdict is filed under the serial it was asked for, since the vote's leader may have
    // changed during the wait.
    scan_.Answer(serial, verdict, Now());
    // The next leader may need asking too.
    AskServer();
    ShowState();
}

void ScanSerialManager::ShowState() {
    const auto& read = scan_.read();
    SetActive(resultPanel, read.has_value());
    if (read) {
        SetText(serialText, read->serial);
        SetText(sourceText, texts::ReadFrom(lang_, read->source));
    }
    bool hasFrame = shown_ != nullptr;
    bool cameraWorks = source_ && source_->camera() && source_->camera()->error().empty();
    // A camera without an error that has given no frame yet counts as starting, which keeps the
    // no-camera panel hidden meanwhile.
    bool waiting = source_ && (source_->loadingPicture() || (cameraWorks && !hasFrame));
    SetActive(noCameraPanel, !hasFrame && !waiting);
    if (!hasFrame && !waiting) {
        bool failed = source_ && source_->camera() && !source_->camera()->error().empty();
        SetText(noCameraText, failed ? texts::CameraFailed(lang_) : texts::NoCamera(lang_));
    }
    SetActive(guidancePanel, !read);
    // The starting text appears only while a working camera has given no frame; without such a
    // camera the general guidance stays.
    SetText(guidanceText,
            hasFrame || !cameraWorks ? texts::Guidance(lang_) : texts::StartingCamera(lang_));
    std::string line;
    // The line stays empty once a serial is read or while there is no candidate, which clears the
    // label below.
    if (!read && !scan_.candidate().empty()) {
        switch (scan_.note()) {
            case SerialScan::Note::Checking:
                line = texts::Checking(lang_, scan_.candidate());
                break;
            case SerialScan::Note::CannotCheck:
                line = texts::CannotCheck(lang_, scan_.candidate());
                break;
            case SerialScan::Note::NotKnown:
                line = texts::NotKnown(lang_, scan_.candidate());
                break;
            case SerialScan::Note::None:
                line = texts::Reading(lang_, scan_.candidate());
                break;
        }
    }
    SetText(candidateText, line);
}

void ScanSerialManager::UseSerialButtonClicked() {
    if (!scan_.read() || left_)
        return;
    // Replaces the field's old text that OpenSerialScan() stored, so it must happen before
    // Leave(); leaving by the back key keeps that old text.
    StaticVariables::scannedSerial = ToUpperText(TrimSpace(scan_.read()->serial));
    Log::Info("Scanned serial " + *StaticVariables::scannedSerial + " used");
    Leave();
}

void ScanSerialManager::ScanAgainButtonClicked() {
    scan_.Restart();
    // Makes a still photo count as new, so it is offered again without waiting out the reread
    // interval.
    lastOffered_ = nullptr;
    ShowState();
}

void ScanSerialManager::PreviousPageClicked() {
    // The serial field gets back the text it had (scan_hand_over.h).
    if (!left_)
        Leave();
}

void ScanSerialManager::Leave() {
    left_ = true;
    if (source_)
        source_->StopCamera();
    // The return screen is read but not cleared: TakeScannedSerial() compares it with the screen
    // that asks for the text.
    std::string target = StaticVariables::scanReturnScreen.value_or("LoginPage");
    if (fader)
        fader->LoadScene(target);
    else if (auto* loop = FrameLoop::Current())
        loop->LoadScreen(target);
}

}  // namespace vireon
