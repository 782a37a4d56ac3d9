/*
 * Counts findings and formats them for printing; warnings are what the problem count leaves, so
 * both counts add up to the whole list.
 */
#include "tools/check_report.h"

#include <algorithm>

namespace vireon {

std::size_t CheckReport::ProblemCount() const {
    return static_cast<std::size_t>(std::count_if(
        findings_.begin(), findings_.end(), [](const CheckFinding& f) { return !f.warning; }));
}

std::size_t CheckReport::WarningCount() const {
    return findings_.size() - ProblemCount();
}

std::string CheckReport::Format(const CheckFinding& finding) {
    std::string line = finding.warning ? "warning: " : "";
    // A finding without a file concerns the checked directory itself, printed as ".".
    line += finding.file.empty() ? "." : finding.file;
    if (!finding.field.empty()) {
        line += ": " + finding.field;
    }
    line += ": " + finding.message;
    return line;
}

}  // namespace vireon
