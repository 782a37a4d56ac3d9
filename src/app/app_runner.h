// Runs the app once with the options of the command line. Kept apart from main() so that the
// start-up path reads as one piece: logs, settings, backend, session, screens, then frames.
#pragma once

#include <string>

namespace vireon {

struct RunOptions {
    std::string executable;
    std::string dataDir;
    std::string settingsFile;
    std::string serverUrl;
    // "guide" or "cabin"; overrides the settings' start when given.
    std::string start;
    std::string size = "1080x1920";
    // The text size to choose at start (percent, as the settings screen would); 0: the stored one.
    int textSize = 0;
    double fixedStep = 1.0 / 60.0;
    bool window = false;
    std::string flowFile;
    std::string flowOutput = ".";
    std::string resourceDir;
    // A photo the serial scan shows as its camera's picture.
    std::string scanImage;
    std::string logLevel = "info";
    bool verbose = false;
};

// The process's exit status: 0 on a normal quit or a flow that passed.
int RunApp(const RunOptions& options);

// `dir` as an absolute path without "." or ".." parts or a trailing "/"; as given when the
// working directory cannot be read.
std::string AbsoluteDirectory(const std::string& dir);

}  // namespace vireon
