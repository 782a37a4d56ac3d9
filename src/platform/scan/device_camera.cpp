/*
 * Finds the machine's capture devices, picks one by the user's setting, and runs a capture of it
 * on a background thread. Start() makes a new State and gives the thread a share of it; the thread
 * opens the device, then reads packets, decodes them and converts each picture to RGBA and to
 * brightness. The newest converted frame replaces the one before in State under its mutex, where
 * Latest() picks it up, and a failure is left there for error() in the same way. Stop() only
 * raises a flag, which the capture loop and FFmpeg's own waits both look at.
 */
#include "platform/scan/device_camera.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "platform/runtime/log.h"
#include "platform/scan/finishing_threads.h"

namespace vireon {

namespace {

// Convert() drops pictures with a longer side than this, which bounds the memory of one frame:
// 4096 x 4096 pixels in RGBA take 64 MiB.
constexpr int kMaxSide = 4096;

// libavdevice, and through it libavfilter and the many libraries that one needs, is loaded
// the first time a camera is looked for, not with the app: the app starts without mapping
// dozens of libraries (tens of MB) that only the serial scan ever uses.
struct DeviceLibrary {
    void (*registerAll)() = nullptr;
    int (*listInputSources)(const AVInputFormat*, const char*, AVDictionary*,
                            AVDeviceInfoList**) = nullptr;
    void (*freeListDevices)(AVDeviceInfoList**) = nullptr;
    // All three functions or none: the callers test this once and then call any of the pointers
    // without a further check.
    bool loaded() const { return registerAll && listInputSources && freeListDevices; }
};

// The static is set up once, by the first caller, even when several threads arrive together. A
// failed load is remembered too, so it is logged once and not tried again until the process
// restarts.
const DeviceLibrary& Devices() {
    static const DeviceLibrary library = [] {
        DeviceLibrary out;
        // The major version comes from the headers this was compiled with, because ListCameras()
        // reads the fields of AVDeviceInfoList directly and their layout is only fixed within one
        // major version.
        const std::string name = "libavdevice.so." + std::to_string(LIBAVDEVICE_VERSION_MAJOR);
        void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            Log::Warn("Camera: " + name + " cannot be loaded (" + (why ? why : "?") +
                      "); no camera can be used");
            return out;
        }
        out.registerAll = reinterpret_cast<void (*)()>(::dlsym(handle, "avdevice_register_all"));
        out.listInputSources = reinterpret_cast<decltype(out.listInputSources)>(
            ::dlsym(handle, "avdevice_list_input_sources"));
        out.freeListDevices = reinterpret_cast<decltype(out.freeListDevices)>(
            ::dlsym(handle, "avdevice_free_list_devices"));
        if (!out.loaded()) {
            Log::Warn("Camera: " + name + " lacks the functions the camera needs");
            // An empty table, not the half-filled one, so that no caller can pick up the pointers
            // that were found.
            return DeviceLibrary{};
        }
        // Must run before av_find_input_format() is asked for "video4linux2", which is known to
        // FFmpeg only after this registration.
        out.registerAll();
        return out;  // loaded for the rest of the process: its input formats stay registered
    }();
    return library;
}

// False when libavdevice is not there: no capture device is known then.
bool RegisterDevices() {
    return Devices().loaded();
}

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

std::vector<CameraInfo> ListCameras() {
    std::vector<CameraInfo> cameras;
    if (!RegisterDevices())
        return cameras;
    const AVInputFormat* format = av_find_input_format("video4linux2");
    if (!format)
        return cameras;
    AVDeviceInfoList* list = nullptr;
    if (Devices().listInputSources(format, nullptr, nullptr, &list) < 0 || !list) {
        Devices().freeListDevices(&list);
        return cameras;
    }
    for (int i = 0; i < list->nb_devices; ++i) {
        const AVDeviceInfo* d = list->devices[i];
        if (!d || !d->device_name)
            continue;
        // The strings are copied here because the list that owns them is freed below. A device
        // without a description goes by its path, so the description is never missing when it is
        // shown or compared with the setting.
        cameras.push_back({"video4linux2", d->device_name,
                           d->device_description ? d->device_description : d->device_name});
    }
    Devices().freeListDevices(&list);
    return cameras;
}

// Gives either a camera or a message, never both. The setting must equal the path or the
// description exactly, and the first match wins: of two cameras with the same description, the
// later one can be chosen only by its path.
CameraChoice ChooseCamera(const std::vector<CameraInfo>& cameras, const std::string& setting) {
    CameraChoice choice;
    if (setting.empty()) {
        if (cameras.empty()) {
            choice.message = "No camera found";
        } else {
            choice.camera = std::make_unique<CameraInfo>(cameras.front());
        }
        return choice;
    }
    for (const CameraInfo& c : cameras) {
        if (c.device == setting || c.description == setting) {
            choice.camera = std::make_unique<CameraInfo>(c);
            return choice;
        }
    }
    std::string known;
    for (const CameraInfo& c : cameras)
        known += (known.empty() ? "" : ", ") + c.description + " (" + c.device + ")";
    choice.message =
        "The camera \"" + setting + "\" of the settings is not connected" +
        (known.empty() ? std::string(" (no camera found)") : "; the cameras are: " + known);
    return choice;
}

// Shared by the DeviceCamera and its capture thread, and kept alive by whichever lets go last. The
// mutex guards latest, error and ended; stop is atomic because FFmpeg's callback and the loop read
// it without the lock.
struct DeviceCamera::State {
    mutable std::mutex mutex;
    std::shared_ptr<const CameraFrame> latest;
    std::string error;
    std::atomic<bool> stop{false};
    bool ended = false;
};

namespace {

// Everything FFmpeg hands out for one capture, freed in one place.
struct Capture {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* toRgba = nullptr;
    SwsContext* toGray = nullptr;
    // Runs on every way out of Run(), also after an Open() that got only halfway: each of these
    // calls accepts a pointer that is still null.
    ~Capture() {
        sws_freeContext(toRgba);
        sws_freeContext(toGray);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

// FFmpeg asks this while it waits for the device: a stopped camera ends the wait.
int Interrupted(void* stop) {
    return static_cast<std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

// Opens the device and its decoder; the error text on failure.
std::string Open(Capture& c, const CameraInfo& info, int width, int height,
                 std::atomic<bool>& stop) {
    // Makes the device formats known even if nobody listed the cameras before. The answer is not
    // needed here, since a format of libavformat itself opens without libavdevice.
    RegisterDevices();
    const AVInputFormat* format = nullptr;
    if (!info.format.empty()) {
        format = av_find_input_format(info.format.c_str());
        if (!format)
            return "this build of FFmpeg has no \"" + info.format + "\" input";
    }
    AVDictionary* options = nullptr;
    if (info.format == "video4linux2") {
        std::string size = std::to_string(width) + "x" + std::to_string(height);
        // A wish, not a promise: the device may settle on another size, so Convert() goes by the
        // size of each frame and not by these numbers.
        av_dict_set(&options, "video_size", size.c_str(), 0);
        av_dict_set(&options, "framerate", "30", 0);
    }
    c.format = avformat_alloc_context();
    if (!c.format) {
        av_dict_free(&options);
        return "out of memory";
    }
    // The callback keeps a bare pointer to the flag inside State. It stays valid because Run()
    // holds its own share of the State, which outlives the Capture.
    c.format->interrupt_callback = {Interrupted, &stop};
    // A device that sends nothing must not hold the thread: reads return at once, and the
    // capture loop waits a little between tries, looking at the stop flag.
    c.format->flags |= AVFMT_FLAG_NONBLOCK;
    // On failure this call frees the context itself and sets c.format to null, so the destructor
    // of Capture does not free it again. The options it did not use are left in the dictionary,
    // which is why that is freed either way.
    int rc = avformat_open_input(&c.format, info.device.c_str(), format, &options);
    av_dict_free(&options);
    if (rc < 0)
        return AvError(rc);
    if ((rc = avformat_find_stream_info(c.format, nullptr)) < 0)
        return AvError(rc);
    int stream = av_find_best_stream(c.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0)
        return "no picture stream";
    const AVCodecParameters* params = c.format->streams[stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(params->codec_id);
    if (!decoder)
        return "no decoder for its pictures";
    c.codec = avcodec_alloc_context3(decoder);
    if (!c.codec || avcodec_parameters_to_context(c.codec, params) < 0)
        return "cannot set up the decoder";
    if ((rc = avcodec_open2(c.codec, decoder, nullptr)) < 0)
        return AvError(rc);
    c.packet = av_packet_alloc();
    c.frame = av_frame_alloc();
    if (!c.packet || !c.frame)
        return "out of memory";
    return "";
}

// Works on the decoded picture in c.frame and returns null when its size is out of range or no
// converter can be made. Each call builds new buffers, since readers may still hold the frame
// before.
std::shared_ptr<const CameraFrame> Convert(Capture& c, std::uint64_t number) {
    AVFrame* f = c.frame;
    if (f->width <= 0 || f->height <= 0 || f->width > kMaxSide || f->height > kMaxSide)
        return nullptr;
    auto format = static_cast<AVPixelFormat>(f->format);
    // Reuses the converter while size and pixel format stay the same, and otherwise frees it and
    // makes another, so the result must be stored back. Input and output sizes are equal: only the
    // pixel format changes.
    c.toRgba = sws_getCachedContext(c.toRgba, f->width, f->height, format, f->width, f->height,
                                    AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    c.toGray = sws_getCachedContext(c.toGray, f->width, f->height, format, f->width, f->height,
                                    AV_PIX_FMT_GRAY8, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!c.toRgba || !c.toGray)
        return nullptr;
    auto picture = std::make_shared<Picture>();
    picture->width = f->width;
    picture->height = f->height;
    picture->rgba.resize(std::size_t(f->width) * f->height * 4);
    picture->source = "camera";
    uint8_t* rgba[1] = {picture->rgba.data()};
    // Rows are packed without padding: at 1280 pixels a row is 5120 bytes here and 1280 in the
    // brightness picture, which ReadCodes() hands to ZXing with no row stride. The decoder's own
    // rows may be padded, which f->linesize accounts for.
    int rgbaStride[1] = {f->width * 4};
    sws_scale(c.toRgba, f->data, f->linesize, 0, f->height, rgba, rgbaStride);
    auto luma = std::make_shared<LumaImage>(f->width, f->height);
    uint8_t* gray[1] = {luma->pixels.data()};
    int grayStride[1] = {f->width};
    sws_scale(c.toGray, f->data, f->linesize, 0, f->height, gray, grayStride);
    auto frame = std::make_shared<CameraFrame>();
    frame->picture = std::move(picture);
    frame->luma = std::move(luma);
    frame->number = number;
    return frame;
}

// The body of the capture thread. It takes its arguments by value because the thread can outlive
// the DeviceCamera that started it.
void Run(std::shared_ptr<DeviceCamera::State> state, CameraInfo info, int width, int height) {
    auto fail = [&](const std::string& why) {
        // Both fields change under one lock, so whoever sees running() turn false through ended
        // already finds the reason in error().
        std::lock_guard<std::mutex> hold(state->mutex);
        state->error = why;
        state->ended = true;
    };
    Capture c;
    if (std::string why = Open(c, info, width, height, state->stop); !why.empty()) {
        Log::Warn("Cannot open the camera " + info.description + " (" + info.device + "): " + why);
        fail("Cannot open the camera: " + why);
        return;
    }
    Log::Info("Camera " + info.description + " (" + info.device + ") started");
    const AVStream* stream = nullptr;
    for (unsigned i = 0; i < c.format->nb_streams; ++i) {
        if (c.format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            stream = c.format->streams[i];
            break;
        }
    }
    std::uint64_t number = 0;
    auto started = std::chrono::steady_clock::now();
    double firstTime = -1;
    while (!state->stop) {
        int rc = av_read_frame(c.format, c.packet);
        if (rc == AVERROR(EAGAIN)) {
            // Nothing has arrived yet. The short sleep keeps the loop from spinning and still lets
            // it notice a stop within about 5 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (rc < 0) {
            fail(rc == AVERROR_EOF ? "The camera stopped sending pictures"
                                   : "The camera stopped: " + AvError(rc));
            return;
        }
        if (stream && c.packet->stream_index != stream->index) {
            av_packet_unref(c.packet);
            continue;
        }
        rc = avcodec_send_packet(c.codec, c.packet);
        av_packet_unref(c.packet);
        if (rc < 0 && rc != AVERROR(EAGAIN))
            continue;  // a damaged frame: the next one will do
        // One packet may give no picture or several, so the decoder is emptied before the next
        // packet is sent.
        while (!state->stop && avcodec_receive_frame(c.codec, c.frame) == 0) {
            // Paced to the frames' own times, as a camera delivers them (a device already is).
            if (stream && c.frame->best_effort_timestamp != AV_NOPTS_VALUE) {
                // Timestamps count in units of the stream's time base. With a base of 1/30, stamps
                // 90 and then 93 are 3.0 s and 3.1 s, so the second picture is due 0.1 s after
                // started if the first was the one that set firstTime.
                double t = c.frame->best_effort_timestamp * av_q2d(stream->time_base);
                if (firstTime < 0)
                    firstTime = t;
                auto due = started + std::chrono::duration<double>(t - firstTime);
                if (due > std::chrono::steady_clock::now() + std::chrono::milliseconds(1))
                    std::this_thread::sleep_until(due);
            }
            // The slow conversion happens before the lock is taken, so a reader calling Latest()
            // waits only for the pointer to change.
            if (auto frame = Convert(c, ++number)) {
                std::lock_guard<std::mutex> hold(state->mutex);
                state->latest = std::move(frame);
            }
            av_frame_unref(c.frame);
        }
    }
}

}  // namespace

DeviceCamera::DeviceCamera(CameraInfo info, int width, int height)
    : info_(std::move(info)), width_(width), height_(height) {}

// Does not wait for the thread, which goes on with its own share of the State until it sees the
// flag.
DeviceCamera::~DeviceCamera() {
    Stop();
}

void DeviceCamera::Start() {
    // Also false after a failure or a Stop(), so the camera can be started again; the new State
    // then begins without the old frame and the old error.
    if (running())
        return;
    // A fresh state for each start: a capture that is still ending keeps its own.
    state_ = std::make_shared<State>();
    FinishingThreads::Add(std::thread(Run, state_, info_, width_, height_));
}

void DeviceCamera::Stop() {
    if (state_)
        state_->stop = true;
}

bool DeviceCamera::running() const {
    // The flag counts at once, even while the thread is still finishing its last read.
    if (!state_ || state_->stop)
        return false;
    std::lock_guard<std::mutex> hold(state_->mutex);
    return !state_->ended;
}

std::shared_ptr<const CameraFrame> DeviceCamera::Latest() const {
    if (!state_)
        return nullptr;
    std::lock_guard<std::mutex> hold(state_->mutex);
    // The pointer is copied under the lock, so the caller's frame stays whole when a newer one
    // replaces it. The last frame can still be read after Stop(), until the next Start().
    return state_->latest;
}

std::string DeviceCamera::error() const {
    if (!state_)
        return "";
    std::lock_guard<std::mutex> hold(state_->mutex);
    return state_->error;
}

std::string DeviceCamera::name() const {
    return info_.description + " (" + info_.device + ")";
}

}  // namespace vireon
