// vireon-guide: the content author's tool.
//
//   vireon-guide check DIR                 check a package tree, a whole content directory,
//                                          or the harbour instructions (resources/harbour/Port)
//   vireon-guide pack DIR --top NAME OUT.zip   make a package as the guide server does
//   vireon-guide publish CONTENT REPO      check the content, then publish it into a repository
//                                          for the guide servers (all or nothing)
//   vireon-guide gc REPO --keep N          remove what the last N published states do not need
//   vireon-guide encrypt TEXT --settings FILE   the text encrypted as the app reads it
//   vireon-guide decrypt TEXT --settings FILE   and back
//   vireon-guide srt FILE [--at SECONDS]   the cues the app reads from a subtitle file, as JSON,
//                                          or the one it shows at that time (null for none)
//   vireon-guide scan IMAGE                the serial read off a photo of a type plate, as one
//                                          line of JSON ({"serial": "H8A1001", "source": "qr"})
//
// check prints one line per finding ("FILE: FIELD: MESSAGE") and exits with 1 when there is a
// problem (warnings alone exit with 0); pack exits with 1 when the archive cannot be made.
// publish runs every check of check first and publishes nothing when one finds a problem; it
// exits with 1 when nothing was published for any reason (and then the published state is
// exactly as before), 0 when the content was published or was already.
// encrypt and decrypt take the three crypto values from the settings file (never printed) and
// exit with 1, saying why, when they are missing or of the wrong form or the text is no cipher
// text. scan exits with 1 when it reads no serial ({"serial": null}) and with 2 when the file
// is no picture it can decode.
#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>

#include "core/string_encryption.h"
#include "platform/archive/zip_writer.h"
#include "platform/storage/settings.h"
#include "server/publisher.h"
#include "server/repository_gc.h"
#include "scan/plate_picture.h"
#include "tools/check_report.h"
#include "tools/content_checker.h"
#include "tools/package_checker.h"
#include "tools/srt_check.h"

