#include "platform/runtime/log.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vireon {

namespace {

// The diagnostic log rotates, so a device that runs for months does not fill its storage with
// it; the error log is small by nature and kept whole.
constexpr std::size_t kDiagnosticMaxBytes = 5 * 1024 * 1024;
constexpr std::size_t kDiagnosticKeptFiles = 2;

spdlog::level::level_enum ToSpd(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return spdlog::level::debug;
        case LogLevel::Info:
            return spdlog::level::info;
        case LogLevel::Warn:
            return spdlog::level::warn;
        case LogLevel::Error:
            return spdlog::level::err;
        case LogLevel::Off:
            return spdlog::level::off;
    }
    return spdlog::level::info;
}

// One logger for the whole process. Its sinks sit behind a distributing sink, whose own lock
// lets Init swap the file sinks while other threads are logging.
struct Logging {
    std::shared_ptr<spdlog::sinks::stderr_color_sink_mt> terminal;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> fan;
    std::shared_ptr<spdlog::logger> logger;
    std::mutex filesMutex;
    std::shared_ptr<spdlog::sinks::sink> diagnosticFile;
    std::shared_ptr<spdlog::sinks::sink> errorFile;

    Logging() {
        terminal = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
        terminal->set_level(spdlog::level::info);
        terminal->set_pattern("%^[%l]%$ %v");
        fan = std::make_shared<spdlog::sinks::dist_sink_mt>();
        fan->add_sink(terminal);
        // Not registered with spdlog's registry: nobody else can replace or drop it.
        logger = std::make_shared<spdlog::logger>("vireon", fan);
        logger->set_level(spdlog::level::debug);
        logger->flush_on(spdlog::level::err);
        // A line that cannot be written (a full device) is dropped: logging must never stop
        // the app, nor fill the terminal with complaints about itself.
        logger->set_error_handler([](const std::string&) {});
    }

    void DropFiles() {
        for (auto* file : {&diagnosticFile, &errorFile}) {
            if (!*file)
                continue;
            try {
                (*file)->flush();
            } catch (const std::exception&) {
                // What could not be written is lost; the file is closed all the same.
            }
            fan->remove_sink(*file);
            file->reset();
        }
    }
};

Logging& State() {
    static Logging logging;
    return logging;
}

// The flusher thread writes buffered diagnostic lines out once a second, so a killed process
// loses at most a second of them. It stops when the process ends normally.
class PeriodicFlush {
public:
    PeriodicFlush()
        : thread_([this](std::stop_token stop) {
              std::unique_lock lock(mutex_);
              while (!stop.stop_requested()) {
                  wake_.wait_for(lock, stop, std::chrono::seconds(1), [] { return false; });
                  State().logger->flush();
              }
          }) {}

private:
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread thread_;
};

void StartPeriodicFlush() {
    // Made after State(), so it is destroyed (and its thread joined) before the logger.
    static PeriodicFlush flusher;
}

std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    static const char* kHex = "0123456789abcdef";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

void Write(spdlog::level::level_enum level, std::string_view text) {
    Logging& state = State();
    if (!state.logger->should_log(level)) {
        return;
    }
    state.logger->log(level, "{}", Escape(text));
}

}  // namespace

Status Log::Init(const std::filesystem::path& dataDir, LogLevel terminalLevel) {
    Logging& state = State();
    SetTerminalLevel(terminalLevel);
    std::lock_guard lock(state.filesMutex);
    state.DropFiles();
    std::error_code madeError;
    std::filesystem::create_directories(dataDir, madeError);
    if (madeError || !std::filesystem::is_directory(dataDir)) {
        return Status::Error("Could not create directory " + dataDir.string() + ": " +
                             (madeError ? madeError.message() : "not a directory"));
    }
    try {
        const std::string pattern = "[%Y-%m-%d %H:%M:%S.%e] [%l] %v";
        auto diagnostic = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            (dataDir / kDiagnosticFileName).string(), kDiagnosticMaxBytes, kDiagnosticKeptFiles);
        diagnostic->set_pattern(pattern);
        // The file keeps everything the terminal shows and at least the info lines.
        diagnostic->set_level(std::min(ToSpd(terminalLevel), spdlog::level::info));
        auto errors = std::make_shared<spdlog::sinks::basic_file_sink_mt>(
            (dataDir / kErrorFileName).string());
        errors->set_pattern(pattern);
        errors->set_level(spdlog::level::err);
        state.diagnosticFile = diagnostic;
        state.errorFile = errors;
        state.fan->add_sink(diagnostic);
        state.fan->add_sink(errors);
    } catch (const spdlog::spdlog_ex& error) {
        state.DropFiles();
        return Status::Error(std::string("Could not open the log files in ") + dataDir.string() +
                             ": " + error.what());
    }
    StartPeriodicFlush();
    return Status::Ok();
}

void Log::Shutdown() {
    Logging& state = State();
    std::lock_guard lock(state.filesMutex);
    state.DropFiles();
}

void Log::SetTerminalLevel(LogLevel level) {
    State().terminal->set_level(ToSpd(level));
}

std::optional<LogLevel> Log::ParseLevel(std::string_view text) {
    if (text == "debug") {
        return LogLevel::Debug;
    }
    if (text == "info") {
        return LogLevel::Info;
    }
    if (text == "warn") {
        return LogLevel::Warn;
    }
    if (text == "error") {
        return LogLevel::Error;
    }
    if (text == "off") {
        return LogLevel::Off;
    }
    return std::nullopt;
}

void Log::Debug(std::string_view text) {
    Write(spdlog::level::debug, text);
}
void Log::Info(std::string_view text) {
    Write(spdlog::level::info, text);
}
void Log::Warn(std::string_view text) {
    Write(spdlog::level::warn, text);
}
void Log::Error(std::string_view text) {
    Write(spdlog::level::err, text);
}
void Log::Flush() {
    State().logger->flush();
}

}  // namespace vireon
