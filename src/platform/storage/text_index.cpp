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

constexpr const char* kSchema = R"(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE parts(id INTEGER PRIMARY KEY, language TEXT NOT NULL, document TEXT NOT NULL,
                   part INTEGER NOT NULL, text TEXT NOT NULL);
CREATE INDEX parts_by_document ON parts(language, document);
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

std::size_t CountOccurrences(std::string_view text, std::string_view word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string_view::npos;
         at = text.find(word, at + word.size())) {
        ++count;
    }
    return count;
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
        Statement part(
            db, "INSERT INTO parts(id, language, document, part, text) VALUES(?1, ?2, ?3, ?4, ?5)");
        Statement gram(db, "INSERT INTO grams(rowid, folded) VALUES(?1, ?2)");
        Statement meta(db, "INSERT INTO meta(key, value) VALUES('stamp', ?1)");
        if (!part.ok() || !gram.ok() || !meta.ok()) {
            return fail("cannot prepare the index");
        }
        sqlite3_int64 id = 0;
        for (const TextPart& entry : parts) {
            ++id;
            part.Int(1, id);
            part.Text(2, entry.language);
            part.Text(3, entry.document);
            part.Int(4, entry.part);
            part.Text(5, entry.text);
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
    std::vector<std::string> narrowing;
    for (const std::string& word : words) {
        (TrigramQuery(word).empty() ? narrowing : selecting).push_back(word);
    }
    if (selecting.empty()) {
        return std::vector<TextHit>{};
    }
    Statement candidates(db_,
                         "SELECT parts.id, parts.document, parts.part, parts.text FROM grams "
                         "JOIN parts ON parts.id = grams.rowid "
                         "WHERE grams MATCH ?1 AND parts.language = ?2");
    Statement documentParts(
        db_, "SELECT part, text FROM parts WHERE language = ?1 AND document = ?2 ORDER BY part");
    if (!candidates.ok() || !documentParts.ok()) {
        return Out::Error(std::string("cannot search: ") + sqlite3_errmsg(db_));
    }

    struct Found {
        double score = 0;
        std::size_t words = 0;
        // The first part, in reading order, holding the first selecting word.
        bool placed = false;
        int part = 0;
        std::string text;
        std::size_t at = 0;
        std::size_t length = 0;
    };
    std::map<std::string, Found> found;
    std::map<sqlite3_int64, FoldedText> foldedParts;
    for (std::size_t w = 0; w < selecting.size(); ++w) {
        const std::string& word = selecting[w];
        candidates.Reset();
        candidates.Text(1, TrigramQuery(word));
        candidates.Text(2, language);
        std::set<std::string> holding;
        int step;
        while ((step = candidates.Step()) == SQLITE_ROW) {
            std::string document = candidates.ColumnText(1);
            // Only documents that held every earlier word can still hold them all.
            if (w > 0 && (!found.count(document) || found[document].words != w)) {
                continue;
            }
            sqlite3_int64 id = candidates.ColumnInt(0);
            auto folded = foldedParts.find(id);
            if (folded == foldedParts.end()) {
                folded = foldedParts.emplace(id, FoldWithOrigins(candidates.ColumnText(3))).first;
            }
            std::size_t count = CountOccurrences(folded->second.text, word);
            if (count == 0) {
                continue;
            }
            int part = static_cast<int>(candidates.ColumnInt(2));
            Found& entry = found[document];
            if (!holding.count(document)) {
                holding.insert(document);
                entry.words = w + 1;
            }
            entry.score += static_cast<double>(std::min<std::size_t>(count, 5)) *
                           (part == kTitlePart ? 10.0 : 1.0);
            if (w == 0 && (!entry.placed || part < entry.part)) {
                std::string text = candidates.ColumnText(3);
                std::size_t at = folded->second.text.find(word);
                std::size_t end = at + word.size();
                entry.placed = true;
                entry.part = part;
                entry.at = folded->second.origin[at];
                std::size_t originEnd =
                    end < folded->second.origin.size() ? folded->second.origin[end] : text.size();
                entry.length = originEnd - entry.at;
                entry.text = std::move(text);
            }
        }
        if (step != SQLITE_DONE) {
            return Out::Error(std::string("cannot search: ") + sqlite3_errmsg(db_));
        }
    }

    std::vector<TextHit> hits;
    for (auto& [document, entry] : found) {
        if (entry.words != selecting.size()) {
            continue;
        }
        if (!narrowing.empty()) {
            // Short words narrow what the others found: they must occur in the document too.
            documentParts.Reset();
            documentParts.Text(1, language);
            documentParts.Text(2, document);
            std::string all;
            while (documentParts.Step() == SQLITE_ROW) {
                all += FoldForSearch(documentParts.ColumnText(1));
                all += '\n';
            }
            bool holdsAll = std::all_of(
                narrowing.begin(), narrowing.end(),
                [&](const std::string& word) { return all.find(word) != std::string::npos; });
            if (!holdsAll) {
                continue;
            }
        }
        hits.push_back(TextHit{document, "", entry.part, std::move(entry.text), entry.at,
                               entry.length, entry.score});
    }
    std::stable_sort(hits.begin(), hits.end(), [](const TextHit& a, const TextHit& b) {
        return a.score != b.score ? a.score > b.score : a.document < b.document;
    });
    if (hits.size() > limit) {
        hits.resize(limit);
    }
    Statement title(db_,
                    "SELECT text FROM parts WHERE language = ?1 AND document = ?2 AND part = ?3");
    for (TextHit& hit : hits) {
        title.Reset();
        title.Text(1, language);
        title.Text(2, hit.document);
        title.Int(3, kTitlePart);
        if (title.ok() && title.Step() == SQLITE_ROW) {
            hit.title = title.ColumnText(0);
        }
    }
    return hits;
}

}  // namespace vireon
