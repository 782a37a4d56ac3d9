// Feeds mutated copies of the sample videos to the decoder's open-and-decode path (open, decode
// every frame with its sound, seek to three places and decode on; every fourth seed also through
// the player with its decode thread, clock and seeks), one mutation per seed, so
// that the fuzz script can run it for minutes under AddressSanitizer and name the seed of any
// crash, sanitizer report or hang.
//
//   media_fuzz --first SEED --count N --keep DIR FILE...
// Each seed picks a file and one to four mutations: random bytes flipped, a stretch overwritten
// with noise, a stretch repeated, the file cut short, or a size field set to 0 or 0xffffffff.
// The input of the seed being run is written to DIR/current.mp4 first, so it survives a crash.
// A seed that takes over 20 s is a hang: the alarm ends the process.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/media/media_decoder.h"
#include "platform/media/media_player.h"
#include "platform/runtime/main_thread_queue.h"

namespace {

using namespace vireon;

std::vector<char> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Mutate(std::vector<char>& bytes, std::mt19937& random) {
    if (bytes.empty())
        return;
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    int mutations = 1 + static_cast<int>(pick(4));
    for (int m = 0; m < mutations && !bytes.empty(); ++m) {
        switch (pick(5)) {
            case 0:
                for (int i = 0, n = 1 + static_cast<int>(pick(64)); i < n; ++i)
                    bytes[pick(bytes.size())] ^= static_cast<char>(1 << pick(8));
                break;
            case 1: {
                std::size_t at = pick(bytes.size()),
                            len = std::min(bytes.size() - at, 1 + pick(4096));
                for (std::size_t i = 0; i < len; ++i)
                    bytes[at + i] = static_cast<char>(random());
                break;
            }
            case 2: {
                std::size_t at = pick(bytes.size()),
                            len = std::min(bytes.size() - at, 1 + pick(8192));
                std::vector<char> copy(bytes.begin() + at, bytes.begin() + at + len);
                bytes.insert(bytes.begin() + pick(bytes.size()), copy.begin(), copy.end());
                break;
            }
            case 3:
                bytes.resize(pick(bytes.size()) + 1);
                break;
            case 4: {
                // Box and element sizes are 32-bit big-endian fields: make one absurd.
                std::size_t at = pick(bytes.size());
                unsigned char value = pick(2) ? 0xff : 0x00;
                for (std::size_t i = at; i < std::min(bytes.size(), at + 4); ++i)
                    bytes[i] = static_cast<char>(value);
                break;
            }
        }
    }
}

void Exercise(const std::string& path) {
    auto decoder = MediaDecoder::Open(path, {48000, 2});
    if (!decoder)
        return;
    VideoFrame frame;
    std::vector<std::int16_t> samples;
    double time = 0;
    for (int pass = 0; pass < 4; ++pass) {
        for (int i = 0; i < 400; ++i) {
            auto got = (*decoder)->NextVideoFrame(frame);
            (*decoder)->TakeAudio(samples, time);
            if (!got || !*got)
                break;
            if (!frame.rgba.empty() &&
                frame.rgba.size() != static_cast<std::size_t>(frame.width) * frame.height * 4)
                std::abort();
        }
        double length = (*decoder)->info().length;
        (void)(*decoder)->Seek(pass == 0 ? length / 2 : pass == 1 ? 0.0 : length * 2 + 1);
    }
}

// The same input through the player: its decode thread, queue, clock and seeks.
void Play(const std::string& path) {
    MediaPlayer player;
    player.SetDeterministic(true);
    player.url = path;
    player.Prepare();
    player.Tick(0);
    MainThreadQueue::Instance().Drain();
    if (!player.isPrepared())
        return;
    player.Play();
    for (int i = 0; i < 120; ++i)
        player.Tick(1.0 / 30.0);
    player.SetTime(player.length() / 3);
    for (int i = 0; i < 30; ++i)
        player.Tick(1.0 / 30.0);
    player.SetTime(-1);
    player.Tick(1.0 / 30.0);
    MainThreadQueue::Instance().Drain();
}

}  // namespace

int main(int argc, char** argv) {
    long first = 0, count = 100;
    std::string keep = "/tmp";
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--first" && i + 1 < argc)
            first = std::atol(argv[++i]);
        else if (a == "--count" && i + 1 < argc)
            count = std::atol(argv[++i]);
        else if (a == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else
            files.push_back(a);
    }
    std::vector<std::vector<char>> samples;
    for (auto& f : files)
        samples.push_back(Read(f));
    if (samples.empty()) {
        std::fprintf(stderr, "media_fuzz: no sample files\n");
        return 2;
    }
    std::string current = keep + "/current.mp4";
    for (long seed = first; seed < first + count; ++seed) {
        std::mt19937 random(static_cast<std::uint32_t>(seed));
        std::vector<char> bytes = samples[random() % samples.size()];
        Mutate(bytes, random);
        {
            std::ofstream out(current, std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        std::printf("seed %ld\n", seed);
        std::fflush(stdout);
        alarm(20);
        Exercise(current);
        if (seed % 4 == 0)
            Play(current);
        alarm(0);
    }
    return 0;
}
