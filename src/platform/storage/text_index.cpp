#include "platform/storage/text_index.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <system_error>

#include "platform/text/search_folding.h"

namespace vireon {

namespace fs = std::filesystem;

namespace {

// A part's id says where it belongs: its document's number times kPartsPerDocument, plus the
// part's place + 1 (0 for the title). A language's documents have consecutive numbers, so one
// id range selects a language, and the trigram index alone, without reading any text, tells
// which parts of which documents hold a word.
constexpr sqlite3_int64 kPartsPerDocument = 4096;

constexpr const char* kSchema = R"(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE languages(language TEXT PRIMARY KEY, first INTEGER NOT NULL, last INTEGER NOT NULL);
CREATE TABLE documents(id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE parts(id INTEGER PRIMARY KEY, text TEXT NOT NULL);
CREATE VIRTUAL TABLE grams USING fts5(folded, tokenize='trigram', detail='none', content='');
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

// An FTS5 expression that every part holding `word` matches: all its trigrams, each quoted
// (a quote inside is doubled, so nothing typed can change the expression). Empty for a word of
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
        std::string quoted = "\"";
        for (char c : gram) {
            quoted += c;
            if (c == '"') {
                quoted += '"';
            }
        }
        quoted += '"';
        query += (query.empty() ? "" : " AND ") + quoted;
    }
    return query;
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
    auto fail = [&](const std::string& what) {
        Status failed = DbError(db, what);
        sqlite3_close_v2(db);
        fs::remove(temporary, ec);
        return failed;
    };
    // The file is renamed into place only when complete, so it needs no journal of its own.
    if (sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;", nullptr,
                     nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return fail("cannot set up the index");
    }
    {
        // Documents numbered language by language, in the order the parts name them.
        std::vector<std::string> languageOrder;
        std::map<std::string, std::vector<std::string>> documentsOf;
        std::map<std::pair<std::string, std::string>, sqlite3_int64> numberOf;
        for (const TextPart& entry : parts) {
            if (!documentsOf.count(entry.language)) {
                languageOrder.push_back(entry.language);
            }
            auto& names = documentsOf[entry.language];
            if (numberOf.emplace(std::make_pair(entry.language, entry.document), 0).second) {
                names.push_back(entry.document);
            }
        }
        Statement language(db, "INSERT INTO languages(language, first, last) VALUES(?1, ?2, ?3)");
        Statement document(db, "INSERT INTO documents(id, name) VALUES(?1, ?2)");
        Statement part(db, "INSERT OR REPLACE INTO parts(id, text) VALUES(?1, ?2)");
        Statement gram(db, "INSERT INTO grams(rowid, folded) VALUES(?1, ?2)");
        Statement meta(db, "INSERT INTO meta(key, value) VALUES('stamp', ?1)");
        if (!language.ok() || !document.ok() || !part.ok() || !gram.ok() || !meta.ok()) {
            return fail("cannot prepare the index");
        }
        sqlite3_int64 next = 1;
        for (const std::string& code : languageOrder) {
            sqlite3_int64 first = next;
            for (const std::string& name : documentsOf[code]) {
                numberOf[{code, name}] = next;
                document.Int(1, next);
                document.Text(2, name);
                if (document.Step() != SQLITE_DONE) {
                    return fail("cannot write the index");
                }
                document.Reset();
                ++next;
            }
            language.Text(1, code);
            language.Int(2, first);
            language.Int(3, next - 1);
            if (language.Step() != SQLITE_DONE) {
                return fail("cannot write the index");
            }
            language.Reset();
        }
        for (const TextPart& entry : parts) {
            // A document's parts beyond what an id can name are left out of the index.
            if (entry.part + 1 < 0 || entry.part + 1 >= kPartsPerDocument) {
                continue;
            }
            sqlite3_int64 id =
                numberOf[{entry.language, entry.document}] * kPartsPerDocument + entry.part + 1;
            part.Int(1, id);
            part.Text(2, entry.text);
            gram.Int(1, id);
            gram.Text(2, FoldForSearch(entry.text));
            if (part.Step() != SQLITE_DONE || gram.Step() != SQLITE_DONE) {
                return fail("cannot write the index");
            }
            part.Reset();
            gram.Reset();
        }
        meta.Text(1, stamp);
        if (meta.Step() != SQLITE_DONE) {
            return fail("cannot write the index");
        }
    }
    if (sqlite3_exec(db, "INSERT INTO grams(grams) VALUES('optimize'); COMMIT;", nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
        return fail("cannot finish the index");
    }
    if (sqlite3_close(db) != SQLITE_OK) {
        return fail("cannot close the index");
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
    Statement stamp((*index)->db_, "SELECT value FROM meta WHERE key = 'stamp'");
    if (!stamp.ok() || stamp.Step() != SQLITE_ROW) {
        return Result<std::string>::Error("not an index: " + file.string());
    }
    return stamp.ColumnText(0);
}

TextIndex::~TextIndex() {
    sqlite3_close_v2(db_);
}

Result<std::vector<TextHit>> TextIndex::Search(std::string_view language,
                                               const std::vector<std::string>& words,
                                               std::size_t limit) const {
    using Out = Result<std::vector<TextHit>>;
    std::vector<std::string> selecting;
    for (const std::string& word : words) {
        if (!TrigramQuery(word).empty()) {
            selecting.push_back(word);
        }
    }
    if (selecting.empty() || limit == 0) {
        return std::vector<TextHit>{};
    }
    auto error = [this] {
        return Out::Error(std::string("cannot search: ") + sqlite3_errmsg(db_));
    };
    Statement range(db_, "SELECT first, last FROM languages WHERE language = ?1");
    if (!range.ok()) {
        return error();
    }
    range.Text(1, language);
    if (range.Step() != SQLITE_ROW) {
        return std::vector<TextHit>{};
    }
    sqlite3_int64 low = range.ColumnInt(0) * kPartsPerDocument;
    sqlite3_int64 high = range.ColumnInt(1) * kPartsPerDocument + kPartsPerDocument - 1;

    // Which documents hold every word, from the trigram index alone: a word's trigrams all in
    // one part. The score counts the parts, a title as ten.
    struct Candidate {
        std::size_t words = 0;
        double score = 0;
    };
    std::map<sqlite3_int64, Candidate> candidates;
    Statement grams(db_,
                    "SELECT rowid FROM grams WHERE grams MATCH ?1 AND rowid BETWEEN ?2 AND ?3");
    if (!grams.ok()) {
        return error();
    }
    for (std::size_t w = 0; w < selecting.size(); ++w) {
        grams.Reset();
        grams.Text(1, TrigramQuery(selecting[w]));
        grams.Int(2, low);
        grams.Int(3, high);
        int step;
        while ((step = grams.Step()) == SQLITE_ROW) {
            sqlite3_int64 id = grams.ColumnInt(0);
            sqlite3_int64 document = id / kPartsPerDocument;
            auto found = candidates.find(document);
            if (w == 0 && found == candidates.end()) {
                found = candidates.emplace(document, Candidate{}).first;
            }
            // Only documents that held every earlier word can still hold them all.
            if (found == candidates.end() || found->second.words < w) {
                continue;
            }
            found->second.words = w + 1;
            found->second.score += id % kPartsPerDocument == 0 ? 10.0 : 1.0;
        }
        if (step != SQLITE_DONE) {
            return error();
        }
    }
    std::vector<std::pair<sqlite3_int64, double>> ranked;
    for (const auto& [document, candidate] : candidates) {
        if (candidate.words == selecting.size()) {
            ranked.emplace_back(document, candidate.score);
        }
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });

    // The best candidates are read and confirmed on their folded text (trigrams can meet
    // without forming the word, and short words narrow here), until `limit` are found.
    Statement documentParts(db_,
                            "SELECT id, text FROM parts WHERE id BETWEEN ?1 AND ?2 ORDER BY id");
    Statement documentName(db_, "SELECT name FROM documents WHERE id = ?1");
    if (!documentParts.ok() || !documentName.ok()) {
        return error();
    }
    std::vector<TextHit> hits;
    for (const auto& [document, score] : ranked) {
        if (hits.size() >= limit) {
            break;
        }
        documentParts.Reset();
        documentParts.Int(1, document * kPartsPerDocument);
        documentParts.Int(2, document * kPartsPerDocument + kPartsPerDocument - 1);
        std::vector<std::pair<int, std::string>> texts;
        std::vector<FoldedText> folded;
        while (documentParts.Step() == SQLITE_ROW) {
            texts.emplace_back(static_cast<int>(documentParts.ColumnInt(0) % kPartsPerDocument) - 1,
                               documentParts.ColumnText(1));
            folded.push_back(FoldWithOrigins(texts.back().second));
        }
        bool holdsAll = std::all_of(words.begin(), words.end(), [&](const std::string& word) {
            return std::any_of(folded.begin(), folded.end(), [&](const FoldedText& f) {
                return f.text.find(word) != std::string::npos;
            });
        });
        if (!holdsAll) {
            continue;
        }
        TextHit hit;
        hit.score = score;
        documentName.Reset();
        documentName.Int(1, document);
        if (documentName.Step() == SQLITE_ROW) {
            hit.document = documentName.ColumnText(0);
        }
        for (const auto& [part, text] : texts) {
            if (part == kTitlePart) {
                hit.title = text;
            }
        }
        // Where to show the hit: the first part, in reading order, holding the first word.
        const std::string& first = selecting.front();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            std::size_t at = folded[i].text.find(first);
            if (at == std::string::npos) {
                continue;
            }
            const std::string& text = texts[i].second;
            std::size_t end = at + first.size();
            hit.part = texts[i].first;
            hit.text = text;
            hit.at = folded[i].origin[at];
            std::size_t originEnd =
                end < folded[i].origin.size() ? folded[i].origin[end] : text.size();
            hit.length = originEnd - hit.at;
            break;
        }
        hits.push_back(std::move(hit));
    }
    return hits;
}

}  // namespace vireon
