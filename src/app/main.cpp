// Vireon's entry point: reads the command line and the settings file, picks the backend (a
// window, or headless for flows), prepares the app's session and runs frames until the app
// quits or the flow ends.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/app_runner.h"
#include "platform/runtime/process_memory.h"

// Each option is bound to a field of one RunOptions, so the parse fills the struct directly and a
// field whose option is absent keeps its default. The exit code is the parser's when it stops the
// program, else what RunApp returns.
int main(int argc, char** argv) {
    vireon::ConfigureProcessMemory();
    // Must outlive the parser, which holds references to these fields and writes through them
    // during the parse.
    vireon::RunOptions options;
    CLI::App cli{
        "Vireon: the field guide for operators and service staff of forest machines.\n"
        "Without --flow it opens a window on the login page."};
    cli.add_option("--data-dir", options.dataDir,
                   "persistent data directory (preferences, logs, guides); default: the "
                   "platform's per-user application data directory");
    cli.add_option("--settings", options.settingsFile,
                   "TOML settings file (server_url, api_key, probe_url, video_host, ca_file, "
                   "crypto_*, start, dark_from, dark_to)");
    cli.add_option("--server", options.serverUrl,
                   "base URL of the guide server, ending in \"api/\"; overrides the settings");
    cli.add_option("--start", options.start,
                   "the first screen: guide (the login page) or cabin (the cabin login); "
                   "overrides the settings")
        ->check(CLI::IsMember({"guide", "cabin"}));
    cli.add_option("--size", options.size, "screen size in pixels as WxH (default 1080x1920)");
    // The check runs during the parse: 125 is taken, 110 ends the program with an error before
    // RunApp starts.
    cli.add_option("--text-size", options.textSize,
                   "choose the text size in percent at start: 100, 125, 150 or 200 (kept)")
        ->check(CLI::IsMember({100, 125, 150, 200}));
    cli.add_option("--fixed-step", options.fixedStep,
                   "seconds per frame of the virtual clock (headless; default 1/60)");
    cli.add_flag("--window", options.window, "run a flow in a real window instead of headless");
    cli.add_option("--flow", options.flowFile, "run the steps of a flow file, then exit");
    cli.add_option("--flow-output", options.flowOutput,
                   "folder for a flow's screenshots and dumps (default: the current folder)");
    cli.add_option("--resources", options.resourceDir, "folder of the built-in resources");
    cli.add_option("--scan-image", options.scanImage,
                   "a photo of a type plate that the serial scan reads as the camera's picture "
                   "(for a computer without a camera)");
    cli.add_option("--log-level", options.logLevel,
                   "terminal log level: debug, info, warn, error or off (default info)");
    cli.add_flag("--verbose", options.verbose, "print each flow step as it runs");
    // The macro catches the parser's exceptions and returns from main: --help prints the text and
    // exits with 0, a wrong option prints the error and exits with another code. Nothing below
    // runs in either case.
    CLI11_PARSE(cli, argc, argv);
    // No option sets this field. argv[0] is the name the program was called by, which can be
    // relative or bare, without a folder.
    options.executable = argv[0];
    return vireon::RunApp(options);
}
