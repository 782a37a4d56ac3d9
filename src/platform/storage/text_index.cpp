#include "platform/storage/text_index.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_map>

#include "platform/text/search_folding.h"

namespace vireon {

namespace fs = std::filesystem;

namespace {

// A part's id says where it belongs: its document's number times kPartsPerDocument, plus the
// part's place + 1 (0 for the title). A language's documents have consecutive numbers, so one
// id range selects a language, and the word index alone tells which parts of which documents
// hold a word.
constexpr sqlite3_int64 kPartsPerDocument = 4096;
// How many vocabulary words one typed word may stand for (the first letters of a common word).
constexpr int kMaxExpansion = 400;

// The "ascii" tokenizer splits exactly as SearchWords does on folded text: ASCII letters and
// digits and every non-ASCII character belong to words, everything else separates.
constexpr const char* kSchema = R"(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE languages(language TEXT PRIMARY KEY, first INTEGER NOT NULL, last INTEGER NOT NULL);
CREATE TABLE documents(id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE VIRTUAL TABLE words USING fts5(folded, tokenize='ascii', detail='none', content='');
CREATE TABLE vocabulary(id INTEGER PRIMARY KEY, word TEXT NOT NULL UNIQUE);
CREATE VIRTUAL TABLE vocabulary_grams USING fts5(word, tokenize='trigram', detail='none',
                                                content='vocabulary', content_rowid='id');
)";

class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        ok_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) == SQLITE_OK;
    }
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return ok_; }
    sqlite3_stmt* get() const { return s_; }
    void Text(int index, std::string_view text) {
        sqlite3_bind_text(s_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void Int(int index, sqlite3_int64 value) { sqlite3_bind_int64(s_, index, value); }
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

private:
    sqlite3_stmt* s_ = nullptr;
    bool ok_ = false;
};

Status DbError(sqlite3* db, const std::string& what) {
    return Status::Error(what + ": " + sqlite3_errmsg(db));
}

// The characters of a folded word, each as its UTF-8 bytes.
std::vector<std::string_view> Characters(std::string_view word) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < word.size()) {
        auto byte = static_cast<unsigned char>(word[at]);
        std::size_t length = byte < 0x80             ? 1
                             : (byte & 0xE0) == 0xC0 ? 2
                             : (byte & 0xF0) == 0xE0 ? 3
                             : (byte & 0xF8) == 0xF0 ? 4
                                                     : 1;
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
    {"words", "SELECT rowid FROM words WHERE words MATCH 'a' LIMIT 1"},
    {"vocabulary_grams",
     "SELECT rowid FROM vocabulary_grams WHERE vocabulary_grams MATCH '\"abc\"' LIMIT 1"},
};

// Documents numbered language by language, in the order the parts name them, so that the
// documents of one language are one range of ids.
struct DocumentNumbers {
    std::vector<std::string> languages;
    std::map<std::string, std::vector<std::string>> documentsOf;
    std::map<std::pair<std::string, std::string>, sqlite3_int64> numberOf;
};

DocumentNumbers NumberDocuments(const std::vector<TextPart>& parts) {
    DocumentNumbers numbers;
    for (const TextPart& entry : parts) {
        if (!numbers.documentsOf.count(entry.language)) {
            numbers.languages.push_back(entry.language);
        }
        auto& names = numbers.documentsOf[entry.language];
        if (numbers.numberOf.emplace(std::make_pair(entry.language, entry.document), 0).second) {
            names.push_back(entry.document);
        }
    }
    sqlite3_int64 next = 1;
    for (const std::string& code : numbers.languages) {
        for (const std::string& name : numbers.documentsOf[code]) {
            numbers.numberOf[{code, name}] = next++;
        }
    }
    return numbers;
}

// The documents' names and each language's range of document numbers.
Status WriteDocuments(sqlite3* db, const DocumentNumbers& numbers) {
    Statement language(db, "INSERT INTO languages(language, first, last) VALUES(?1, ?2, ?3)");
    Statement document(db, "INSERT INTO documents(id, name) VALUES(?1, ?2)");
    if (!language.ok() || !document.ok()) {
        return DbError(db, "cannot prepare the index");
    }
    for (const std::string& code : numbers.languages) {
        const std::vector<std::string>& names = numbers.documentsOf.at(code);
        sqlite3_int64 first = numbers.numberOf.at({code, names.front()});
        for (const std::string& name : names) {
            document.Int(1, numbers.numberOf.at({code, name}));
            document.Text(2, name);
            if (document.Step() != SQLITE_DONE) {
                return DbError(db, "cannot write the index");
            }
            document.Reset();
        }
        language.Text(1, code);
        language.Int(2, first);
        language.Int(3, first + static_cast<sqlite3_int64>(names.size()) - 1);
        if (language.Step() != SQLITE_DONE) {
            return DbError(db, "cannot write the index");
        }
        language.Reset();
    }
    return Status::Ok();
}

