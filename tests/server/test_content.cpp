/*
 * Builds the directory trees on disk that the server and tool tests run against, with helpers to
 * write, read and hash files. WriteContent lays down a whole content directory and calls
 * WriteGuideTree for each guide in it, and both put down their files through WriteFile. The files
 * name each other by page, picture, video and subtitle name, and the tests expect findings at
 * fixed list positions, so a change to a name or to the order of a list here has to be matched
 * there. Binary files come from NoiseBytes with fixed seeds, so a test can recreate a file it has
 * deleted, byte for byte.
 */
#include "test_content.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/net/sha256.h"

namespace vireon::test {

namespace fs = std::filesystem;

// The process id keeps parallel test processes apart and the counter keeps instances within one
// process apart: process 4321 gets names ending in 4321-0, then 4321-1. Ids are reused, so
// whatever an earlier process left under the same name is deleted first.
TempDir::TempDir() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("vireon-server-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The overload with an error code does not throw on a file system error, which a destructor
    // must not do; a directory that cannot be removed simply stays.
    fs::remove_all(path_, ec);
}

// An existing file is replaced whole, which is how the tests swap a good record for a faulty one.
// Binary mode keeps line ends as given.
void WriteFile(const fs::path& root, std::string_view relative, std::string_view text) {
    fs::path file = root / fs::path(std::string(relative));
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A file that cannot be opened reads as an empty string, just like an empty file, so a caller that
// needs the difference has to check for existence itself.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string FileSha256(const fs::path& file) {
    return BytesSha256(ReadFile(file));
}

std::string BytesSha256(std::string_view bytes) {
    Sha256 sha;
    sha.Update(bytes.data(), bytes.size());
    return sha.FinishHex();
}

// The standard fixes the output of mt19937, so the same size and seed give the same bytes on every
// run. Each byte is the low eight bits of one draw.
std::string NoiseBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

// The machine name is pasted into the JSON unescaped, so it must hold no quote or backslash. It
// appears only in info.text; the other files are the same in each tree.
void WriteGuideTree(const fs::path& tree, std::string_view machineName) {
    std::string name(machineName);
    WriteFile(tree, "pages/fi/info.text", R"({"name": ")" + name + R"(", "icon": "harvester_h8",
                  "button1_name": "Pikaopas", "button1_link": "fast",
                  "button2_name": "Turvallisuus", "button2_link": "",
                  "button3_name": "Käyttöohje", "button3_link": "fast",
                  "button4_name": "Huolto", "button4_link": "fast"})");
    // The tool tests name these rows by index: rows[1] is the picture and rows[3] the button that
    // links to the cabin page. A new row belongs at the end.
    WriteFile(tree, "pages/fi/fast.text", R"({"title": "Pikaopas", "rows": [
        {"margin": "", "components": [{"component_type": "text", "content": "Tervetuloa"}]},
        {"margin": "", "components": [{"component_type": "image_text", "content": "Kuva",
            "settings": {"imagename": "boom.png", "width": "250.5", "height": "120"}}]},
        {"margin": "", "components": [{"component_type": "video", "content": "Video",
            "settings": {"imagename": "boom.png", "video": "pump.mp4", "link": "https://video.example/watch?v=abc"}}]},
        {"margin": "", "components": [{"component_type": "visnav_button", "content": "Kuvat",
            "settings": {"imagename": "boom.png", "link": "cabin"}}]},
        {"margin": "", "components": [
            {"component_type": "thumbnail_button", "content": "Alku",
             "settings": {"imagename": "boom.png", "link": "fast"}},
            {"component_type": "text_link", "content": "Linkki", "settings": {"link": "fast"}}]},
        {"margin": "", "components": [{"component_type": "icon", "content": "Varoitus",
            "settings": {"iconname": "warning"}}]}]})");
    // The second button leads back to this same page, which gives a nextPic that resolves without
    // a second file.
    WriteFile(tree, "visnavs/fi/cabin.text", R"({"background": "boom.png", "buttons": [
        {"name": "Pumppu", "posx": "12.5", "posy": "-40", "video": "pump.mp4", "nextPic": ""},
        {"name": "Lähemmäs", "posx": "0", "posy": "0", "video": "", "nextPic": "cabin"}]})");
    WriteFile(tree, "images/boom.png", NoiseBytes(40000, 1));
    WriteFile(tree, "videos/pump.mp4", NoiseBytes(120000, 2));
    WriteFile(
        tree, "subtitles/pump_fi.srt",
        "1\n00:00:00,000 --> 00:00:02,000\nPumppu\n\n2\n00:00:02,500 --> 00:00:04,000\nValmis\n");
}