int main(int argc, char** argv) {
    CLI::App app{"vireon-guide: check and pack Vireon guide content"};
    app.require_subcommand(1);

    std::string checkDir;
    CLI::App* check = app.add_subcommand("check", "check a package tree or a content directory");
    check->add_option("DIR", checkDir, "the package tree or content directory")->required();

    std::string packDir;
    std::string top;
    std::string output;
    CLI::App* pack = app.add_subcommand("pack", "pack a tree below a top directory into a zip");
    pack->add_option("DIR", packDir, "the package tree")->required();
    pack->add_option("--top", top, "the archive's top directory (the serial or package name)")
        ->required();
    pack->add_option("OUT", output, "the zip to write")->required();

    std::string publishContent;
    std::string publishRepo;
    double activateIn = 5;
    std::size_t publishThreads = 0;
    CLI::App* publish =
        app.add_subcommand("publish", "check the content and publish it into a repository");
    publish->add_option("CONTENT", publishContent, "the content directory")->required();
    publish->add_option("REPO", publishRepo, "the repository (made when missing)")->required();
    publish
        ->add_option("--activate-in", activateIn,
                     "seconds after the publish at which every server switches to it (longer "
                     "than the servers' --rescan-ms, so all have read it by then)")
        ->check(CLI::NonNegativeNumber);
    publish->add_option("--threads", publishThreads, "hashing threads (default: the CPUs)");

    std::string gcRepo;
    std::size_t gcKeep = 2;
    double gcGrace = 3600;
    CLI::App* gc = app.add_subcommand("gc", "remove what the last published states do not need");
    gc->add_option("REPO", gcRepo, "the repository")->required();
    gc->add_option("--keep", gcKeep, "published states whose files stay (at least 1)")
        ->required()
        ->check(CLI::PositiveNumber);
    gc->add_option("--grace", gcGrace, "seconds: files younger than this stay in any case")
        ->check(CLI::NonNegativeNumber);

    std::string cryptText;
    std::string settingsFile;
    CLI::App* encrypt = app.add_subcommand("encrypt", "encrypt a text as the app reads it");
    CLI::App* decrypt = app.add_subcommand("decrypt", "decrypt a text made by encrypt");
    for (CLI::App* command : {encrypt, decrypt}) {
        command->add_option("TEXT", cryptText, "the text")->required();
        command
            ->add_option("--settings", settingsFile,
                         "the settings file with crypto_password, crypto_salt, crypto_iv")
            ->required();
    }

    std::string srtFile;
    std::optional<double> srtAt;
    CLI::App* srt = app.add_subcommand("srt", "the cues the app reads from an SRT file, as JSON");
    srt->add_option("FILE", srtFile, "the subtitle file")->required();
    srt->add_option("--at", srtAt, "print only the cue shown at this time (seconds)");

    std::string scanImage;
    CLI::App* scan = app.add_subcommand("scan", "read the serial off a photo of a type plate");
    scan->add_option("IMAGE", scanImage, "the photo (JPEG, PNG, ...)")->required();

    CLI11_PARSE(app, argc, argv);

    if (*scan) {
        auto read = vireon::ReadPlatePicture(scanImage);
        if (!read) {
            std::cerr << "vireon-guide: " << read.error() << "\n";
            return 2;
        }
        std::cout << vireon::PlateAnswerJson(*read) << "\n";
        return read->has_value() ? 0 : 1;
    }

    if (*srt) {
        auto parser = vireon::SRTParser::FromFile(srtFile);
        if (!parser) {
            std::cerr << "vireon-guide: " << parser.error() << "\n";
            return 1;
        }
        if (srtAt) {
            // The players ask with the position narrowed to float, and so does this.
            std::cout << vireon::SrtCueJson(parser->GetForTime(static_cast<float>(*srtAt))) << "\n";
        } else {
            std::cout << vireon::SrtCuesJson(*parser) << "\n";
        }
        return 0;
    }

    if (*encrypt || *decrypt) {
        auto settings = vireon::Settings::LoadFile(settingsFile);
        if (!settings) {
            std::cerr << "vireon-guide: " << settings.error() << "\n";
            return 1;
        }
        auto configured = vireon::StringEncryption::Configure(
            settings->CryptoPassword(), settings->CryptoSalt(), settings->CryptoIv());
        if (!configured) {
            std::cerr << "vireon-guide: " << configured.error() << "\n";
            return 1;
        }
        auto out = *encrypt ? vireon::StringEncryption::Encrypt(cryptText)
                            : vireon::StringEncryption::Decrypt(cryptText);
        if (!out) {
            std::cerr << "vireon-guide: " << out.error() << "\n";
            return 1;
        }
        std::cout << *out << "\n";
        return 0;
    }

    if (*publish) {
        vireon::CheckReport report;
        vireon::ContentChecker::Check(publishContent, report);
        for (const vireon::CheckFinding& finding : report.findings()) {
            std::cout << vireon::CheckReport::Format(finding) << "\n";
        }
        if (report.ProblemCount() > 0) {
            std::cerr << "vireon-guide: " << report.ProblemCount()
                      << " problems; nothing was published\n";
            return 1;
        }
        vireon::PublishOptions options;
        options.strict = true;
        options.activateAfter =
            std::chrono::milliseconds(static_cast<long long>(activateIn * 1000));
        options.threads = publishThreads;
        vireon::Publisher publisher(publishContent, publishRepo, options);
        auto published = publisher.Publish();
        if (!published) {
            std::cerr << "vireon-guide: " << published.error()
                      << "; the published state is as it was\n";
            return 1;
        }
        for (const std::string& problem : published->problems) {
            std::cout << problem << "\n";
        }
        std::cout << (published->changed ? "published state " : "unchanged; state ")
                  << published->stateDigest << ": " << published->files << " files ("
                  << published->filesRead << " read), " << published->objectsWritten
                  << " objects written (" << published->bytesWritten << " bytes), "
                  << published->packagesHashed << " packages laid out\n";
        return 0;
    }

    if (*gc) {
        vireon::GcOptions options;
        options.keep = gcKeep;
        options.grace = std::chrono::seconds(static_cast<long long>(gcGrace));
        auto collected = vireon::CollectGarbage(vireon::Repository(gcRepo), options);
        if (!collected) {
            std::cerr << "vireon-guide: " << collected.error() << "\n";
            return 1;
        }
        std::cout << collected->statesKept << " states kept, " << collected->objectsKept
                  << " objects kept, " << collected->objectsRemoved << " objects and "
                  << collected->filesRemoved << " other files removed, " << collected->bytesFreed
                  << " bytes freed\n";
        return 0;
    }

    if (*check) {
        std::error_code ec;
        if (!std::filesystem::is_directory(checkDir, ec)) {
            std::cerr << "vireon-guide: " << checkDir << " is not a directory\n";
            return 2;
        }
        vireon::CheckReport report;
        if (vireon::ContentChecker::IsContentDirectory(checkDir)) {
            vireon::ContentChecker::Check(checkDir, report);
        } else if (vireon::PackageChecker::IsHarbourDirectory(checkDir)) {
            vireon::PackageChecker::CheckHarbour(checkDir, report);
        } else {
            vireon::PackageChecker::CheckTree(checkDir, "", report);
        }
        for (const vireon::CheckFinding& finding : report.findings()) {
            std::cout << vireon::CheckReport::Format(finding) << "\n";
        }
        std::cout << report.ProblemCount() << " problems, " << report.WarningCount()
                  << " warnings\n";
        return report.ProblemCount() == 0 ? 0 : 1;
    }

    auto packed = vireon::ZipWriter::PackDirectory(packDir, top, output);
    if (!packed) {
        std::cerr << "vireon-guide: " << packed.error() << "\n";
        return 1;
    }
    for (const std::string& skipped : packed->skipped) {
        std::cerr << "left out: " << skipped << "\n";
    }
    std::cout << output << ": " << packed->files.size() << " files, " << packed->totalBytes
              << " bytes below " << top << "/\n";
    return 0;
}
