// A full-text index of short texts in one SQLite file, for search as the user types.
//
// A document (a guide page, say) is a list of parts (its title, its rows), each with a text in
// one language. The index keeps the original texts, for showing where a hit is, and an FTS5
// trigram index of their folded form (see search_folding.h), so a word is found anywhere inside
// another ("kiristin" in "ketjunkiristin") and regardless of case and diacritics. The trigram
// index keeps no positions (detail=none), which keeps it small; a word's trigrams select the
// candidate parts and the folded text confirms them.
//
// Search finds the documents of one language in which every word occurs (in any of their
// parts), best first: a word in the title counts most, then how often the words occur. Typed
// text never becomes SQL: the words are bound as parameters, each quoted for FTS5. Words
// shorter than three characters cannot select candidates by themselves; they only narrow what
// longer words found.
//
// Write builds the whole index into a temporary file beside the target and renames it into
// place, so a reader sees either the old index or the new one, never half of one, also after a
// crash. A stamp stored with it says what it was built from.
//
// Blocking. One TextIndex belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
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

    static Status Write(const std::filesystem::path& file, std::string_view stamp,
                        const std::vector<TextPart>& parts);
    // The stamp of the index at file, or an error when there is none or it is unreadable.
    static Result<std::string> StampOf(const std::filesystem::path& file);

    static Result<std::unique_ptr<TextIndex>> Open(const std::filesystem::path& file);
    ~TextIndex();
    TextIndex(const TextIndex&) = delete;
    TextIndex& operator=(const TextIndex&) = delete;

    // words: folded, as SearchWords gives them. At most `limit` documents.
    Result<std::vector<TextHit>> Search(std::string_view language,
                                        const std::vector<std::string>& words,
                                        std::size_t limit) const;

private:
    explicit TextIndex(sqlite3* db) : db_(db) {}
    sqlite3* db_;
};

}  // namespace vireon
