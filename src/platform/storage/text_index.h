// A full-text index of short texts in one SQLite file, for search as the user types.
//
// A document (a guide page, say) is a list of parts (its title, its rows), each with a text in
// one language. The index holds the folded words of every document (see search_folding.h) in
// an FTS5 word index without the text (contentless): one row per document, its title's words in
// one column and its other parts' words, each part's once, in the other, so a word's instances
// there count the parts that hold it. Beside it the vocabulary of all those words has a trigram
// index of its own. A typed word is looked up in the vocabulary: every indexed word that holds
// it anywhere ("kiristin" in "ketjunkiristin", "hydr" in "hydraulic"), or for one or two
// letters every word that starts with them; the word index then gives the documents that hold
// one of those for every typed word.
// So case, diacritics and compounds are forgiven while the word index stays small. Beside it
// each document's original texts are kept deflated in one record, so a result's title and the
// line of its hit are read from the index itself, without going back to the files they came
// from.
//
// Search finds the documents of one language in which every typed word occurs (in any of their
// parts), best first: a part with the word counts kPartWeight, a title kTitleWeight. The
// queries are prepared once per opened index; the candidates are scored in one array over the
// language's documents and only the best `limit` are ordered and read out. Typed text never
// becomes SQL: words are bound as parameters, each quoted for FTS5.
//
// Write builds the whole index into a temporary file beside the target and renames it into
// place, so a reader sees either the old index or the new one, never half of one, also after a
// crash. A stamp stored with it says what it was built from. Whatever else stands at the target
// (a directory, say) is replaced.
//
// An index file can be damaged, or be another one than its stamp says, while the stamp still
// reads. Check looks at the whole of it (its tables there and readable, SQLite's check of the
// file's structure); Documents and PartHolds let the owner compare it with what it was built
// from. Damage that these miss shows as an error of Search: the owner then builds it again.
//
// Blocking. One TextIndex belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/runtime/result.h"

struct sqlite3;

namespace vireon {

struct TextPart {
    std::string language;
    std::string document;
    // Parts of a document in reading order; kTitlePart for the title.
    int part = 0;
    std::string text;
};

struct TextHit {
    std::string document;
    // The document's title part, empty when it has none.
    std::string title;
    // The first part, in reading order, that holds the first word; its original text.
    int part = 0;
    std::string text;
    // Where that word's first occurrence stands in `text`, in bytes.
    std::size_t at = 0;
    std::size_t length = 0;
    double score = 0;
};

class TextIndex {
public:
    static constexpr int kTitlePart = -1;

    // With `stopped`, asked now and then while the index is written: once it says true the
    // writing ends with an error and leaves no file behind.
    static Status Write(const std::filesystem::path& file, std::string_view stamp,
                        const std::vector<TextPart>& parts,
                        const std::function<bool()>& stopped = {});
    // The same from documents read one at a time, so that a large guide's texts are never in
    // memory together: `next` puts the parts of the next document (all of one language and
    // document, in reading order) into its argument, which comes empty, and returns false when
    // there are no more. Each language's documents come together, each document once;
    // otherwise the writing fails. A document without parts is left out.
    using NextDocument = std::function<bool(std::vector<TextPart>&)>;
    static Status WriteDocuments(const std::filesystem::path& file, std::string_view stamp,
                                 const NextDocument& next,
                                 const std::function<bool()>& stopped = {});
    // The stamp of the index at file, or an error when there is none or it is unreadable.
    static Result<std::string> StampOf(const std::filesystem::path& file);

    static Result<std::unique_ptr<TextIndex>> Open(const std::filesystem::path& file);
    ~TextIndex();
    TextIndex(const TextIndex&) = delete;
    TextIndex& operator=(const TextIndex&) = delete;

    // words: folded, as SearchWords gives them. At most `limit` documents, each with its
    // title, the text of the part of its hit and where the first word stands in it.
    Result<std::vector<TextHit>> Search(std::string_view language,
                                        const std::vector<std::string>& words,
                                        std::size_t limit) const;

    // The stamp it was written with.
    Result<std::string> Stamp() const;
    // Ok when the index is whole: every table there and readable, the file's structure sound.
    Status Check() const;
    // Every document of the index as (language, name), in the order they were numbered.
    Result<std::vector<std::pair<std::string, std::string>>> Documents() const;
    // Whether that part of that document holds every one of `words` (folded); false also for a
    // document the index does not have.
    Result<bool> PartHolds(std::string_view language, std::string_view document, int part,
                           const std::vector<std::string>& words) const;

    // A document's parts (part number, original text) in reading order.
    using Parts = std::vector<std::pair<int, std::string>>;
    // The parts of a document as the index keeps them; empty for one it does not have.
    Result<Parts> PartsOf(std::string_view language, std::string_view document) const;

    // Fills a hit's title, text and position from its document's parts.
    static void PlaceHit(TextHit& hit, const std::vector<std::pair<int, std::string>>& parts,
                         const std::vector<std::string>& words);

    // What a part holding a typed word adds to its document's score: a title counts most.
    static constexpr double kTitleWeight = 10.0;
    static constexpr double kPartWeight = 1.0;

private:
    // One language's documents: their numbers run from `first` to `last`.
    struct DocumentRange {
        std::int64_t first = 0;
        std::int64_t last = -1;
    };
    // The statements of the searches, prepared on first use and kept while the index is open.
    struct Queries;

    explicit TextIndex(sqlite3* db);
    Result<std::vector<std::string>> Expand(const std::string& typed) const;
    // An empty range when the index has no document in the language.
    Result<DocumentRange> RangeOf(std::string_view language) const;
    // The documents of the range that hold every word, best score first, the earlier document
    // first among equals; at most `limit`. As (document number, score).
    Result<std::vector<std::pair<std::int64_t, double>>> Rank(const std::vector<std::string>& words,
                                                              DocumentRange range,
                                                              std::size_t limit) const;
    Result<std::vector<TextHit>> Hits(const std::vector<std::pair<std::int64_t, double>>& ranked,
                                      const std::vector<std::string>& words) const;
    Result<Parts> PartsOfNumber(std::int64_t document) const;
    Status SearchError() const;
    sqlite3* db_;
    std::unique_ptr<Queries> queries_;
};

}  // namespace vireon
