// Search inside a guide on a generated guide of 5,000 pages in three languages (fi, sv, en):
//
//   build   the index build as the app does it (reading and parsing the page files, folding,
//           the FTS5 trigram index), against the floor of inserting the same extracted text
//           into a plain SQLite table in the same run (goal: under 2 s on 2 cores);
//   query   the time of one search per key as a user types one to four words, letter by
//           letter, with what the list of the 20 results shown needs (each one's title and the
//           text of its hit) (goal: 5 ms at most at the 99th percentile);
//   size    the index file against the size of the searched text (goal: under 30 %).
//
//   search_bench [--pages 5000] [--cpus 0,1]
// The whole run is pinned to two CPUs, as on a two-core phone: those of --cpus, or the first
// two the process may use.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_cpus.h"
#include "platform/storage/text_index.h"
#include "platform/text/search_folding.h"
#include "viewer/guide_search.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace vireon;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Words of the three languages, many of them compounds, as a machine guide has them.
const std::vector<std::string> kWords[] = {
    {"ketju",      "ketjunkiristin", "teräketju",   "laippa",       "hydrauliöljy", "öljynvaihto",
     "suodatin",   "moottori",       "käyttöohje",  "turvallisuus", "huolto",       "tarkista",
     "päivittäin", "nosturi",        "hakkuulaite", "kääntö",       "vaihda",       "kuluminen",
     "kireys",     "rasvaus",        "polttoaine",  "jäähdytin",    "ohjaamo",      "ohjaussauva",
     "hätäseis",   "paine",          "letku",       "liitin",       "venttiili",    "pumppu"},
    {"kedja",     "kedjesträckare", "svärd",    "hydraulolja", "oljebyte",    "filter",
     "motor",     "bruksanvisning", "säkerhet", "underhåll",   "kontrollera", "dagligen",
     "kran",      "aggregat",       "vridning", "byt",         "slitage",     "spänning",
     "smörjning", "bränsle",        "kylare",   "hytt",        "styrspak",    "nödstopp",
     "tryck",     "slang",          "koppling", "ventil",      "pump",        "åtgärd"},
    {"chain",    "tensioner", "bar",     "hydraulic", "oil",      "change", "filter",    "engine",
     "manual",   "safety",    "service", "check",     "daily",    "crane",  "harvester", "head",
     "rotation", "replace",   "wear",    "tension",   "greasing", "fuel",   "radiator",  "cabin",
     "joystick", "emergency", "stop",    "pressure",  "hose",     "valve"},
};
const char* kLanguages[] = {"fi", "sv", "en"};

std::string Sentence(std::mt19937& random, const std::vector<std::string>& words, int length) {
    std::string out;
    for (int i = 0; i < length; ++i) {
        out += (i ? " " : "") + words[random() % words.size()];
        // Numbers and longer, rarer words, as real text has.
        if (random() % 7 == 0) {
            out += " " + std::to_string(random() % 1000);
        }
    }
    return out + ".";
}

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        out += c == '"' ? std::string("\\\"") : std::string(1, c);
    }
    return out + "\"";
}

// A guide tree of `pages` pages per language, each with a title and 4 to 12 rows.
std::uintmax_t MakeGuide(const fs::path& guide, int pages) {
    std::mt19937 random(7);
    std::uintmax_t textBytes = 0;
    for (int l = 0; l < 3; ++l) {
        fs::path dir = guide / "pages" / kLanguages[l];
        fs::create_directories(dir);
        for (int p = 0; p < pages; ++p) {
            std::string title = Sentence(random, kWords[l], 2 + static_cast<int>(random() % 3));
            textBytes += title.size();
            std::string json = "{\"title\": " + JsonText(title) + ", \"rows\": [";
            int rows = 4 + static_cast<int>(random() % 9);
            for (int r = 0; r < rows; ++r) {
                std::string text =
                    Sentence(random, kWords[l], 10 + static_cast<int>(random() % 40));
                textBytes += text.size();
                json += std::string(r ? "," : "") +
                        "{\"components\": [{\"component_type\": \"text\", \"content\": " +
                        JsonText(text) + "}]}";
            }
            json += "]}";
            std::ofstream(dir / ("page" + std::to_string(p) + ".text"), std::ios::binary) << json;
        }
    }
    return textBytes;
}

