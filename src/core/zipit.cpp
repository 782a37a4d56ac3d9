/*
 * Passes the archive, its password, the write-back choice and the stored free-space probe to
 * ZipReader::Extract and hands back only the status of its report.
 */
#include "core/zipit.h"

#include "platform/archive/zip_reader.h"

namespace vireon {

Status zipit::ExtractZipFile(const std::string& archivePath, const std::string& password,
                             const std::string& outputDirectory, bool toBeSynced) const {
    ZipExtractOptions options;
    options.startWriteBack = toBeSynced;
    options.password = password;
    options.freeSpace = freeSpace_;
    Result<ZipExtractReport> result = ZipReader::Extract(archivePath, outputDirectory, options);
    return result.status();
}

}  // namespace vireon