// The folded words of every part, under the part's id; gives the vocabulary, every word once.
Result<std::set<std::string>> WriteWords(sqlite3* db, const std::vector<TextPart>& parts,
                                         const DocumentNumbers& numbers) {
    using Out = Result<std::set<std::string>>;
    Statement word(db, "INSERT INTO words(rowid, folded) VALUES(?1, ?2)");
    if (!word.ok()) {
        return Out(DbError(db, "cannot prepare the index"));
    }
    std::set<std::string> vocabulary;
    for (const TextPart& entry : parts) {
        // A document's parts beyond what an id can name are left out of the index.
        if (entry.part + 1 < 0 || entry.part + 1 >= kPartsPerDocument) {
            continue;
        }
        sqlite3_int64 id =
            numbers.numberOf.at({entry.language, entry.document}) * kPartsPerDocument + entry.part +
            1;
        std::string folded;
        for (const std::string& w : SearchWords(entry.text)) {
            folded += (folded.empty() ? "" : " ") + w;
            vocabulary.insert(w);
        }
        word.Int(1, id);
        word.Text(2, folded);
        if (word.Step() != SQLITE_DONE) {
            return Out(DbError(db, "cannot write the index"));
        }
        word.Reset();
    }
    return vocabulary;
}

Status WriteVocabulary(sqlite3* db, const std::set<std::string>& words, std::string_view stamp) {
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

// The whole index into an open, empty database: schema, documents, words, vocabulary, stamp,
// then the word and trigram indexes merged and the file compacted.
Status Fill(sqlite3* db, std::string_view stamp, const std::vector<TextPart>& parts) {
    // The file is renamed into place only when complete, so it needs no journal of its own.
    if (sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;", nullptr,
                     nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return DbError(db, "cannot set up the index");
    }
    DocumentNumbers numbers = NumberDocuments(parts);
    if (Status written = WriteDocuments(db, numbers); !written) {
        return written;
    }
    Result<std::set<std::string>> vocabulary = WriteWords(db, parts, numbers);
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

}  // namespace

Status TextIndex::Write(const fs::path& file, std::string_view stamp,
                        const std::vector<TextPart>& parts) {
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
    Status filled = Fill(db, stamp, parts);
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

TextIndex::~TextIndex() {
    sqlite3_close_v2(db_);
}

// The indexed words that stand for a typed word: those holding it (three characters or more,
// through the vocabulary's trigrams) or starting with it (fewer).
Result<std::vector<std::string>> TextIndex::Expand(const std::string& typed) const {
    std::vector<std::string> out;
    std::string grams = TrigramQuery(typed);
    if (grams.empty()) {
        Statement prefix(db_,
                         "SELECT word FROM vocabulary WHERE word >= ?1 ORDER BY word LIMIT ?2");
        if (!prefix.ok()) {
            return Result<std::vector<std::string>>::Error(sqlite3_errmsg(db_));
        }
        prefix.Text(1, typed);
        prefix.Int(2, kMaxExpansion);
        while (prefix.Step() == SQLITE_ROW) {
            std::string word = prefix.ColumnText(0);
            if (word.compare(0, typed.size(), typed) != 0) {
                break;
            }
            out.push_back(std::move(word));
        }
        return out;
    }
    Statement holding(db_,
                      "SELECT vocabulary.word FROM vocabulary_grams JOIN vocabulary ON "
                      "vocabulary.id = vocabulary_grams.rowid WHERE vocabulary_grams MATCH ?1");
    if (!holding.ok()) {
        return Result<std::vector<std::string>>::Error(sqlite3_errmsg(db_));
    }
    holding.Text(1, grams);
    while (holding.Step() == SQLITE_ROW && out.size() < static_cast<std::size_t>(kMaxExpansion)) {
        std::string word = holding.ColumnText(0);
        // The trigrams can meet without forming the word; the word itself confirms it.
        if (word.find(typed) != std::string::npos) {
            out.push_back(std::move(word));
        }
    }
    return out;
}

Result<std::vector<TextHit>> TextIndex::Search(std::string_view language,
                                               const std::vector<std::string>& words,
                                               std::size_t limit, const PartsOf& partsOf) const {
    using Out = Result<std::vector<TextHit>>;
    bool longEnough = std::any_of(words.begin(), words.end(),
                                  [](const std::string& w) { return !TrigramQuery(w).empty(); });
    if (!longEnough || limit == 0) {
        return std::vector<TextHit>{};
    }
    Result<std::optional<IdRange>> range = RangeOf(language);
    if (!range) {
        return Out(range.status());
    }
    if (!*range) {
        return std::vector<TextHit>{};  // no document in that language
    }
    Result<Candidates> candidates = Score(words, **range);
    if (!candidates) {
        return Out(candidates.status());
    }
    return Hits(Rank(*candidates, words.size(), limit), words, partsOf);
}

Result<std::optional<TextIndex::IdRange>> TextIndex::RangeOf(std::string_view language) const {
    using Out = Result<std::optional<IdRange>>;
    Statement range(db_, "SELECT first, last FROM languages WHERE language = ?1");
    if (!range.ok()) {
        return Out(SearchError());
    }
    range.Text(1, language);
    if (range.Step() != SQLITE_ROW) {
        return std::optional<IdRange>();
    }
    return std::optional<IdRange>(
        IdRange{range.ColumnInt(0) * kPartsPerDocument,
                range.ColumnInt(1) * kPartsPerDocument + kPartsPerDocument - 1});
}

// Word by word, the documents that held every word so far, with their scores. A document
// that misses a word drops out; once none is left the rest of the words are not looked up.
Result<TextIndex::Candidates> TextIndex::Score(const std::vector<std::string>& words,
                                               IdRange range) const {
    Candidates candidates;
    Statement parts(db_,
                    "SELECT rowid FROM words WHERE words MATCH ?1 AND rowid BETWEEN ?2 AND ?3");
    if (!parts.ok()) {
        return Result<Candidates>(SearchError());
    }
    for (std::size_t w = 0; w < words.size(); ++w) {
        auto expanded = Expand(words[w]);
        if (!expanded) {
            return Result<Candidates>(SearchError());
        }
        if (expanded->empty()) {
            return Candidates{};
        }
        std::string query;
        for (const std::string& word : *expanded) {
            query += (query.empty() ? "\"" : " OR \"") + word + "\"";
        }
        parts.Reset();
        parts.Text(1, query);
        parts.Int(2, range.low);
        parts.Int(3, range.high);
        int step;
        while ((step = parts.Step()) == SQLITE_ROW) {
            sqlite3_int64 id = parts.ColumnInt(0);
            sqlite3_int64 document = id / kPartsPerDocument;
            int part = static_cast<int>(id % kPartsPerDocument) - 1;
            auto found = candidates.find(document);
            if (w == 0 && found == candidates.end()) {
                found = candidates.emplace(document, Candidate{}).first;
            }
            // Only documents that held every earlier word can still hold them all.
            if (found == candidates.end() || found->second.words < w) {
                continue;
            }
            found->second.words = w + 1;
            found->second.score += part == kTitlePart ? kTitleWeight : kPartWeight;
            if (w == 0) {
                found->second.firstPart = std::min(found->second.firstPart, part);
            }
        }
        if (step != SQLITE_DONE) {
            return Result<Candidates>(SearchError());
        }
    }
    return candidates;
}

// The documents that held all `wordCount` words, best score first, the earlier document first
// among equals; at most `limit`.
std::vector<std::pair<std::int64_t, const TextIndex::Candidate*>> TextIndex::Rank(
    const Candidates& candidates, std::size_t wordCount, std::size_t limit) {
    std::vector<std::pair<std::int64_t, const Candidate*>> ranked;
    for (const auto& [document, candidate] : candidates) {
        if (candidate.words == wordCount) {
            ranked.emplace_back(document, &candidate);
        }
    }
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.second->score != b.second->score ? a.second->score > b.second->score
                                                  : a.first < b.first;
    });
    if (ranked.size() > limit) {
        ranked.resize(limit);
    }
    return ranked;
}

