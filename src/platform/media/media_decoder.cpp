/*
 * Pulls packets from one container and sorts them. Video packets wait compressed in a queue until
 * a frame is asked for, while audio packets are decoded and resampled as soon as they are met.
 * Open builds the demuxer, decoders and stream facts. NextVideoFrame then drives the rest: it
 * drains the video decoder, feeds it from the queue, and calls ReadPacket when the queue is empty.
 * Both decoders share one AVFrame, so each user must unreference it before the other runs. Times
 * handed out are seconds relative to the video stream's start. Seek resets the state a jump makes
 * stale.
 */
#include "platform/media/media_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace vireon {

namespace {

// The containers and decoders a guide's videos use; nothing else is opened, so a crafted file
// cannot reach the many rarely used parsers FFmpeg carries.
constexpr const char* kFormats = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm";
// These are decoder names, not codec names, so one codec can need several entries, such as av1
// beside libdav1d. OpenCodec checks the list itself and also passes it to FFmpeg as
// codec_whitelist.
constexpr const char* kDecoders =
    "h264,hevc,vp8,vp9,libvpx,libvpx-vp9,av1,libdav1d,libaom-av1,aac,aac_fixed,opus,libopus,"
    "mp3,mp3float";
// Checked against the container's header in Open and again on each decoded frame, as the two can
// differ.
constexpr int kMaxChannels = 8;
// A few damaged packets in a row are skipped; past this the file is taken as broken.
constexpr int kMaxBadPackets = 50;
// FFmpeg's x86 colour conversion works in blocks of 16 pixels and decides how much of a row to
// convert from the destination's row length. With rows packed at a width that is not a whole
// number of blocks, it either converts up to the next whole block (8 to 15 pixels over: past
// the end of the last row, that is past the buffer, which corrupts the heap) or stops at the
// block before (1 to 7 pixels over: the last pixels of every row are left as they were).
// Such pictures are converted into rows of whole blocks and then closed up.
constexpr int kConvertBlock = 16;

// The array is large enough for FFmpeg's messages, and av_strerror writes a generic text for a
// code it doesn't know.
std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Compares whole comma-separated entries, so "vp" does not match "vp8" and "aac" does not match by
// way of "aac_fixed".
bool Allowed(const char* list, const char* name) {
    std::string_view all(list);
    std::string_view wanted(name);
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find(',', start);
        // The last entry has no comma after it. Setting end to the list's size makes the next
        // start lie one past it, which ends the loop.
        if (end == std::string_view::npos)
            end = all.size();
        if (all.substr(start, end - start) == wanted)
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

// Owns every FFmpeg object of one open file. The video and audio contexts, the frame and the
// packet start as null, so Open can return early at any stage and leave the cleanup to the
// destructor.
struct MediaDecoder::Impl {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // An index into format->streams; a negative value means there is no such stream.
    int videoStream = -1;
    int audioStream = -1;
    double videoStart = 0;  // seconds, the first timestamp of the video stream
    // Seconds per timestamp unit of the stream; the audio stream has its own, so timestamps of the
    // two can't be compared before conversion.
    double videoTimeBase = 0;
    double audioTimeBase = 0;
    // Time of the last decoded picture, used to place a picture without a timestamp. It is -1 when
    // none has been decoded since opening or seeking.
    double lastVideoTime = -1;
    // Compressed packets in file order, owned by the queue. videoPacketBytes must change with
    // every push and pop, because ReadAhead uses it as its limit.
    std::deque<AVPacket*> videoPackets;
    std::size_t videoPacketBytes = 0;

    // Each of these calls accepts null, which a partly opened file relies on.
    ~Impl() {
        ClearPackets();
        av_packet_free(&packet);
        av_frame_free(&frame);
        swr_free(&resampler);
        sws_freeContext(scaler);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        avformat_close_input(&format);
    }
    void ClearPackets() {
        // The loop variable is a copy of the pointer, so av_packet_free nulls only the copy. The
        // clear below removes the dangling pointers left in the queue.
        for (AVPacket* p : videoPackets)
            av_packet_free(&p);
        videoPackets.clear();
        videoPacketBytes = 0;
    }
};

namespace {

// Returns an opened context that the caller must free; on failure nothing is left allocated.
Result<AVCodecContext*> OpenCodec(AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return Result<AVCodecContext*>::Error("no decoder for this stream");
    if (!Allowed(kDecoders, codec->name))
        return Result<AVCodecContext*>::Error(std::string("codec not allowed: ") + codec->name);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return Result<AVCodecContext*>::Error("out of memory");
    int rc = avcodec_parameters_to_context(context, stream->codecpar);
    if (rc >= 0) {
        // Tells the decoder the unit of packet timestamps, which the codec parameters copied above
        // do not include.
        context->pkt_timebase = stream->time_base;
        // One thread: a 1080p frame decodes in time on a two-core phone (the UI thread has the
        // other), and frame threading would hold more pictures in memory and cost more CPU.
        context->thread_count = 1;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "codec_whitelist", kDecoders, 0);
        rc = avcodec_open2(context, codec, &options);
        // avcodec_open2 leaves the options it did not use in the dictionary, so it must be freed
        // on success and failure alike.
        av_dict_free(&options);
    }
    if (rc < 0) {
        avcodec_free_context(&context);
        return Result<AVCodecContext*>::Error("cannot open the decoder: " + AvError(rc));
    }
    return context;
}

double Seconds(std::int64_t ts, double timeBase) {
    return static_cast<double>(ts) * timeBase;
}

}  // namespace

MediaDecoder::MediaDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here rather than in the header because unique_ptr needs the complete Impl to delete
// it.
MediaDecoder::~MediaDecoder() = default;

// Works in stages: open the container, require a usable video stream, fill in the facts, then try
// the sound. Until the decoder object exists the local impl owns everything, and afterwards the
// decoder does, so each early return releases what was opened.
Result<std::unique_ptr<MediaDecoder>> MediaDecoder::Open(const std::string& path,
                                                         AudioFormat audio) {
    using R = Result<std::unique_ptr<MediaDecoder>>;
    // This setting is global to FFmpeg in the process, not particular to this file.
    av_log_set_level(AV_LOG_QUIET);
    auto impl = std::make_unique<Impl>();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kFormats, 0);
    av_dict_set(&options, "codec_whitelist", kDecoders, 0);
    // "file:" keeps a name that looks like another protocol ("http:...") a local file.
    int rc = avformat_open_input(&impl->format, ("file:" + path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        impl->format = nullptr;
        if (rc == AVERROR(ENOENT))
            return R::Error("file not found: " + path);
        return R::Error("not a video this app can play (" + AvError(rc) + "): " + path);
    }
    impl->format->flags |= AVFMT_FLAG_DISCARD_CORRUPT;
    if ((rc = avformat_find_stream_info(impl->format, nullptr)) < 0)
        return R::Error("cannot read the streams (" + AvError(rc) + "): " + path);

    impl->videoStream = av_find_best_stream(impl->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (impl->videoStream < 0)
        return R::Error("no video stream: " + path);
    AVStream* vs = impl->format->streams[impl->videoStream];
    // Refuses the size before a decoder is opened for it. The product is taken in 64 bits because
    // two large int sides could overflow.
    if (vs->codecpar->width <= 0 || vs->codecpar->height <= 0 ||
        static_cast<std::int64_t>(vs->codecpar->width) * vs->codecpar->height > kMaxPixels)
        return R::Error("unsupported picture size: " + path);
    auto video = OpenCodec(vs);
    if (!video)
        return R::Error(video.error() + ": " + path);
    impl->video = *video;
    impl->videoTimeBase = av_q2d(vs->time_base);
    // Subtracted from both video and audio timestamps, so the two keep their offset to each other
    // while the video begins at 0.
    impl->videoStart =
        vs->start_time == AV_NOPTS_VALUE ? 0.0 : Seconds(vs->start_time, impl->videoTimeBase);

    // The constructor is private, so make_unique can't reach it. The local impl is empty after the
    // move, and the code below goes through d instead.
    auto decoder = std::unique_ptr<MediaDecoder>(new MediaDecoder(std::move(impl)));
    Impl& d = *decoder->impl_;
    MediaInfo& info = decoder->info_;
    info.width = vs->codecpar->width;
    info.height = vs->codecpar->height;
    info.videoCodec = avcodec_get_name(vs->codecpar->codec_id);
    AVRational rate = av_guess_frame_rate(d.format, vs, nullptr);
    info.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
    // Keeps frameRate above 0 and at most 1000, which the divisions by it in NextVideoFrame and
    // ConvertVideo depend on.
    if (!(info.frameRate > 0 && info.frameRate <= 1000))
        info.frameRate = 30.0;
    if (d.format->duration > 0)
        info.length = static_cast<double>(d.format->duration) / AV_TIME_BASE;
    // The video stream's own duration replaces the container's when present, as the container's
    // may cover a longer sound track.
    if (vs->duration > 0)
        info.length = Seconds(vs->duration, d.videoTimeBase);
    // A length of 0 stands for unknown. The upper bound also keeps the frame count computed below
    // within 64 bits.
    if (!std::isfinite(info.length) || info.length < 0 || info.length > 1e7)
        info.length = 0;
    // Without a count in the file it is estimated: 10.01 seconds at 29.97 frames per second gives
    // 299.9997, rounded to 300.
    info.frameCount = vs->nb_frames > 0
                          ? vs->nb_frames
                          : static_cast<std::int64_t>(std::llround(info.length * info.frameRate));

    // Sound is optional: a video whose audio cannot be decoded still plays, silently.
    d.audioStream =
        av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, d.videoStream, nullptr, 0);
    if (d.audioStream >= 0) {
        AVStream* as = d.format->streams[d.audioStream];
        auto opened = as->codecpar->ch_layout.nb_channels > 0 &&
                              as->codecpar->ch_layout.nb_channels <= kMaxChannels &&
                              as->codecpar->sample_rate > 0 && as->codecpar->sample_rate <= 384000
                          ? OpenCodec(as)
                          : Result<AVCodecContext*>::Error("unsupported audio format");
        if (opened) {
            d.audio = *opened;
            d.audioTimeBase = av_q2d(as->time_base);
            info.hasAudio = true;
            info.audioCodec = avcodec_get_name(as->codecpar->codec_id);
        } else {
            // ReadPacket passes packets of this stream to DecodeAudio, which needs d.audio, so the
            // index must not stay set without a decoder.
            d.audioStream = -1;
        }
    }
    // Tells the demuxer to drop packets of the streams not played, such as subtitles or further
    // sound tracks.
    for (unsigned i = 0; i < d.format->nb_streams; ++i) {
        if (static_cast<int>(i) != d.videoStream && static_cast<int>(i) != d.audioStream)
            d.format->streams[i]->discard = AVDISCARD_ALL;
    }
    decoder->audioFormat_ = audio;
    d.frame = av_frame_alloc();
    d.packet = av_packet_alloc();
    if (!d.frame || !d.packet)
        return R::Error("out of memory");
    return decoder;
}

// Takes one packet from the file and routes it by stream. True means a packet was consumed, though
// not that it was video, so NextVideoFrame keeps calling until its queue has something. False
// means the file has ended.
Result<bool> MediaDecoder::ReadPacket() {
    Impl& d = *impl_;
    int rc = av_read_frame(d.format, d.packet);
    // A read error at the end of the data, as in a file cut short, counts as the end, so what was
    // read before it still plays.
    if (rc == AVERROR_EOF || rc == AVERROR(EIO) || (rc < 0 && avio_feof(d.format->pb))) {
        demuxEnded_ = true;
        if (d.audio) {
            // The null packet makes the audio decoder give up the frames it still holds. Both
            // callers test demuxEnded_ before reading, so this happens once until a Seek.
            Status flushed = DecodeAudio(true);
            if (!flushed)
                return flushed;
        }
        return false;
    }
    if (rc < 0)
        return Result<bool>::Error("cannot read the file: " + AvError(rc));
    if (d.packet->stream_index == d.videoStream) {
        AVPacket* copy = av_packet_alloc();
        if (!copy) {
            av_packet_unref(d.packet);
            return Result<bool>::Error("out of memory");
        }
        // Moves the data reference without copying the bytes and leaves d.packet blank for the
        // next read.
        av_packet_move_ref(copy, d.packet);
        d.videoPacketBytes += static_cast<std::size_t>(copy->size);
        d.videoPackets.push_back(copy);
    } else if (d.packet->stream_index == d.audioStream) {
        Status decoded = DecodeAudio(false);
        av_packet_unref(d.packet);
        if (!decoded)
            return decoded;
    } else {
        av_packet_unref(d.packet);
    }
    return true;
}

// Sends one packet, or the end-of-stream signal when flush is set, then receives until the decoder
// has no more. Emptying it each time leaves room for the next packet. The converted samples are
// appended to audio_.
Status MediaDecoder::DecodeAudio(bool flush) {
    Impl& d = *impl_;
    int rc = avcodec_send_packet(d.audio, flush ? nullptr : d.packet);
    if (rc < 0 && rc != AVERROR_EOF) {
        // A damaged audio packet costs a moment of sound, not the video.
        if (++badPackets_ > kMaxBadPackets)
            return Status::Error("too many damaged packets");
        return Status::Ok();
    }
    while ((rc = avcodec_receive_frame(d.audio, d.frame)) >= 0) {
        AVFrame* f = d.frame;
        // The decoded frame can differ from what the container announced, so its values are
        // checked again before the resampler sees them.
        if (f->ch_layout.nb_channels <= 0 || f->ch_layout.nb_channels > kMaxChannels ||
            f->sample_rate <= 0 || f->nb_samples <= 0) {
            av_frame_unref(f);
            continue;
        }
        if (!d.resampler) {
            AVChannelLayout outLayout;
            av_channel_layout_default(&outLayout, audioFormat_.channels);
            rc = swr_alloc_set_opts2(
                &d.resampler, &outLayout, AV_SAMPLE_FMT_S16, audioFormat_.sampleRate, &f->ch_layout,
                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&outLayout);
            if (rc < 0 || swr_init(d.resampler) < 0) {
                swr_free(&d.resampler);
                av_frame_unref(f);
                return Status::Error("cannot convert the sound");
            }
        }
        // Samples are timed from the first frame with a timestamp and then counted on.
        if (audio_.empty()) {
            if (f->best_effort_timestamp != AV_NOPTS_VALUE)
                audioTime_ = Seconds(f->best_effort_timestamp, d.audioTimeBase) - d.videoStart;
            else
                audioTime_ = nextAudioTime_ >= 0 ? nextAudioTime_ : 0.0;
            if (!std::isfinite(audioTime_))
                audioTime_ = 0;
        }
        // An upper bound that includes samples the resampler still holds from earlier calls, so
        // the output buffer can be sized before converting.
        int maxOut = swr_get_out_samples(d.resampler, f->nb_samples);
        if (maxOut <= 0) {
            av_frame_unref(f);
            continue;
        }
        std::size_t old = audio_.size();
        audio_.resize(old + static_cast<std::size_t>(maxOut) * audioFormat_.channels);
        auto* out = reinterpret_cast<std::uint8_t*>(audio_.data() + old);
        int got = swr_convert(d.resampler, &out, maxOut,
                              const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
        // Cuts the buffer back to what was written. For example, 1024 samples at 44100 Hz make
        // about 1115 at 48000 Hz, while the space reserved may be larger. A negative result, an
        // error, adds nothing.
        audio_.resize(old + static_cast<std::size_t>(std::max(got, 0)) * audioFormat_.channels);
        // audio_ counts single values, so it is divided by the channels first: 4800 stereo values
        // are 2400 sample frames, or 0.05 seconds at 48000 Hz.
        nextAudioTime_ = audioTime_ + static_cast<double>(audio_.size() / audioFormat_.channels) /
                                          audioFormat_.sampleRate;
        av_frame_unref(f);
    }
    return Status::Ok();
}

// Swaps instead of copying, so the caller's old storage becomes the next buffer. The time has a
// meaning only when samples come back, since DecodeAudio sets it when it starts filling an empty
// buffer.
void MediaDecoder::TakeAudio(std::vector<std::int16_t>& samples, double& firstSampleTime) {
    samples.swap(audio_);
    firstSampleTime = audioTime_;
    audio_.clear();
    audioTime_ = nextAudioTime_;
}

Result<bool> MediaDecoder::ReadAhead() {
    // The size is tested before reading, so the queue can pass the limit by one packet. A full
    // queue also gives false; AudioEnded tells the two cases apart.
    if (demuxEnded_ || impl_->videoPacketBytes > kMaxQueuedVideoBytes)
        return false;
    return ReadPacket();
}

// Always asks the decoder for a picture before giving it more data, because one packet may yield
// none or several. EAGAIN leads on to the queue, then to the end-of-file flush, then to reading
// the file.
Result<bool> MediaDecoder::NextVideoFrame(VideoFrame& out, double convertFrom) {
    Impl& d = *impl_;
    for (;;) {
        int rc = avcodec_receive_frame(d.video, d.frame);
        if (rc >= 0) {
            Status converted = ConvertVideo(out, convertFrom);
            av_frame_unref(d.frame);
            if (!converted)
                return converted;
            return true;
        }
        if (rc == AVERROR_EOF)
            return false;
        if (rc != AVERROR(EAGAIN))
            return Result<bool>::Error("cannot decode the video: " + AvError(rc));
        if (!d.videoPackets.empty()) {
            AVPacket* p = d.videoPackets.front();
            d.videoPackets.pop_front();
            // The size must be taken off before the send and free below, while p is still valid.
            d.videoPacketBytes -= static_cast<std::size_t>(p->size);
            // On the way to a seek target, pictures no other picture refers to are not decoded
            // at all while they lie well before it; the last frames before the target always
            // are, so the frame asked for is there.
            bool wellBefore =
                convertFrom > 0 && p->pts != AV_NOPTS_VALUE &&
                Seconds(p->pts, d.videoTimeBase) - d.videoStart + 3.0 / info_.frameRate <
                    convertFrom;
            d.video->skip_frame = wellBefore ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            rc = avcodec_send_packet(d.video, p);
            av_packet_free(&p);
            // The count is shared with the audio and starts again only at a Seek, so it totals
            // damaged packets rather than consecutive ones.
            if (rc < 0 && rc != AVERROR(EAGAIN) && ++badPackets_ > kMaxBadPackets)
                return Result<bool>::Error("too many damaged packets: " + AvError(rc));
            continue;
        }
        if (demuxEnded_) {
            if (videoFlushed_)
                return false;
            // Set before the null packet so it is sent once. The decoder then hands out the
            // pictures it held back for reordering, and after them AVERROR_EOF.
            videoFlushed_ = true;
            avcodec_send_packet(d.video, nullptr);
            continue;
        }
        auto read = ReadPacket();
        if (!read)
            return read;
    }
}

// Works out the picture's time first, even for one that is not converted, since the next picture
// without a timestamp is placed from it.
Status MediaDecoder::ConvertVideo(VideoFrame& out, double convertFrom) {
    Impl& d = *impl_;
    AVFrame* f = d.frame;
    // A stream can change its picture size midway, so the check made in Open does not cover later
    // frames.
    if (f->width <= 0 || f->height <= 0 ||
        static_cast<std::int64_t>(f->width) * f->height > kMaxPixels)
        return Status::Error("unsupported picture size");
    double time;
    if (f->best_effort_timestamp != AV_NOPTS_VALUE)
        time = Seconds(f->best_effort_timestamp, d.videoTimeBase) - d.videoStart;
    else
        time = d.lastVideoTime < 0 ? 0.0 : d.lastVideoTime + 1.0 / info_.frameRate;
    if (!std::isfinite(time))
        time = 0;
    d.lastVideoTime = time;
    out.time = time;
    out.width = f->width;
    out.height = f->height;
    double duration =
        f->pkt_duration > 0 ? Seconds(f->pkt_duration, d.videoTimeBase) : 1.0 / info_.frameRate;
    // The small tolerance absorbs rounding. With a target of 2 seconds, a picture at 1.90 lasting
    // 0.04 is skipped, while one at 1.96 ends on the target and is converted. Clearing keeps the
    // vector's capacity for the next picture.
    if (time + duration < convertFrom - 1e-6) {
        out.rgba.clear();
        return Status::Ok();
    }
    // Returns the same context while size and format stay the same. Otherwise it frees the old one
    // and makes another, so the result must replace d.scaler even when it is null.
    d.scaler = sws_getCachedContext(d.scaler, f->width, f->height,
                                    static_cast<AVPixelFormat>(f->format), f->width, f->height,
                                    AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!d.scaler)
        return Status::Error("cannot convert the picture");
    const std::size_t rowBytes = static_cast<std::size_t>(f->width) * 4;
    // Rounds up to whole blocks: a width of 1366 becomes 1376, so rows are 5504 bytes apart where
    // the packed picture needs 5464.
    const int blockWidth = (f->width + kConvertBlock - 1) / kConvertBlock * kConvertBlock;
    const std::size_t stride = static_cast<std::size_t>(blockWidth) * 4;
    const auto rows = static_cast<std::size_t>(f->height);
    out.rgba.resize(stride * rows);
    std::uint8_t* planes[4] = {out.rgba.data(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(stride), 0, 0, 0};
    if (sws_scale(d.scaler, f->data, f->linesize, 0, f->height, planes, strides) != f->height)
        return Status::Error("cannot convert the picture");
    if (stride != rowBytes) {
        // Each row moves down to its packed place; rows still to move lie beyond it.
        for (std::size_t y = 1; y < rows; ++y)
            std::memmove(out.rgba.data() + y * rowBytes, out.rgba.data() + y * stride, rowBytes);
        out.rgba.resize(rowBytes * rows);
    }
    return Status::Ok();
}

// Moves the file position first and drops the old state only once that worked, so a failed seek
// leaves the buffers as they were.
Status MediaDecoder::Seek(double seconds) {
    Impl& d = *impl_;
    AVStream* vs = d.format->streams[d.videoStream];
    double from = std::max(0.0, seconds) + d.videoStart;
    // Back to the stream's own units: 2 seconds in a stream that starts at 0.5 with a time base of
    // 1/1000 gives 2500. Rounding down avoids asking for a point after the target.
    auto ts = static_cast<std::int64_t>(std::floor(from / d.videoTimeBase));
    int rc = av_seek_frame(d.format, d.videoStream, ts, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) {
        // Some files only seek to their start; that still lets the caller decode forward.
        std::int64_t start = vs->start_time == AV_NOPTS_VALUE ? 0 : vs->start_time;
        rc = av_seek_frame(d.format, d.videoStream, start, AVSEEK_FLAG_BACKWARD);
        if (rc < 0)
            return Status::Error("cannot seek: " + AvError(rc));
    }
    // The decoders still hold pictures and sound from the old position. Flushing also ends the
    // draining state, without which they would refuse packets after the end had been reached.
    avcodec_flush_buffers(d.video);
    if (d.audio)
        avcodec_flush_buffers(d.audio);
    if (d.resampler)
        swr_init(d.resampler);
    d.ClearPackets();
    d.lastVideoTime = -1;
    audio_.clear();
    // Forgets the counted time, so sound without a timestamp is not timed from the old position.
    nextAudioTime_ = -1;
    demuxEnded_ = false;
    videoFlushed_ = false;
    badPackets_ = 0;
    return Status::Ok();
}

}  // namespace vireon