void WriteContent(const fs::path& root) {
    WriteFile(root, "api-key", std::string(kTestKey) + "\n");
    WriteFile(
        root, "languages.json",
        R"({"langs": [{"lang": "english", "short": "en"}, {"lang": "suomi", "short": "fi"}]})");
    // The doubled backslash leaves an escaped line break in the JSON; a real one inside a JSON
    // string would be invalid.
    WriteFile(root, "infos.json",
              "{\"infos\": [{\"lang\": \"en\", \"info\": \"First line\\nSecond line\", \"id\": "
              "\"cabin_help\"}]}");
    WriteFile(root, "guides/harvester/guide.json",
              R"({"title": "Tervak H8 harvester", "serials": ["H8A1001", "H8A1002"],
                  "changed": "2026-11-30 08:00:00"})");
    WriteGuideTree(root / "guides/harvester/tree", "Tervak H8");
    // This guide has no "changed" date while the harvester has one, so both forms are covered.
    WriteFile(root, "guides/forwarder/guide.json",
              R"({"title": "Tervak F6 forwarder", "serials": ["F6B2001"]})");
    WriteGuideTree(root / "guides/forwarder/tree", "Tervak F6");
    WriteGuideTree(root / "general/VAZIDEDIRI-H8/tree", "H8");
    WriteFile(root, "cabin/H8A1001/layouts.json", R"({"layouts": [
        {"unique_id": "1", "lang": "en", "name": "Cabin", "shown": "true", "background": "cabin view.png",
         "parent_controller": "", "ar": "false", "ar_picture": "", "changed": "2026-01-10 10:00:00",
         "buttons": [{"unique_id": "11", "name": "Joystick", "description": "Left", "shown": "true",
                      "lang": "en", "image": "joy.png", "video": "null", "subtitles": "null",
                      "width": 120.5, "heigth": 80, "x": -1.25, "y": 3.5,
                      "layoutButton": "true", "targetLayout": "2"}],
         "medias": [{"unique_id": "21", "mediaName": "intro", "fileName": "intro.mp4",
                     "description": "Intro", "type": "video", "shown": "true"}]},
        {"unique_id": "1", "lang": "fi", "name": "Ohjaamo", "shown": "true", "background": "cabin view.png",
         "parent_controller": "", "changed": "2026-01-10 10:00:00", "buttons": [], "medias": []},
        {"unique_id": "2", "lang": "en", "name": "Left joystick", "shown": "true", "background": "joy.png",
         "parent_controller": "1", "changed": "2026-06-01 12:00:00", "buttons": [], "medias": []}]})");
    WriteFile(root, "cabin/files/cabin view.png", NoiseBytes(5000, 3));
    WriteFile(root, "cabin/files/joy.png", NoiseBytes(3000, 4));
    WriteFile(root, "cabin/files/intro.mp4", NoiseBytes(70000, 5));
    // Subtitles of the media entry above, found by its mediaName, "intro", and so without an
    // extension.
    WriteFile(root, "cabin/files/intro", "1\n00:00:00,000 --> 00:00:01,000\nIntro\n");
    WriteFile(root, "statics/package.json", R"({"changed": "2026-05-01 00:00:00"})");
    WriteFile(root, "statics/tree/en.txt", "login_title=Guide\n");
    WriteFile(root, "statics/tree/fi.txt", "login_title=Ohje\n");
    WriteFile(root, "about/package.json", R"({"changed": "2026-02-01 00:00:00"})");
    WriteFile(root, "about/tree/about.txt", "Vireon\n");
}

}  // namespace vireon::test
