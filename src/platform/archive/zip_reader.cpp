#include "platform/archive/zip_reader.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <memory>
#include <system_error>

#include "platform/archive/zip_layout.h"
#include "platform/archive/zip_writing.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"

namespace vireon {

namespace fs = std::filesystem;
using zip_detail::ExtractionPlan;
using zip_detail::PlannedEntry;
using zip_detail::Printable;

namespace {

struct ArchiveCloser {
    // The archive is only read, so discarding it is closing it; zip_discard cannot fail.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

std::string ArchiveError(zip_t* archive) {
    return zip_error_strerror(zip_get_error(archive));
}

bool IsSymlink(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
        return false;
    }
    return system == ZIP_OPSYS_UNIX && S_ISLNK(static_cast<mode_t>(attributes >> 16));
}

// The nearest existing directory at or above path, for the free-space question.
fs::path ExistingAncestor(fs::path path) {
    std::error_code error;
    while (!path.empty() && !fs::exists(path, error)) {
        fs::path parent = path.parent_path();
        if (parent == path) {
            break;
        }
        path = parent;
    }
    return path.empty() ? fs::path(".") : path;
}

// An archive that passed the checks: libzip's handle and our own reading of its layout, which
// the two must agree on.
struct CheckedArchive {
    Archive handle;
    std::vector<ZipEntryLayout> layout;
    std::vector<bool> symlinks;  // by entry, from libzip's view of the attributes
    // Some entry needs libzip to be read (encrypted, or a method other than stored/deflated).
    bool needsLibzip = false;
};

// Step 1: libzip's consistency checks, our layout (no overlapping entries) and the agreement of
// the two on every entry.
Result<CheckedArchive> Validate(const fs::path& archivePath, const ZipExtractOptions& options,
                                const std::string& label) {
    using R = Result<CheckedArchive>;
    int code = 0;
    CheckedArchive checked;
    checked.handle.reset(zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    zip_t* archive = checked.handle.get();
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string message = "Could not open " + label + ": " + zip_error_strerror(&error);
        zip_error_fini(&error);
        return R::Error(message);
    }
    if (!options.password.empty() &&
        zip_set_default_password(archive, options.password.c_str()) != 0) {
        return R::Error("Could not set the password of " + label + ": " + ArchiveError(archive));
    }
    Result<std::vector<ZipEntryLayout>> layout = ZipLayout::Read(archivePath);
    if (!layout) {
        return R::Error("Damaged archive " + label + ": " + layout.error());
    }
    if (Status apart = ZipLayout::CheckNoOverlap(*layout); !apart) {
        return R::Error("Refused archive " + label + ": " + apart.error());
    }
    zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || static_cast<std::size_t>(count) != layout->size()) {
        return R::Error("Damaged archive " + label + ": inconsistent entry count");
    }
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const ZipEntryLayout& raw = (*layout)[i];
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &stat) != 0 || stat.name == nullptr) {
            return R::Error("Could not read entry " + std::to_string(i) + " of " + label + ": " +
                            ArchiveError(archive));
        }
        // libzip shows a NUL in a name as a blank; apart from that its view and ours must agree,
        // or the two parsers are reading different archives.
        std::string seen = raw.rawName;
        std::replace(seen.begin(), seen.end(), '\0', ' ');
        // The entries written from our layout must also agree on how their bytes are stored
        // (libzip reports an encrypted entry's inner method instead).
        bool plain = (raw.flags & 1) == 0;
        if (seen != stat.name || raw.uncompressedSize != stat.size ||
            (plain && (raw.compressedSize != stat.comp_size || raw.method != stat.comp_method))) {
            return R::Error("Damaged archive " + label + ": entry " + std::to_string(i) +
                            " is described inconsistently");
        }
        checked.symlinks.push_back(IsSymlink(archive, i));
        checked.needsLibzip = checked.needsLibzip || !plain || (raw.method != 0 && raw.method != 8);
    }
    checked.layout = std::move(*layout);
    return checked;
}

