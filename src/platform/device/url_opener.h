// Opening a web address outside the app: the system's browser (or whatever the platform hands
// the address to) on a device, a recorder in headless runs and tests, so a flow can check which
// address a press opened without leaving the run.
//
// The app reaches the opener through UrlOpener::Current(), set once by main() (or a test) for
// the run. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/runtime/result.h"

namespace vireon {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Hands the address to the platform; an error says why it could not be opened.
    virtual Status Open(const std::string& url) = 0;

    // The opener of this run, or null before one is set.
    static UrlOpener* Current() { return current_; }
    static void SetCurrent(UrlOpener* opener) { current_ = opener; }

private:
    static inline UrlOpener* current_ = nullptr;
};

// Keeps every address it is asked to open, in order, and opens nothing.
class RecordingUrlOpener final : public UrlOpener {
public:
    Status Open(const std::string& url) override {
        opened_.push_back(url);
        return Status::Ok();
    }
    const std::vector<std::string>& opened() const { return opened_; }
    // The last address opened, or "" when none was.
    std::string last() const { return opened_.empty() ? std::string() : opened_.back(); }

private:
    std::vector<std::string> opened_;
};

// Opens addresses outside the app, or says so in the log when no opener is set. A failure is
// logged; the app goes on.
void OpenUrlOutsideApp(const std::string& url);

}  // namespace vireon
