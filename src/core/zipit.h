// The app's zip unpacker: the component-free object that the screens installing packages hold
// as `zipper` (guide packages, general instructions, static languages). It unpacks with the
// safe rules of ZipReader and reports failure as a Status, whose message the caller logs;
// what the user is told is the caller's decision.
//
// UI thread or worker alike; it holds no state but the free-space probe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/runtime/result.h"

namespace vireon {

class zipit {
public:
    using FreeSpaceProbe = std::function<Result<std::uintmax_t>(const std::filesystem::path&)>;

    // Unpacks archivePath into outputDirectory; password is empty for none. Entries that
    // would be unsafe to write are skipped (and logged), not failures. With `toBeSynced` (the
    // caller syncs the files next) their write-back to the storage starts as they are written.
    Status ExtractZipFile(const std::string& archivePath, const std::string& password,
                          const std::string& outputDirectory, bool toBeSynced = false) const;

    // Replaces the free-space figure of the output directory, so that tests of the callers
    // can show the "not enough space" path. An empty probe restores the real one.
    void SetFreeSpaceProbe(FreeSpaceProbe probe) { freeSpace_ = std::move(probe); }
    // The probe set, or an empty one: the other steps of an installation that check the free
    // space ask the same figure.
    const FreeSpaceProbe& freeSpaceProbe() const { return freeSpace_; }

private:
    FreeSpaceProbe freeSpace_;
};

}  // namespace vireon
