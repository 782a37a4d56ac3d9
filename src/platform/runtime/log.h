// The app's logging: the diagnostic log "vireon.log" and the error log "errors.log" in the
// data directory, and the terminal by level. The log is for developers; users never see it.
//
// Before Init, lines go to the terminal only, so that start-up problems (a bad settings file,
// an unwritable data directory) are still seen. Error lines go to both files and are flushed at
// once; other lines are flushed within a second, or at once when the process ends normally.
//
// Control characters in a line (a newline inside a server's answer, say) are written as escapes,
// so text from outside can never forge a log line of its own.
//
// Safe to call from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/runtime/result.h"

namespace vireon {

enum class LogLevel { Debug = 0, Info = 1, Warn = 2, Error = 3, Off = 4 };

class Log {
public:
    static constexpr const char* kDiagnosticFileName = "vireon.log";
    static constexpr const char* kErrorFileName = "errors.log";

    // Opens the two files in dataDir (created when missing) and sets the terminal's level.
    // Calling it again moves the files to the new directory. On failure logging stays on the
    // terminal and the error says why.
    static Status Init(const std::filesystem::path& dataDir,
                       LogLevel terminalLevel = LogLevel::Info);
    // Closes the files; later lines go to the terminal only.
    static void Shutdown();
    static void SetTerminalLevel(LogLevel level);
    // "debug", "info", "warn", "error" or "off"; anything else gives nothing.
    static std::optional<LogLevel> ParseLevel(std::string_view text);

    static void Debug(std::string_view text);
    static void Info(std::string_view text);
    static void Warn(std::string_view text);
    // Also written to the error log.
    static void Error(std::string_view text);
    // Writes every buffered line to the files.
    static void Flush();
};

}  // namespace vireon
