/*
 * Works out the path of section and page titles above a guide page, and how wide each part of it
 * is drawn. PageTrail and SectionOfTrail both start from the topmost "StartPage" in the history
 * and look at the page opened right after it, which decides the section. PageTrail then reads
 * titles from the package files and counts the back steps to each part. ElideTrail picks the parts
 * that fit a width and FitTrailWidths narrows the ones shown; these two work on numbers alone.
 */
#include "viewer/page_trail.h"

#include <algorithm>
#include <numeric>

#include "viewer/page_marks.h"

namespace vireon {

namespace {

// The index of the topmost "StartPage" entry, or -1.
int StartOf(const std::vector<std::string>& history) {
    // Searched from the end, so that only the latest visit counts when the start page is in the
    // history more than once.
    for (int i = static_cast<int>(history.size()) - 1; i >= 0; --i) {
        if (history[i] == "StartPage")
            return i;
    }
    return -1;
}

}  // namespace

int SectionOfTrail(const std::vector<std::string>& history, const std::string& page, int section,
                   const StartPageInfo* info) {
    const int start = StartOf(history);
    if (start < 0)
        return 0;
    const int first = start + 1;
    const int size = static_cast<int>(history.size());
    // With nothing above the start page, the page shown is itself the first one opened from there.
    const int ofFirst = info ? SectionOfFirstPage(*info, first < size ? history[first] : page) : 0;
    return ofFirst > 0 ? ofFirst : section;
}

std::vector<TrailPart> PageTrail(const std::vector<std::string>& history, const std::string& page,
                                 int section, const std::string& guideDirectory,
                                 const std::string& language) {
    const int size = static_cast<int>(history.size());
    const int start = StartOf(history);
    if (start < 0)
        return {};
    std::optional<StartPageInfo> info = ReadStartPage(guideDirectory, language);
    std::vector<TrailPart> trail;
    int first = start + 1;
    const int sectionOfFirst =
        info ? SectionOfFirstPage(*info, first < size ? history[first] : page) : 0;
    // For the history StartPage, A, B and the page C, where A is the first page of a section: A's
    // part carries that section's name with 3 - 1 = 2 back steps, and B follows with 1.
    if (first < size && sectionOfFirst > 0) {
        std::string name = SectionName(*info, sectionOfFirst);
        if (name.empty())
            name = PageTitle(guideDirectory, language, history[first]).value_or(history[first]);
        trail.push_back({name, size - first});
        ++first;
    } else {
        int shown = sectionOfFirst > 0 ? sectionOfFirst : section;
        std::string name = info ? SectionName(*info, shown) : "";
        // This part stands for the start page, so it counts back to `start` and not to `first`. An
        // unknown section has no name and adds no part.
        if (!name.empty())
            trail.push_back({name, size - start});
    }
    for (int j = first; j < size; ++j) {
        std::string title = PageTitle(guideDirectory, language, history[j]).value_or("");
        trail.push_back({title.empty() ? history[j] : title, size - j});
    }
    return trail;
}

std::vector<int> ElideTrail(const std::vector<float>& widths, float separator, float ellipsis,
                            float available) {
    const int count = static_cast<int>(widths.size());
    std::vector<int> shown(count);
    std::iota(shown.begin(), shown.end(), 0);
    float total = std::accumulate(widths.begin(), widths.end(), 0.f) +
                  separator * static_cast<float>(std::max(0, count - 1));
    // Two parts or fewer come back whole even when too wide, which also keeps widths[0] below from
    // being read on an empty list.
    if (total <= available || count <= 2)
        return shown;
    // First, ellipsis, then the last parts from the end for as long as they fit.
    float used = widths[0] + separator + ellipsis + separator + widths[count - 1];
    int firstKept = count - 1;
    // Widths 50, 40, 30, 60 with separator and ellipsis 10 need 210. In 180, the first, the
    // ellipsis and the last use 140, the 30 brings that to 180, and the 40 no longer fits: 0, -1,
    // 2, 3.
    while (firstKept - 1 > 0 && used + widths[firstKept - 1] + separator <= available) {
        used += widths[firstKept - 1] + separator;
        --firstKept;
    }
    std::vector<int> elided = {0, -1};
    for (int i = firstKept; i < count; ++i)
        elided.push_back(i);
    return elided;
}

std::vector<float> FitTrailWidths(const std::vector<float>& widths, float fixed, float available) {
    float budget = std::max(0.f, available - fixed);
    if (std::accumulate(widths.begin(), widths.end(), 0.f) <= budget)
        return widths;
    std::vector<float> sorted = widths;
    std::sort(sorted.begin(), sorted.end());
    float cap = 0;
    // From the narrowest up, each width that is no more than an equal share of what is left keeps
    // its size. Widths 100, 30, 80 with a budget of 150: 30 stays and leaves 120, 80 is over 120 /
    // 2, so the cap is 60 and the result 60, 30, 60.
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const float left = static_cast<float>(sorted.size() - i);
        if (sorted[i] * left > budget) {
            cap = budget / left;
            break;
        }
        budget -= sorted[i];
    }
    std::vector<float> fitted;
    for (float w : widths)
        fitted.push_back(std::min(w, cap));
    return fitted;
}

}  // namespace vireon
