// The findings of the authoring tool's checks: each names the file (relative to the directory
// checked), the field or line, and what is wrong. Problems make "vireon-guide check" fail;
// warnings are printed but do not.
#pragma once

#include <string>
#include <vector>

namespace vireon {

struct CheckFinding {
    std::string file;
    // The member path ("rows[2].components[0].settings.imagename"), "line 7", or empty.
    std::string field;
    std::string message;
    bool warning = false;
};

class CheckReport {
public:
    void Problem(std::string file, std::string field, std::string message) {
        findings_.push_back({std::move(file), std::move(field), std::move(message), false});
    }
    void Warning(std::string file, std::string field, std::string message) {
        findings_.push_back({std::move(file), std::move(field), std::move(message), true});
    }

    const std::vector<CheckFinding>& findings() const { return findings_; }
    std::size_t ProblemCount() const;
    std::size_t WarningCount() const;
    // "FILE: FIELD: MESSAGE", with "warning: " in front of warnings.
    static std::string Format(const CheckFinding& finding);

private:
    std::vector<CheckFinding> findings_;
};

}  // namespace vireon