// Step 2: which entries become which files. Unsafe names and links are skipped (in the report).
ExtractionPlan Plan(const CheckedArchive& checked, const std::string& label,
                    ZipExtractReport& report) {
    ExtractionPlan plan;
    plan.needsLibzip = checked.needsLibzip;
    for (zip_uint64_t i = 0; i < checked.layout.size(); ++i) {
        const ZipEntryLayout& raw = checked.layout[i];
        std::string_view name = raw.rawName;
        if (!name.empty() && name.back() == '/') {
            continue;  // A directory entry; its directory comes with its files.
        }
        std::string why = ZipReader::WhyUnsafeName(name);
        if (why.empty() && checked.symlinks[i]) {
            why = "symbolic link";
        }
        fs::path relative = fs::path(std::string(name)).lexically_normal();
        if (why.empty() && (relative.empty() || !relative.has_filename() ||
                            relative.filename() == "." || relative.is_absolute())) {
            why = "does not name a file";
        }
        if (!why.empty()) {
            std::string line = Printable(name) + ": " + why;
            Log::Warn("Zip " + label + ": skipped entry " + line);
            report.skipped.push_back(std::move(line));
            continue;
        }
        plan.entries.push_back({i, relative, &raw, raw.uncompressedSize});
        plan.declaredTotal += raw.uncompressedSize;
    }
    std::vector<std::string> names;
    names.reserve(plan.entries.size());
    for (const PlannedEntry& entry : plan.entries) {
        names.push_back(entry.relative.string());
    }
    std::sort(names.begin(), names.end());
    plan.repeatsAName = std::adjacent_find(names.begin(), names.end()) != names.end();
    return plan;
}

// Step 3: the declared sizes of the files to write must fit the free space.
Status CheckSpace(const ExtractionPlan& plan, const fs::path& outputDirectory,
                  const ZipExtractOptions& options, const std::string& label) {
    Result<std::uintmax_t> available =
        options.freeSpace ? options.freeSpace(ExistingAncestor(outputDirectory))
                          : FileSystem::FreeSpace(ExistingAncestor(outputDirectory));
    if (!available) {
        return Status::Error("Could not check the free space for " + label + ": " +
                             available.error());
    }
    if (plan.declaredTotal > *available) {
        return Status::Error("Refused archive " + label + ": it needs " +
                             std::to_string(plan.declaredTotal) + " bytes, only " +
                             std::to_string(*available) + " are free");
    }
    return Status::Ok();
}

}  // namespace

std::string ZipReader::WhyUnsafeName(std::string_view rawName) {
    if (rawName.empty()) {
        return "empty name";
    }
    if (rawName.front() == '/') {
        return "absolute path";
    }
    for (char c : rawName) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            return "backslash in name";
        }
        if (c == '\0') {
            return "NUL in name";
        }
        if (byte < 0x20 || byte == 0x7F) {
            return "control character in name";
        }
    }
    // A ".." step anywhere, even one that would come back inside, is refused: no archiver
    // writes one for a legitimate reason.
    std::size_t start = 0;
    while (start <= rawName.size()) {
        std::size_t end = rawName.find('/', start);
        if (end == std::string_view::npos) {
            end = rawName.size();
        }
        if (rawName.substr(start, end - start) == "..") {
            return "\"..\" step in name";
        }
        start = end + 1;
    }
    return {};
}

bool ZipReader::IsOutputError(std::string_view message) {
    // The messages of the writing step and of the output directory, formed in this folder. A
    // file in the way of a directory comes from an archive that holds both.
    if (message.ends_with("a directory is in the way"))
        return false;
    for (std::string_view prefix : {"Could not write ", "Could not create ", "Could not resolve ",
                                    "Could not check the free space"}) {
        if (message.starts_with(prefix))
            return true;
    }
    return false;
}

Result<ZipExtractReport> ZipReader::Extract(const fs::path& archivePath,
                                            const fs::path& outputDirectory,
                                            const ZipExtractOptions& options) {
    using R = Result<ZipExtractReport>;
    const std::string label = archivePath.filename().string();
    Result<CheckedArchive> checked = Validate(archivePath, options, label);
    if (!checked) {
        return R::Error(checked.error());
    }
    if (!checked->needsLibzip) {
        // Every entry is read from our layout from here on: libzip's copy of the central
        // directory goes now, so one copy is held while planning and writing, however many
        // threads write.
        checked->handle.reset();
    }
    ZipExtractReport report;
    const ExtractionPlan plan = Plan(*checked, label, report);
    if (Status room = CheckSpace(plan, outputDirectory, options, label); !room) {
        return R::Error(room.error());
    }
    // Step 4: the files.
    if (Status made = FileSystem::CreateDirectories(outputDirectory); !made) {
        return R::Error(made.error());
    }
    std::error_code error;
    fs::path root = fs::canonical(outputDirectory, error);
    if (error) {
        return R::Error("Could not resolve " + outputDirectory.string() + ": " + error.message());
    }
    const std::size_t bufferSize = options.bufferSize ? options.bufferSize : kDefaultBufferSize;
    if (Status written =
            zip_detail::WriteEntries(archivePath, checked->handle.get(), root, plan, bufferSize,
                                     options.startWriteBack, label, report);
        !written) {
        return R::Error(written.error());
    }
    return report;
}

}  // namespace vireon