// The floor: the same extracted text into a plain table, in one transaction.
double PlainInsert(const fs::path& file, const std::vector<TextPart>& parts) {
    fs::remove(file);
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    auto started = Clock::now();
    sqlite3_exec(db,
                 "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN; CREATE TABLE parts(id "
                 "INTEGER PRIMARY KEY, language TEXT, document TEXT, part INTEGER, text TEXT);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO parts(language, document, part, text) VALUES(?,?,?,?)", -1,
                       &insert, nullptr);
    for (const TextPart& part : parts) {
        sqlite3_bind_text(insert, 1, part.language.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, part.document.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 3, part.part);
        sqlite3_bind_text(insert, 4, part.text.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return Seconds(started);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int pages = 5000;
    std::string cpus;  // empty: the first two CPUs the process may use
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        if (name == "--pages") {
            pages = std::max(10, std::min(50000, std::atoi(argv[i + 1])));
        } else if (name == "--cpus") {
            cpus = argv[i + 1];
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    auto chosen = bench::CpusFromOption(cpus, 2);
    if (!chosen || !bench::PinTo(*chosen)) {
        std::fprintf(stderr, "search_bench: cannot run on CPUs \"%s\"\n", cpus.c_str());
        return 2;
    }
    cpus = bench::CpuListText(*chosen);

    fs::path work = fs::temp_directory_path() / ("vireon-search-bench-" + std::to_string(getpid()));
    fs::path guide = work / "offline/B1001";
    std::uintmax_t textBytes = MakeGuide(guide, pages);
    std::printf("guide: %d pages in each of 3 languages, %.1f MB of searched text; CPUs %s\n",
                pages, static_cast<double>(textBytes) / 1e6, cpus.c_str());

    fs::path index = SearchIndexPath(work, guide);
    auto started = Clock::now();
    Status built = EnsureGuideIndex(guide, index);
    double buildSeconds = Seconds(started);
    if (!built) {
        std::fprintf(stderr, "index not built: %s\n", built.error().c_str());
        return 1;
    }
    // The floor on the same text: extracting it again (cheap next to the index) and inserting.
    std::vector<TextPart> parts = GuideSearchParts(guide);
    double floorSeconds = PlainInsert(work / "plain.sqlite", parts);
    std::printf(
        "build: %.2f s for %zu parts; plain-table insert of the same text %.2f s "
        "(%.1fx the floor); goal under 2 s: %s\n",
        buildSeconds, parts.size(), floorSeconds, buildSeconds / floorSeconds,
        buildSeconds < 2.0 ? "met" : "not met");

    // Each screen with a search field makes the index current on opening: with it already
    // current, that is the stamp and the check that the index is whole and this guide's.
    std::vector<double> checks, stamps;
    const auto builtAt = fs::last_write_time(index);
    for (int i = 0; i < 5; ++i) {
        auto one = Clock::now();
        Status current = EnsureGuideIndex(guide, index);
        checks.push_back(Seconds(one) * 1000);
        if (!current || fs::last_write_time(index) != builtAt) {
            std::fprintf(stderr, "a current index was built again\n");
            return 1;
        }
        one = Clock::now();
        bool same = TextIndex::StampOf(index).value_or("") == GuideSearchStamp(guide);
        stamps.push_back(Seconds(one) * 1000);
        if (!same) {
            std::fprintf(stderr, "the stamp differs\n");
            return 1;
        }
    }
    std::sort(checks.begin(), checks.end());
    std::sort(stamps.begin(), stamps.end());
    std::printf(
        "opening a current index (on the background worker): %.1f ms with the check, median "
        "of 5 (the stamp alone: %.1f ms)\n",
        checks[2], stamps[2]);

    auto opened = TextIndex::Open(index);
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().c_str());
        return 1;
    }
    // Typing one to three words letter by letter: one search per key.
    const std::vector<std::string> typed[] = {
        {"ketju", "kayttoohje", "oljynvaihto kiristin", "tarkista ketju paivittain", "hata",
         "paine letku 5"},
        {"sakerhet", "kedja", "kontrollera dagligen", "oljebyte filter motor"},
        {"chain", "hydr", "check the oil", "emergency stop valve"},
    };
    std::vector<double> times;
    std::vector<std::pair<double, std::string>> slowest;
    std::size_t results = 0;
    for (int l = 0; l < 3; ++l) {
        for (const std::string& text : typed[l]) {
            for (std::size_t length = 1; length <= text.size(); ++length) {
                auto one = Clock::now();
                // With the texts the results list shows: titles and the lines of the hits.
                auto hits =
                    (*opened)->Search(kLanguages[l], SearchWords(text.substr(0, length)), 20);
                times.push_back(Seconds(one) * 1000);
                slowest.emplace_back(times.back(), std::string(kLanguages[l]) + " \"" +
                                                       text.substr(0, length) + "\"");
                results += hits ? hits->size() : 0;
            }
        }
    }
    std::sort(times.begin(), times.end());
    std::sort(slowest.rbegin(), slowest.rend());
    std::printf("slowest searches:");
    for (std::size_t i = 0; i < std::min<std::size_t>(5, slowest.size()); ++i) {
        std::printf(" %s %.2f ms%s", slowest[i].second.c_str(), slowest[i].first,
                    i + 1 < std::min<std::size_t>(5, slowest.size()) ? "," : "\n");
    }
    double p50 = times[times.size() / 2];
    double p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    std::printf(
        "query: %zu searches (one per key), p50 %.2f ms, p99 %.2f ms, max %.2f ms; goal "
        "p99 at most 5 ms: %s\n",
        times.size(), p50, p99, times.back(), p99 <= 5 ? "met" : "not met");

    double indexBytes = static_cast<double>(fs::file_size(index));
    double ratio = indexBytes / static_cast<double>(textBytes);
    std::printf("size: index %.1f MB for %.1f MB of text (%.0f %%); goal under 30 %%: %s\n",
                indexBytes / 1e6, static_cast<double>(textBytes) / 1e6, ratio * 100,
                ratio < 0.30 ? "met" : "not met");
    fs::remove_all(work);
    return 0;
}
