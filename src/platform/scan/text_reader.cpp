#include "platform/scan/text_reader.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <omp.h>

#include <algorithm>

namespace vireon {

TextReader::TextReader() : api_(std::make_unique<tesseract::TessBaseAPI>()) {}

TextReader::~TextReader() {
    if (api_)
        api_->End();
}

Result<std::unique_ptr<TextReader>> TextReader::Create(const TextReaderOptions& options) {
    using R = Result<std::unique_ptr<TextReader>>;
    std::unique_ptr<TextReader> reader(new TextReader());
    // Dictionaries are loaded at Init or never; a line of a plate is no sentence.
    std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg",    "load_punc_dawg",
                                      "load_number_dawg", "load_unambig_dawg", "load_bigram_dawg",
                                      "debug_file"};
    std::vector<std::string> values = {"0", "0", "0", "0", "0", "0", "/dev/null"};
    const char* data = options.dataDirectory.empty() ? nullptr : options.dataDirectory.c_str();
    if (reader->api_->Init(data, options.language.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0,
                           &names, &values, false) != 0) {
        return R::Error("Tesseract cannot load its \"" + options.language +
                        "\" model (Debian: tesseract-ocr-" + options.language + ")");
    }
    reader->api_->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    reader->api_->SetVariable("tessedit_char_whitelist", options.allowed.c_str());
    return R(std::move(reader));
}

std::vector<ReadWord> TextReader::ReadLine(const LumaImage& line) {
    std::vector<ReadWord> words;
    if (line.empty())
        return words;
    // Tesseract's LSTM asks OpenMP for a team of threads at every step of every line. The
    // readers already run one engine a core, so such teams would only fight over the same
    // cores (half as fast on two of them): on each thread that reads, every parallel region
    // runs on that thread alone. OpenMP keeps this setting per thread.
    thread_local bool serialised = false;
    if (!serialised) {
        omp_set_max_active_levels(0);
        omp_set_num_threads(1);
        serialised = true;
    }
    api_->SetImage(line.pixels.data(), line.width, line.height, 1, line.width);
    // The crops are scaled to letters about 32 pixels high, which is what 300 dpi print has.
    api_->SetSourceResolution(300);
    if (api_->Recognize(nullptr) != 0)
        return words;
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    if (!it)
        return words;
    const auto word = tesseract::RIL_WORD;
    do {
        std::unique_ptr<char[]> text(it->GetUTF8Text(word));
        if (!text || !*text.get())
            continue;
        ReadWord w;
        w.text = text.get();
        w.confidence = it->Confidence(word);
        it->BoundingBox(word, &w.left, &w.top, &w.right, &w.bottom);
        // The weakest character of the word.
        w.weakestLetter = 100;
        tesseract::ResultIterator letters = *it;
        do {
            w.weakestLetter = std::min(w.weakestLetter, letters.Confidence(tesseract::RIL_SYMBOL));
        } while (!letters.IsAtFinalElement(word, tesseract::RIL_SYMBOL) &&
                 letters.Next(tesseract::RIL_SYMBOL));
        words.push_back(std::move(w));
    } while (it->Next(word));
    api_->Clear();
    return words;
}

}  // namespace vireon