Result<std::vector<TextHit>> TextIndex::Hits(
    const std::vector<std::pair<std::int64_t, const Candidate*>>& ranked,
    const std::vector<std::string>& words, const PartsOf& partsOf) const {
    Statement name(db_, "SELECT name FROM documents WHERE id = ?1");
    if (!name.ok()) {
        return Result<std::vector<TextHit>>(SearchError());
    }
    std::vector<TextHit> hits;
    for (const auto& [document, candidate] : ranked) {
        TextHit hit;
        name.Reset();
        name.Int(1, document);
        if (name.Step() == SQLITE_ROW) {
            hit.document = name.ColumnText(0);
        }
        hit.part = candidate->firstPart;
        hit.score = candidate->score;
        if (partsOf) {
            PlaceHit(hit, partsOf(hit.document), words);
        }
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
    if (part + 1 < 0 || part + 1 >= kPartsPerDocument) {
        return false;
    }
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
    const sqlite3_int64 id = find.ColumnInt(0) * kPartsPerDocument + part + 1;
    std::string query;
    for (const std::string& word : words) {
        query += (query.empty() ? "" : " ") + Quoted(word);
    }
    if (query.empty()) {
        return true;
    }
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
        FoldedText folded = FoldWithOrigins(text);
        std::size_t at = folded.text.find(words.front());
        if (at == std::string::npos) {
            continue;
        }
        std::size_t end = at + words.front().size();
        hit.part = part;
        hit.text = text;
        hit.at = folded.origin[at];
        std::size_t originEnd = end < folded.origin.size() ? folded.origin[end] : text.size();
        hit.length = originEnd - hit.at;
        return;
    }
}

}  // namespace vireon
