// Where the user last read in each guide: the page and how far down it, kept in the preferences
// store so that it survives a restart. The start page offers to continue there.
//
// A guide is named by its directory relative to the storage root ("offline/H8A1001"), so the
// same serial's online and offline copies keep their own positions. Keys: "lastReadPage_",
// "lastReadTitle_" and "lastReadOffset_" + that name.
//
// UI thread only (the preferences store is).
#pragma once

#include <optional>
#include <string>

namespace vireon {

struct ReadingPosition {
    std::string page;
    std::string title;
    float offset = 0;
};

// The guide's name for the keys, from the storage root and the guide's directory.
std::string ReadingGuideKey(const std::string& storageRoot, const std::string& guideDirectory);

std::optional<ReadingPosition> LoadReadingPosition(const std::string& guideKey);
void SaveReadingPosition(const std::string& guideKey, const ReadingPosition& position);
// Forgets the guide's position (the guide was deleted).
void ForgetReadingPosition(const std::string& guideKey);

}  // namespace vireon
