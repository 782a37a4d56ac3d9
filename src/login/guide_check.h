// The login page's guide check: when the user asks for the guide of the typed serial, the page
// decides between opening a guide already on the device and offering a choice. It probes the
// connection, asks the guide server whether the typed serial and the stored offline guide share
// one guide, and compares the server's size of that guide with the stored copy's; when they
// differ, or there is no stored copy, the selection box offers the server's copies with their
// sizes (ShowGuideDownload). When the server offers the guide's manifest, the sizes shown are
// what a download would fetch (only the changed files, or the package when that is less), the
// update note says how much of the guide changed, and a guide without pages in the active
// language says which languages it has. Whether the stored guide is current is decided by the
// sizes of the whole guide, as always.
//
// Part of LoginPageManager, which owns it, runs its tasks and holds the elements it updates. UI
// thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/result.h"
#include "platform/runtime/task.h"

namespace vireon {

class LoginPageManager;
struct ManifestOffer;
struct UpdatePlan;

class GuideCheck {
public:
    explicit GuideCheck(LoginPageManager& page);

    // One press of the guide button for `serial`, a usable serial in upper case.
    Task<> GuideButtonFlow(std::string serial);

    // Whether the guide server can be reached (ProbeGuideServer).
    Task<bool> CheckInternetConnection();
    // The server's answer whether the two serials share one guide; false on any failure.
    Task<bool> _CompareSerialScope(std::string serial, std::string other);
    // The server's size of the guide of serial in mode, as RequestGuideSize gives it.
    Task<std::string> _GetGuideSize(std::string serial, std::string mode);
    Task<> ShowGuideDownload(std::string serial);
    // The online copy was chosen while one is stored: the terms are shown again when the
    // server's copy differs in size from the stored one.
    Task<> OnlineSizeCheck(std::string serial, double localSize);
    Result<double> CheckLocalSize(const std::string& serial, const std::string& mode) const;
    bool CheckIfVersionDownloaded(const std::string& serial, const std::string& otherSerial,
                                  const std::string& mode) const;
    // The guide stored under mode that an installation there replaces: the last by name of
    // those not kept, else the last kept one; "" when none is stored.
    std::string GetCurrentSerial(const std::string& mode) const;
    // The stored offline copies a press for serial is compared with, in turn: the typed
    // serial's own copy when there is one; else the copy an installation replaces, then the
    // kept ones by name. Never empty: "" stands for no stored copy.
    std::vector<std::string> StoredCopiesToCompare(const std::string& serial) const;
    // The stored offline copy the last check found in the typed serial's scope (the current
    // toggle opens it), or "".
    const std::string& storedCopySerial() const { return storedCopySerial_; }

    // A press of the guide button is still being checked (the checking icon shows).
    bool Running() const { return guideChecks_ > 0; }
    // The sizes the selection box shows, in megabytes: what the download of each copy
    // fetches; negative: none yet.
    double offlineSizeMb() const { return offlineSizeMb_; }
    double onlineSizeMb() const { return onlineSizeMb_; }
    // The manifest the server offered for serial with the sizes shown, or null; and whether
    // the server was asked for one for serial (null then means it offers none).
    std::shared_ptr<const ManifestOffer> OfferFor(const std::string& serial) const;
    bool OfferAskedFor(const std::string& serial) const { return serial == offerSerial_; }
    // The plan the size shown for serial in mode ("offline", "online") was taken from, or null.
    // The download takes it as it is: nothing installs or deletes a guide while the box is open.
    std::shared_ptr<const UpdatePlan> PlanFor(const std::string& serial,
                                              const std::string& mode) const;

private:
    // The sizes and notes of the selection box once the server's answers are in.
    void ShowSizes(const std::string& serial, const std::shared_ptr<const UpdatePlan>& offline,
                   const std::shared_ptr<const UpdatePlan>& online, bool offlineAnswered,
                   bool onlineAnswered);

    LoginPageManager& page_;
    // Presses whose check is still running.
    int guideChecks_ = 0;
    double offlineSizeMb_ = -1;
    double onlineSizeMb_ = -1;
    std::string offerSerial_;
    std::shared_ptr<const ManifestOffer> offer_;
    // Offline, online.
    std::shared_ptr<const UpdatePlan> plans_[2];
    std::string storedCopySerial_;
};

}  // namespace vireon
