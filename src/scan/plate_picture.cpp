/*
 * Takes one picture through decoding, brightness conversion, reading and candidate search, and
 * formats the outcome as one line of JSON; a failure to decode or to create the reader is an
 * error, while a picture without a strong candidate is a success that holds nothing.
 */
#include "scan/plate_picture.h"

#include <nlohmann/json.hpp>

#include "platform/media/picture_decoder.h"
#include "platform/scan/frame_reader.h"
#include "platform/scan/scan_source.h"

namespace vireon {

Result<std::optional<SerialCandidate>> ReadPlatePicture(const std::string& path, int threads) {
    using R = Result<std::optional<SerialCandidate>>;
    auto picture = DecodePictureFile(path, {ScanSource::kPhotoWidth, ScanSource::kPhotoHeight});
    if (!picture)
        return R::Error(picture.error());
    auto reader = FrameReader::Create(SerialReaderOptions(threads));
    if (!reader)
        return R::Error(reader.error());
    FrameReading reading = (*reader)->Read(LumaFromPicture(**picture));
    // The first strong candidate wins, so the order of the returned list decides between several.
    for (const SerialCandidate& c : FindSerialCandidates(reading)) {
        if (c.strong)
            return R(std::optional<SerialCandidate>(c));
    }
    return R(std::optional<SerialCandidate>());
}

std::string PlateAnswerJson(const std::optional<SerialCandidate>& read) {
    // Written as the answer is documented, one member after another on one line.
    if (!read)
        return R"({"serial": null})";
    auto text = [](const std::string& value) {
        // Invalid UTF-8 is replaced with U+FFFD; by default dump() would throw on it.
        return nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    return "{\"serial\": " + text(read->serial) +
           ", \"source\": " + text(SerialSourceName(read->source)) + "}";
}

}  // namespace vireon
