#include "platform/storage/text_index.h"

#include <sqlite3.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_set>

#include "platform/text/search_folding.h"

namespace vireon {

namespace fs = std::filesystem;

namespace {

// The word index's columns of part counts; a word held by more parts counts as held by this
// many.
constexpr int kCountColumns = 8;
constexpr int kMaxPartCount = (1 << kCountColumns) - 1;
// How many vocabulary words one typed word may stand for (the first letters of a common word).
constexpr int kMaxExpansion = 400;

// The word index has one row per document, under its number: the folded words of its title in
// the first column, and in the others the words of its other parts by how many parts hold
// each: a word held by n parts stands in column 1 + k for every bit k set in n (n up to 255).
// The index keeps only which columns a word is in (detail=column), which is small and quick to
// read, and that alone gives a document's score (ScoreDocument). A language's documents have
// consecutive numbers, so one range of row ids selects a language; FTS5 itself finds the
// documents that hold every typed word.
// The "ascii" tokenizer splits exactly as SearchWords does on folded text: ASCII letters and
// digits and every non-ASCII character belong to words, everything else separates.
constexpr const char* kSchema = R"(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE languages(language TEXT PRIMARY KEY, first INTEGER NOT NULL, last INTEGER NOT NULL);
CREATE TABLE documents(id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE VIRTUAL TABLE words USING fts5(title, parts1, parts2, parts4, parts8, parts16, parts32,
                                      parts64, parts128, tokenize='ascii', detail='column',
                                      content='');
CREATE TABLE vocabulary(id INTEGER PRIMARY KEY, word TEXT NOT NULL UNIQUE);
CREATE VIRTUAL TABLE vocabulary_grams USING fts5(word, tokenize='trigram', detail='none',
                                                content='vocabulary', content_rowid='id');
CREATE TABLE texts(id INTEGER PRIMARY KEY, size INTEGER NOT NULL, parts BLOB NOT NULL);
)";

// A document's texts as one record: for each part in reading order its number and length (4
// bytes each, little-endian) and its bytes; stored deflated at the fastest level, since the
// index is built while the user waits and read back only for the few results shown.
void PutWord(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t GetWord(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// Nothing when the record is not one EncodeParts made.
std::optional<std::vector<std::pair<int, std::string>>> DecodeParts(const std::string& raw) {
    std::vector<std::pair<int, std::string>> parts;
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
    std::size_t at = 0;
    while (at < raw.size()) {
        if (raw.size() - at < 8)
            return std::nullopt;
        int part = static_cast<int>(static_cast<std::int32_t>(GetWord(bytes + at)));
        std::uint32_t length = GetWord(bytes + at + 4);
        at += 8;
        if (length > raw.size() - at)
            return std::nullopt;
        parts.emplace_back(part, raw.substr(at, length));
        at += length;
    }
    return parts;
}

class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        ok_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) == SQLITE_OK;
    }
    // A failed prepare leaves s_ null, which sqlite3_finalize accepts as a no-op.
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return ok_; }
    sqlite3_stmt* get() const { return s_; }
    void Text(int index, std::string_view text) {
        sqlite3_bind_text(s_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void Int(int index, sqlite3_int64 value) { sqlite3_bind_int64(s_, index, value); }
    void Blob(int index, const std::string& bytes) {
        sqlite3_bind_blob(s_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    }
    int Step() { return sqlite3_step(s_); }
    void Reset() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    std::string ColumnText(int column) const {
        const unsigned char* text = sqlite3_column_text(s_, column);
        int length = sqlite3_column_bytes(s_, column);
        return text == nullptr ? std::string()
                               : std::string(reinterpret_cast<const char*>(text),
                                             static_cast<std::size_t>(length));
    }
    sqlite3_int64 ColumnInt(int column) const { return sqlite3_column_int64(s_, column); }
    std::string_view ColumnBlob(int column) const {
        const void* bytes = sqlite3_column_blob(s_, column);
        int length = sqlite3_column_bytes(s_, column);
        return bytes == nullptr ? std::string_view()
                                : std::string_view(static_cast<const char*>(bytes),
                                                   static_cast<std::size_t>(length));
    }

private:
    sqlite3_stmt* s_ = nullptr;
    bool ok_ = false;
};

// Reads the connection's latest error, so call it before closing the connection or running
// anything else on it.
Status DbError(sqlite3* db, const std::string& what) {
    return Status::Error(what + ": " + sqlite3_errmsg(db));
}

// The characters of a folded word, each as its UTF-8 bytes.
std::vector<std::string_view> Characters(std::string_view word) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < word.size()) {
        auto byte = static_cast<unsigned char>(word[at]);
        // The lead byte gives the length: 0xC3 masked with 0xE0 is 0xC0, so two bytes. A stray
        // continuation byte counts as one character, which keeps the loop moving on malformed
        // input.
        std::size_t length = byte < 0x80             ? 1
                             : (byte & 0xE0) == 0xC0 ? 2
                             : (byte & 0xF0) == 0xE0 ? 3
                             : (byte & 0xF8) == 0xF0 ? 4
                                                     : 1;
        // A sequence cut off at the end of the word is shortened to the bytes that are there.
        length = std::min(length, word.size() - at);
        out.push_back(word.substr(at, length));
        at += length;
    }
    return out;
}

// A word as an FTS5 string: quoted, a quote inside doubled.
std::string Quoted(std::string_view word) {
    std::string quoted = "\"";
    for (char c : word) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

// An FTS5 expression that every part holding `word` matches: all its trigrams, each quoted
// (so nothing typed can change the expression). Empty for a word of
// fewer than three characters.
std::string TrigramQuery(std::string_view word) {
    std::vector<std::string_view> characters = Characters(word);
    std::string query;
    std::set<std::string> seen;
    for (std::size_t i = 0; i + 3 <= characters.size(); ++i) {
        std::string gram;
        for (std::size_t k = 0; k < 3; ++k) {
            gram += characters[i + k];
        }
        if (!seen.insert(gram).second) {
            continue;
        }
        query += (query.empty() ? "" : " AND ") + Quoted(gram);
    }
    return query;
}

// The tables of an index, and a query that makes SQLite read each (one that is gone fails to
// prepare): the word indexes are virtual tables whose own tables are opened only when they are
// queried, and whose damage shows only then (as "vtable constructor failed", say).
struct TableProbe {
    const char* table;
    const char* query;
};
constexpr TableProbe kTableProbes[] = {
    {"meta", "SELECT count(*) FROM meta"},
    {"languages", "SELECT count(*) FROM languages"},
    {"documents", "SELECT count(*) FROM documents"},
    {"vocabulary", "SELECT count(*) FROM vocabulary"},
    {"texts", "SELECT count(*) FROM texts"},
    {"words", "SELECT rowid FROM words WHERE words MATCH 'a' LIMIT 1"},
    {"vocabulary_grams",
     "SELECT rowid FROM vocabulary_grams WHERE vocabulary_grams MATCH '\"abc\"' LIMIT 1"},
};

// One document's parts, in reading order.
struct DocumentParts {
    std::string language;
    std::string name;
    std::vector<const TextPart*> parts;
};

// Writes documents one at a time as they come: its name, its folded words into the word index
// (the title's, and the other parts' by how many parts hold them) and its texts, deflated,
// beside them; numbered in the order given, which keeps each language's documents together.
// Finish writes each language's range of numbers and gives the vocabulary, every word once, in
// order.
class DocumentWriter {
public:
    explicit DocumentWriter(sqlite3* db)
        : db_(db),
          document_(db, "INSERT INTO documents(id, name) VALUES(?1, ?2)"),
          word_(db,
                "INSERT INTO words(rowid, title, parts1, parts2, parts4, parts8, parts16, "
                "parts32, parts64, parts128) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"),
          texts_(db, "INSERT INTO texts(id, size, parts) VALUES(?1, ?2, ?3)") {}

    Status Add(const DocumentParts& doc) {
        if (!document_.ok() || !word_.ok() || !texts_.ok()) {
            return DbError(db_, "cannot prepare the index");
        }
        if (languages_.empty() || languages_.back().code != doc.language) {
            for (const Range& range : languages_) {
                if (range.code == doc.language) {
                    return Status::Error("the documents of " + doc.language +
                                         " do not come together");
                }
            }
            languages_.push_back({doc.language, next_, next_ - 1});
        }
        if (!names_.emplace(doc.language, doc.name).second) {
            return Status::Error("the document " + doc.language + "/" + doc.name + " comes twice");
        }
        const sqlite3_int64 number = next_++;
        languages_.back().last = number;
        document_.Reset();
        document_.Int(1, number);
        document_.Text(2, doc.name);
        if (document_.Step() != SQLITE_DONE) {
            return DbError(db_, "cannot write the index");
        }

        title_.clear();
        held_.clear();
        record_.clear();
        for (const TextPart* entry : doc.parts) {
            PutWord(record_, static_cast<std::uint32_t>(entry->part));
            PutWord(record_, static_cast<std::uint32_t>(entry->text.size()));
            record_ += entry->text;
            words_ = SearchWords(entry->text);
            std::sort(words_.begin(), words_.end());
            words_.erase(std::unique(words_.begin(), words_.end()), words_.end());
            std::vector<std::string>& into = entry->part == TextIndex::kTitlePart ? title_ : held_;
            for (std::string& w : words_) {
                vocabulary_.insert(w);
                into.push_back(std::move(w));
            }
        }

        // Each part gave a word once: a run of one word in `held` is the parts holding it.
        std::sort(title_.begin(), title_.end());
        title_.erase(std::unique(title_.begin(), title_.end()), title_.end());
        std::sort(held_.begin(), held_.end());
        std::string columns[1 + kCountColumns];
        for (const std::string& w : title_) {
            columns[0] += (columns[0].empty() ? "" : " ") + w;
        }
        for (std::size_t at = 0; at < held_.size();) {
            std::size_t next = at;
            while (next < held_.size() && held_[next] == held_[at]) {
                ++next;
            }
            const int count = static_cast<int>(std::min<std::size_t>(next - at, kMaxPartCount));
            for (int bit = 0; bit < kCountColumns; ++bit) {
                if (count & (1 << bit)) {
                    columns[1 + bit] += (columns[1 + bit].empty() ? "" : " ") + held_[at];
                }
            }
            at = next;
        }
        word_.Reset();
        word_.Int(1, number);
        for (int column = 0; column <= kCountColumns; ++column) {
            word_.Text(2 + column, columns[column]);
        }
        if (word_.Step() != SQLITE_DONE) {
            return DbError(db_, "cannot write the index");
        }

        uLongf size = compressBound(static_cast<uLong>(record_.size()));
        deflated_.resize(size);
        if (compress2(reinterpret_cast<Bytef*>(deflated_.data()), &size,
                      reinterpret_cast<const Bytef*>(record_.data()),
                      static_cast<uLong>(record_.size()), Z_BEST_SPEED) != Z_OK) {
            return Status::Error("cannot write the index: a document's texts do not deflate");
        }
        deflated_.resize(size);
        texts_.Reset();
        texts_.Int(1, number);
        texts_.Int(2, static_cast<sqlite3_int64>(record_.size()));
        texts_.Blob(3, deflated_);
        if (texts_.Step() != SQLITE_DONE) {
            return DbError(db_, "cannot write the index");
        }
        return Status::Ok();
    }

    Result<std::vector<std::string>> Finish() {
        using Out = Result<std::vector<std::string>>;
        Statement language(db_, "INSERT INTO languages(language, first, last) VALUES(?1, ?2, ?3)");
        if (!language.ok()) {
            return Out(DbError(db_, "cannot prepare the index"));
        }
        for (const Range& range : languages_) {
            language.Reset();
            language.Text(1, range.code);
            language.Int(2, range.first);
            language.Int(3, range.last);
            if (language.Step() != SQLITE_DONE) {
                return Out(DbError(db_, "cannot write the index"));
            }
        }
        std::vector<std::string> sorted(vocabulary_.begin(), vocabulary_.end());
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

private:
    struct Range {
        std::string code;
        sqlite3_int64 first = 0;
        sqlite3_int64 last = 0;
    };
    sqlite3* db_;
    Statement document_;
    Statement word_;
    Statement texts_;
    std::vector<Range> languages_;
    std::set<std::pair<std::string, std::string>> names_;
    sqlite3_int64 next_ = 1;
    std::unordered_set<std::string> vocabulary_;
    std::vector<std::string> title_, held_, words_;
    std::string record_, deflated_;
};

// The parts of a list as documents, numbered language by language so that the documents of one
// language are one range of ids: languages in the order they first come, each language's
// documents in the order they first come, each document's parts in the order given.
std::vector<DocumentParts> GroupDocuments(const std::vector<TextPart>& parts) {
    std::vector<std::string> languages;
    std::map<std::string, std::vector<DocumentParts>> byLanguage;
    std::map<std::pair<std::string, std::string>, std::size_t> at;
    for (const TextPart& entry : parts) {
        auto [languageAt, newLanguage] = byLanguage.try_emplace(entry.language);
        if (newLanguage) {
            languages.push_back(entry.language);
        }
        auto [docAt, newDocument] =
            at.try_emplace({entry.language, entry.document}, languageAt->second.size());
        if (newDocument) {
            languageAt->second.push_back({entry.language, entry.document, {}});
        }
        languageAt->second[docAt->second].parts.push_back(&entry);
    }
    std::vector<DocumentParts> out;
    out.reserve(at.size());
    for (const std::string& code : languages) {
        for (DocumentParts& doc : byLanguage[code]) {
            out.push_back(std::move(doc));
        }
    }
    return out;
}

Status WriteVocabulary(sqlite3* db, const std::vector<std::string>& words, std::string_view stamp) {
    Statement vocabulary(db, "INSERT INTO vocabulary(id, word) VALUES(?1, ?2)");
    Statement meta(db, "INSERT INTO meta(key, value) VALUES('stamp', ?1)");
    if (!vocabulary.ok() || !meta.ok()) {
        return DbError(db, "cannot prepare the index");
    }
    sqlite3_int64 wordId = 0;
    for (const std::string& w : words) {
        vocabulary.Int(1, ++wordId);
        vocabulary.Text(2, w);
        if (vocabulary.Step() != SQLITE_DONE) {
            return DbError(db, "cannot write the index");
        }
        vocabulary.Reset();
    }
    meta.Text(1, stamp);
    if (meta.Step() != SQLITE_DONE) {
        return DbError(db, "cannot write the index");
    }
    return Status::Ok();
}

// The whole index into an open, empty database: schema, documents with their words and texts
// as `next` gives them (one document's parts at a time, false at the end), vocabulary, stamp,
// then the word and trigram indexes merged and the file compacted.
Status Fill(sqlite3* db, std::string_view stamp,
            const std::function<Result<bool>(DocumentWriter&)>& next) {
    // The file is renamed into place only when complete, so it needs no journal of its own.
    if (sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;", nullptr,
                     nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return DbError(db, "cannot set up the index");
    }
    Result<std::vector<std::string>> vocabulary = [&]() -> Result<std::vector<std::string>> {
        DocumentWriter writer(db);
        for (;;) {
            Result<bool> more = next(writer);
            if (!more) {
                return more.status();
            }
            if (!*more) {
                return writer.Finish();
            }
        }
    }();
    if (!vocabulary) {
        return vocabulary.status();
    }
    if (Status written = WriteVocabulary(db, *vocabulary, stamp); !written) {
        return written;
    }
    if (sqlite3_exec(db,
                     "INSERT INTO vocabulary_grams(vocabulary_grams) VALUES('rebuild'); "
                     "INSERT INTO words(words) VALUES('optimize'); "
                     "INSERT INTO vocabulary_grams(vocabulary_grams) VALUES('optimize');",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        return DbError(db, "cannot finish the index");
    }
    // Merging the index leaves the pages of its parts free; the vacuum gives them back.
    if (sqlite3_exec(db, "COMMIT; VACUUM;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return DbError(db, "cannot finish the index");
    }
    return Status::Ok();
}

// Writes the index at file through a temporary file beside it, renamed into place when whole.
Status WriteIndexFile(const fs::path& file, std::string_view stamp,
                      const std::function<Result<bool>(DocumentWriter&)>& next,
                      const std::function<bool()>& stopped);

}  // namespace

namespace {

Status WriteIndexFile(const fs::path& file, std::string_view stamp,
                      const std::function<Result<bool>(DocumentWriter&)>& next,
                      const std::function<bool()>& stopped) {
    static std::atomic<int> serial{0};
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    fs::path temporary = file;
    temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    fs::remove(temporary, ec);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(temporary.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        Status failed = Status::Error("cannot create " + temporary.string() + ": " +
                                      (db ? sqlite3_errmsg(db) : "no memory"));
        sqlite3_close_v2(db);
        fs::remove(temporary, ec);
        return failed;
    }
    if (stopped) {
        // Every few thousand steps of SQLite's machine; a true answer interrupts the statement.
        sqlite3_progress_handler(
            db, 4096,
            [](void* asked) {
                return (*static_cast<const std::function<bool()>*>(asked))() ? 1 : 0;
            },
            const_cast<void*>(static_cast<const void*>(&stopped)));
    }
    Status filled = Fill(db, stamp, next);
    if (filled && stopped && stopped()) {
        filled = Status::Error("stopped before the index was complete");
    }
    if (filled && sqlite3_close(db) != SQLITE_OK) {
        filled = DbError(db, "cannot close the index");
    }
    if (!filled) {
        sqlite3_close_v2(db);
        fs::remove(temporary, ec);
        return filled;
    }
    // A rename cannot replace a directory; nothing but an index belongs at this path.
    if (fs::symlink_status(file, ec).type() == fs::file_type::directory) {
        fs::remove_all(file, ec);
    }
    fs::rename(temporary, file, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return Status::Error("cannot move the index into place: " + file.string());
    }
    return Status::Ok();
}

}  // namespace

Status TextIndex::Write(const fs::path& file, std::string_view stamp,
                        const std::vector<TextPart>& parts, const std::function<bool()>& stopped) {
    const std::vector<DocumentParts> documents = GroupDocuments(parts);
    std::size_t at = 0;
    return WriteIndexFile(
        file, stamp,
        [&](DocumentWriter& writer) -> Result<bool> {
            if (at == documents.size()) {
                return false;
            }
            if (Status added = writer.Add(documents[at++]); !added) {
                return added;
            }
            return true;
        },
        stopped);
}

Status TextIndex::WriteDocuments(const fs::path& file, std::string_view stamp,
                                 const NextDocument& next, const std::function<bool()>& stopped) {
    std::vector<TextPart> parts;
    return WriteIndexFile(
        file, stamp,
        [&](DocumentWriter& writer) -> Result<bool> {
            parts.clear();
            if (!next(parts)) {
                return false;
            }
            if (parts.empty()) {
                return true;
            }
            DocumentParts doc{parts.front().language, parts.front().document, {}};
            for (const TextPart& part : parts) {
                if (part.language != doc.language || part.document != doc.name) {
                    return Result<bool>::Error("a document's parts name another document");
                }
                doc.parts.push_back(&part);
            }
            if (Status added = writer.Add(doc); !added) {
                return added;
            }
            return true;
        },
        stopped);
}

namespace {

// vireon_score(words): what a document found by a search scores. For each word the query
// names, its title column counts kTitleWeight and its count columns the parts holding it, each
// kPartWeight.
void ScoreDocument(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int,
                   sqlite3_value**) {
    double score = 0;
    const int phrases = api->xPhraseCount(fts);
    for (int phrase = 0; phrase < phrases; ++phrase) {
        Fts5PhraseIter at;
        int column = 0;
        if (api->xPhraseFirstColumn(fts, phrase, &at, &column) != SQLITE_OK) {
            sqlite3_result_error(result, "cannot score a document", -1);
            return;
        }
        for (; column >= 0; api->xPhraseNextColumn(fts, &at, &column)) {
            score += column == 0 ? TextIndex::kTitleWeight
                                 : TextIndex::kPartWeight * static_cast<double>(1 << (column - 1));
        }
    }
    sqlite3_result_double(result, score);
}

// Makes vireon_score known to the connection.
bool AddScoreFunction(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return false;
    }
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    return api != nullptr &&
           api->xCreateFunction(api, "vireon_score", nullptr, &ScoreDocument, nullptr) == SQLITE_OK;
}

}  // namespace

Result<std::unique_ptr<TextIndex>> TextIndex::Open(const fs::path& file) {
    using Out = Result<std::unique_ptr<TextIndex>>;
    if (!fs::is_regular_file(file)) {
        return Out::Error("no index at " + file.string());
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : "no memory";
        sqlite3_close_v2(db);
        return Out::Error("cannot open " + file.string() + ": " + message);
    }
    if (!AddScoreFunction(db)) {
        sqlite3_close_v2(db);
        return Out::Error("this SQLite has no FTS5: " + file.string());
    }
    std::unique_ptr<TextIndex> index(new TextIndex(db));
    Statement check(db, "SELECT value FROM meta WHERE key = 'stamp'");
    if (!check.ok() || check.Step() != SQLITE_ROW) {
        return Out::Error("not an index: " + file.string());
    }
    return index;
}

Result<std::string> TextIndex::StampOf(const fs::path& file) {
    auto index = Open(file);
    if (!index) {
        return index.status();
    }
    return (*index)->Stamp();
}

Result<std::string> TextIndex::Stamp() const {
    Statement stamp(db_, "SELECT value FROM meta WHERE key = 'stamp'");
    if (!stamp.ok() || stamp.Step() != SQLITE_ROW) {
        return Result<std::string>::Error(std::string("no stamp: ") + sqlite3_errmsg(db_));
    }
    return stamp.ColumnText(0);
}

// The statements of the searches, each prepared the first time it is used; a statement that
// does not prepare (a damaged index) stays unprepared and its search fails.
struct TextIndex::Queries {
    explicit Queries(sqlite3* db) : db(db) {}
    sqlite3* db;
    std::unique_ptr<Statement> range, prefix, holding, rank, texts, document, name;

    Statement* Get(std::unique_ptr<Statement>& slot, const char* sql) {
        if (!slot) {
            slot = std::make_unique<Statement>(db, sql);
        }
        if (!slot->ok()) {
            return nullptr;
        }
        slot->Reset();
        return slot.get();
    }
    // Ends every statement's read, so that no search keeps the file's snapshot open after it.
    void EndReads() {
        for (auto* slot : {&range, &prefix, &holding, &rank, &texts, &document, &name}) {
            if (*slot) {
                sqlite3_reset((*slot)->get());
            }
        }
    }
};

TextIndex::TextIndex(sqlite3* db) : db_(db), queries_(std::make_unique<Queries>(db)) {}

TextIndex::~TextIndex() {
    queries_.reset();  // the statements before the connection they belong to
    sqlite3_close_v2(db_);
}

// The indexed words that stand for a typed word: those holding it (three characters or more,
// through the vocabulary's trigrams) or starting with it (fewer).
Result<std::vector<std::string>> TextIndex::Expand(const std::string& typed) const {
    std::vector<std::string> out;
    std::string grams = TrigramQuery(typed);
    if (grams.empty()) {
        Statement* prefix =
            queries_->Get(queries_->prefix,
                          "SELECT word FROM vocabulary WHERE word >= ?1 ORDER BY word LIMIT ?2");
        if (!prefix) {
            return Result<std::vector<std::string>>::Error(sqlite3_errmsg(db_));
        }
        prefix->Text(1, typed);
        prefix->Int(2, kMaxExpansion);
        while (prefix->Step() == SQLITE_ROW) {
            std::string word = prefix->ColumnText(0);
            if (word.compare(0, typed.size(), typed) != 0) {
                break;
            }
            out.push_back(std::move(word));
        }
        return out;
    }
    Statement* holding =
        queries_->Get(queries_->holding,
                      "SELECT vocabulary.word FROM vocabulary_grams JOIN vocabulary ON "
                      "vocabulary.id = vocabulary_grams.rowid WHERE vocabulary_grams MATCH ?1");
    if (!holding) {
        return Result<std::vector<std::string>>::Error(sqlite3_errmsg(db_));
    }
    holding->Text(1, grams);
    while (holding->Step() == SQLITE_ROW && out.size() < static_cast<std::size_t>(kMaxExpansion)) {
        std::string word = holding->ColumnText(0);
        // The trigrams can meet without forming the word; the word itself confirms it.
        if (word.find(typed) != std::string::npos) {
            out.push_back(std::move(word));
        }
    }
    return out;
}

Result<std::vector<TextHit>> TextIndex::Search(std::string_view language,
                                               const std::vector<std::string>& words,
                                               std::size_t limit) const {
    using Out = Result<std::vector<TextHit>>;
    bool longEnough = std::any_of(words.begin(), words.end(),
                                  [](const std::string& w) { return !TrigramQuery(w).empty(); });
    if (!longEnough || limit == 0) {
        return std::vector<TextHit>{};
    }
    Result<DocumentRange> range = RangeOf(language);
    if (!range) {
        return Out(range.status());
    }
    if (range->last < range->first) {
        return std::vector<TextHit>{};  // no document in that language
    }
    auto ranked = Rank(words, *range, limit);
    Out hits = ranked ? Hits(*ranked, words) : Out(ranked.status());
    queries_->EndReads();
    return hits;
}

Result<TextIndex::DocumentRange> TextIndex::RangeOf(std::string_view language) const {
    Statement* range =
        queries_->Get(queries_->range, "SELECT first, last FROM languages WHERE language = ?1");
    if (!range) {
        return Result<DocumentRange>(SearchError());
    }
    range->Text(1, language);
    int step = range->Step();
    if (step == SQLITE_DONE) {
        return DocumentRange{};
    }
    if (step != SQLITE_ROW) {
        return Result<DocumentRange>(SearchError());
    }
    DocumentRange out{range->ColumnInt(0), range->ColumnInt(1)};
    // A language table that claims more documents than any index of a guide has is damage.
    if (out.last - out.first >= (std::int64_t{1} << 24)) {
        return Result<DocumentRange>::Error("cannot search: the index's languages are damaged");
    }
    return out;
}

// The best documents of the range holding every word, ranked and cut to `limit` by SQLite:
// FTS5 finds the documents that hold each word (one of the vocabulary words it stands for),
// the score function weighs what it found, and only the best `limit` come out.
Result<std::vector<std::pair<std::int64_t, double>>> TextIndex::Rank(
    const std::vector<std::string>& words, DocumentRange range, std::size_t limit) const {
    using Out = Result<std::vector<std::pair<std::int64_t, double>>>;
    std::string query;
    for (const std::string& typed : words) {
        auto expanded = Expand(typed);
        if (!expanded) {
            return Out(SearchError());
        }
        if (expanded->empty()) {
            return std::vector<std::pair<std::int64_t, double>>{};
        }
        std::string any;
        for (const std::string& word : *expanded) {
            any += (any.empty() ? "" : " OR ") + Quoted(word);
        }
        query += (query.empty() ? "(" : " AND (") + any + ")";
    }
    Statement* ranked = queries_->Get(
        queries_->rank,
        "SELECT rowid, vireon_score(words) AS score FROM words WHERE words MATCH ?1 AND "
        "rowid BETWEEN ?2 AND ?3 ORDER BY score DESC, rowid LIMIT ?4");
    if (!ranked) {
        return Out(SearchError());
    }
    ranked->Text(1, query);
    ranked->Int(2, range.first);
    ranked->Int(3, range.last);
    ranked->Int(4, static_cast<sqlite3_int64>(std::min<std::size_t>(limit, 1u << 30)));
    std::vector<std::pair<std::int64_t, double>> out;
    int step;
    while ((step = ranked->Step()) == SQLITE_ROW) {
        out.emplace_back(ranked->ColumnInt(0), sqlite3_column_double(ranked->get(), 1));
    }
    if (step != SQLITE_DONE) {
        return Out(SearchError());
    }
    return out;
}

Result<TextIndex::Parts> TextIndex::PartsOfNumber(std::int64_t document) const {
    Statement* texts =
        queries_->Get(queries_->texts, "SELECT size, parts FROM texts WHERE id = ?1");
    if (!texts) {
        return Result<Parts>(SearchError());
    }
    texts->Int(1, document);
    int step = texts->Step();
    if (step == SQLITE_DONE) {
        return Parts{};
    }
    if (step != SQLITE_ROW) {
        return Result<Parts>(SearchError());
    }
    const sqlite3_int64 size = texts->ColumnInt(0);
    std::string_view deflated = texts->ColumnBlob(1);
    // A document's texts are a page's: a size beyond any page's is damage, not a record.
    constexpr sqlite3_int64 kMaxRecord = 64 << 20;
    std::string raw(static_cast<std::size_t>(std::clamp<sqlite3_int64>(size, 0, kMaxRecord)), '\0');
    uLongf length = static_cast<uLongf>(raw.size());
    std::optional<Parts> parts;
    if (size >= 0 && size <= kMaxRecord &&
        uncompress(reinterpret_cast<Bytef*>(raw.data()), &length,
                   reinterpret_cast<const Bytef*>(deflated.data()),
                   static_cast<uLong>(deflated.size())) == Z_OK &&
        length == raw.size()) {
        parts = DecodeParts(raw);
    }
    if (!parts) {
        return Result<Parts>::Error("cannot search: a document's texts in the index are damaged");
    }
    return std::move(*parts);
}

Result<TextIndex::Parts> TextIndex::PartsOf(std::string_view language,
                                            std::string_view document) const {
    Statement* find =
        queries_->Get(queries_->document,
                      "SELECT documents.id FROM documents JOIN languages ON documents.id BETWEEN "
                      "languages.first AND languages.last WHERE languages.language = ?1 AND "
                      "documents.name = ?2");
    if (!find) {
        return Result<Parts>(SearchError());
    }
    find->Text(1, language);
    find->Text(2, document);
    int step = find->Step();
    if (step == SQLITE_DONE) {
        return Parts{};
    }
    if (step != SQLITE_ROW) {
        return Result<Parts>(SearchError());
    }
    Result<Parts> parts = PartsOfNumber(find->ColumnInt(0));
    queries_->EndReads();
    return parts;
}

Result<std::vector<TextHit>> TextIndex::Hits(
    const std::vector<std::pair<std::int64_t, double>>& ranked,
    const std::vector<std::string>& words) const {
    std::vector<TextHit> hits;
    for (const auto& [document, score] : ranked) {
        TextHit hit;
        Statement* name = queries_->Get(queries_->name, "SELECT name FROM documents WHERE id = ?1");
        if (!name) {
            return Result<std::vector<TextHit>>(SearchError());
        }
        name->Int(1, document);
        if (name->Step() == SQLITE_ROW) {
            hit.document = name->ColumnText(0);
        }
        hit.score = score;
        Result<Parts> parts = PartsOfNumber(document);
        if (!parts) {
            return Result<std::vector<TextHit>>(parts.status());
        }
        PlaceHit(hit, *parts, words);
        hits.push_back(std::move(hit));
    }
    return hits;
}

Status TextIndex::Check() const {
    for (const TableProbe& probe : kTableProbes) {
        Statement read(db_, probe.query);
        int step = read.ok() ? read.Step() : SQLITE_ERROR;
        if (step != SQLITE_ROW && step != SQLITE_DONE) {
            return DbError(db_, std::string("the index's table ") + probe.table + " is unreadable");
        }
    }
    Statement check(db_, "PRAGMA quick_check");
    if (!check.ok()) {
        return DbError(db_, "the index cannot be checked");
    }
    int step = check.Step();
    if (step != SQLITE_ROW) {
        return DbError(db_, "the index cannot be checked");
    }
    if (std::string result = check.ColumnText(0); result != "ok") {
        return Status::Error("the index is damaged: " + result);
    }
    return Status::Ok();
}

Result<std::vector<std::pair<std::string, std::string>>> TextIndex::Documents() const {
    using Out = Result<std::vector<std::pair<std::string, std::string>>>;
    Statement all(db_,
                  "SELECT languages.language, documents.name FROM documents JOIN languages ON "
                  "documents.id BETWEEN languages.first AND languages.last ORDER BY documents.id");
    if (!all.ok()) {
        return Out::Error(std::string("cannot list the index: ") + sqlite3_errmsg(db_));
    }
    std::vector<std::pair<std::string, std::string>> out;
    int step;
    while ((step = all.Step()) == SQLITE_ROW) {
        out.emplace_back(all.ColumnText(0), all.ColumnText(1));
    }
    if (step != SQLITE_DONE) {
        return Out::Error(std::string("cannot list the index: ") + sqlite3_errmsg(db_));
    }
    return out;
}

Result<bool> TextIndex::PartHolds(std::string_view language, std::string_view document, int part,
                                  const std::vector<std::string>& words) const {
    auto error = [this] {
        return Result<bool>::Error(std::string("cannot read the index: ") + sqlite3_errmsg(db_));
    };
    Statement find(db_,
                   "SELECT documents.id FROM documents JOIN languages ON documents.id BETWEEN "
                   "languages.first AND languages.last WHERE languages.language = ?1 AND "
                   "documents.name = ?2");
    if (!find.ok()) {
        return error();
    }
    find.Text(1, language);
    find.Text(2, document);
    int step = find.Step();
    if (step == SQLITE_DONE) {
        return false;
    }
    if (step != SQLITE_ROW) {
        return error();
    }
    const sqlite3_int64 id = find.ColumnInt(0);
    // The kept text of the part holds every word, as a whole word...
    Result<Parts> parts = PartsOfNumber(id);
    if (!parts) {
        return Result<bool>(parts.status());
    }
    auto kept = std::find_if(parts->begin(), parts->end(),
                             [part](const auto& entry) { return entry.first == part; });
    if (kept == parts->end()) {
        return false;
    }
    std::vector<std::string> held = SearchWords(kept->second);
    for (const std::string& word : words) {
        if (std::find(held.begin(), held.end(), word) == held.end()) {
            return false;
        }
    }
    // ... and the word index has them under the document, in the part's column.
    std::string query;
    for (const std::string& word : words) {
        query += (query.empty() ? "" : " ") + Quoted(word);
    }
    if (query.empty()) {
        return true;
    }
    query = std::string(part == kTitlePart ? "title" : "- title") + " : (" + query + ")";
    Statement holds(db_, "SELECT rowid FROM words WHERE words MATCH ?1 AND rowid = ?2");
    if (!holds.ok()) {
        return error();
    }
    holds.Text(1, query);
    holds.Int(2, id);
    step = holds.Step();
    if (step != SQLITE_ROW && step != SQLITE_DONE) {
        return error();
    }
    return step == SQLITE_ROW;
}

Status TextIndex::SearchError() const {
    return Status::Error(std::string("cannot search: ") + sqlite3_errmsg(db_));
}

// Fills in the title and the place of the match. If there are no words, or no part contains the
// first one, the part that Search chose stays.
void TextIndex::PlaceHit(TextHit& hit, const std::vector<std::pair<int, std::string>>& parts,
                         const std::vector<std::string>& words) {
    for (const auto& [part, text] : parts) {
        if (part == kTitlePart) {
            hit.title = text;
        }
    }
    if (words.empty()) {
        return;
    }
    // Where to show the hit: the first part, in reading order, holding the first word.
    for (const auto& [part, text] : parts) {
        // The search runs on the folded text, while the hit must point into the original. Folding
        // can change byte lengths, so offsets are translated through origin, which gives the
        // original offset for a folded one.
        FoldedText folded = FoldWithOrigins(text);
        std::size_t at = folded.text.find(words.front());
        if (at == std::string::npos) {
            continue;
        }
        std::size_t end = at + words.front().size();
        hit.part = part;
        hit.text = text;
        hit.at = folded.origin[at];
        // A match that reaches the end of the folded text may have no origin entry after it; the
        // original's size then marks the end. Where folding keeps offsets, "haus" in "Bar Haus"
        // has at = 4 and end = 8, so the length is 8 - 4 = 4.
        std::size_t originEnd = end < folded.origin.size() ? folded.origin[end] : text.size();
        hit.length = originEnd - hit.at;
        return;
    }
}

}  // namespace vireon
