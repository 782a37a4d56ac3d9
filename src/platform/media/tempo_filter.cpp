/*
 * Pushes interleaved 16-bit sound through a libavfilter chain of abuffer, atempo, aformat and
 * abuffersink. Create builds and configures the whole chain before a TempoFilter exists, so
 * Process and Finish work only on a ready graph. Both feed the source end and then call Drain,
 * which appends whatever has reached the sink to the caller's vector. One AVFrame serves input and
 * output in turn, and finished_ closes the input for good once Finish has run.
 */
#include "platform/media/tempo_filter.h"

#include <charconv>
#include <cstring>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace vireon {

namespace {

std::string FilterError(const char* what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string("sound speed filter: ") + what + ": " + text;
}

}  // namespace

// Owns what Create allocates, so an early return there frees a half-built chain; the free calls
// accept pointers that are still null. The source and sink contexts belong to the graph and go
// with it, which is why the destructor does not free them itself.
struct TempoFilter::Graph {
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    AVFrame* frame = nullptr;
    AVChannelLayout layout{};
    ~Graph() {
        av_frame_free(&frame);
        avfilter_graph_free(&graph);
        av_channel_layout_uninit(&layout);
    }
};

Result<std::unique_ptr<TempoFilter>> TempoFilter::Create(AudioFormat format, double speed) {
    // Written as a negated range so that NaN, which fails every comparison, is refused too; 0.5
    // and 4.0 themselves pass.
    if (!(speed >= kMinSpeed && speed <= kMaxSpeed))
        return Result<std::unique_ptr<TempoFilter>>::Error("sound speed filter: speed " +
                                                           std::to_string(speed) + " refused");
    if (format.sampleRate <= 0 || format.channels <= 0 || format.channels > 8)
        return Result<std::unique_ptr<TempoFilter>>::Error("sound speed filter: bad format");
    auto g = std::make_unique<Graph>();
    g->graph = avfilter_graph_alloc();
    g->frame = av_frame_alloc();
    if (!g->graph || !g->frame)
        return Result<std::unique_ptr<TempoFilter>>::Error("sound speed filter: out of memory");
    // One filter thread: the decode thread is the only one the player gives its sound.
    g->graph->nb_threads = 1;
    // Only a channel count is known, so FFmpeg's default layout for it is taken: 2 channels are
    // described as "stereo". The same name goes to both ends of the chain.
    av_channel_layout_default(&g->layout, format.channels);
    char layoutName[64] = {};
    av_channel_layout_describe(&g->layout, layoutName, sizeof layoutName);
    std::string rate = std::to_string(format.sampleRate);

    auto fail = [](const char* what, int rc) {
        return Result<std::unique_ptr<TempoFilter>>::Error(FilterError(what, rc));
    };
    // The time base is one sample period, so pts_ can simply count frames. At 48000 Hz the text
    // begins "time_base=1/48000:sample_rate=48000", and one second of input moves the timestamp on
    // by 48000.
    std::string sourceArgs = "time_base=1/" + rate + ":sample_rate=" + rate +
                             ":sample_fmt=s16:channel_layout=" + layoutName;
    int rc = avfilter_graph_create_filter(&g->source, avfilter_get_by_name("abuffer"), "in",
                                          sourceArgs.c_str(), nullptr, g->graph);
    if (rc < 0)
        return fail("source", rc);
    AVFilterContext* tempo = nullptr;
    // Written with a point whatever the locale.
    char number[32] = {};
    // to_chars writes no terminator; the zeroed array and the byte kept back supply it. A speed of
    // 1.5 gives "tempo=1.5".
    std::to_chars(number, number + sizeof number - 1, speed);
    std::string tempoArgs = std::string("tempo=") + number;
    rc = avfilter_graph_create_filter(&tempo, avfilter_get_by_name("atempo"), "tempo",
                                      tempoArgs.c_str(), nullptr, g->graph);
    if (rc < 0)
        return fail("atempo", rc);
    // Back to the format the output plays, whatever the filter chose to work in.
    AVFilterContext* convert = nullptr;
    std::string convertArgs =
        std::string("sample_fmts=s16:sample_rates=") + rate + ":channel_layouts=" + layoutName;
    rc = avfilter_graph_create_filter(&convert, avfilter_get_by_name("aformat"), "format",
                                      convertArgs.c_str(), nullptr, g->graph);
    if (rc < 0)
        return fail("format", rc);
    rc = avfilter_graph_create_filter(&g->sink, avfilter_get_by_name("abuffersink"), "out", nullptr,
                                      nullptr, g->graph);
    if (rc < 0)
        return fail("sink", rc);
    // The chain stops at the first link that fails, so rc still holds that link's code when fail
    // reads it.
    if ((rc = avfilter_link(g->source, 0, tempo, 0)) < 0 ||
        (rc = avfilter_link(tempo, 0, convert, 0)) < 0 ||
        (rc = avfilter_link(convert, 0, g->sink, 0)) < 0)
        return fail("link", rc);
    // Formats are negotiated across the links here, so this has to follow them and come before the
    // first frame.
    if ((rc = avfilter_graph_config(g->graph, nullptr)) < 0)
        return fail("configure", rc);
    // The constructor is private, which std::make_unique cannot reach, hence the plain new.
    return std::unique_ptr<TempoFilter>(new TempoFilter(std::move(g), format, speed));
}

TempoFilter::TempoFilter(std::unique_ptr<Graph> graph, AudioFormat format, double speed)
    : graph_(std::move(graph)), format_(format), speed_(speed) {}

TempoFilter::~TempoFilter() = default;

Status TempoFilter::Process(const std::int16_t* samples, std::size_t count,
                            std::vector<std::int16_t>& out) {
    // `count` covers all channels together: 2048 stereo samples are 1024 frames. The division
    // drops an incomplete last frame.
    auto channels = static_cast<std::size_t>(format_.channels);
    std::size_t frames = count / channels;
    if (finished_ || frames == 0)
        return Status::Ok();
    AVFrame* f = graph_->frame;
    // Clears what the last Drain or a failed call left in the shared frame. Format, layout and
    // sample count must then be set before av_frame_get_buffer, which sizes the buffer from them.
    av_frame_unref(f);
    f->format = AV_SAMPLE_FMT_S16;
    f->sample_rate = format_.sampleRate;
    f->nb_samples = static_cast<int>(frames);
    if (int rc = av_channel_layout_copy(&f->ch_layout, &graph_->layout); rc < 0)
        return Status::Error(FilterError("layout", rc));
    if (int rc = av_frame_get_buffer(f, 0); rc < 0)
        return Status::Error(FilterError("buffer", rc));
    std::memcpy(f->data[0], samples, frames * channels * sizeof(std::int16_t));
    f->pts = pts_;
    pts_ += static_cast<std::int64_t>(frames);
    // The source takes the frame's buffers and leaves it empty.
    if (int rc = av_buffersrc_add_frame(graph_->source, f); rc < 0)
        return Status::Error(FilterError("input", rc));
    return Drain(out);
}

Status TempoFilter::Finish(std::vector<std::int16_t>& out) {
    if (finished_)
        return Status::Ok();
    // Set before the end is signalled, so the source is told at most once and later Process calls
    // add nothing.
    finished_ = true;
    // A null frame marks the end of the stream, which makes atempo release the sound it still
    // holds.
    if (int rc = av_buffersrc_add_frame(graph_->source, nullptr); rc < 0)
        return Status::Error(FilterError("end", rc));
    return Drain(out);
}

Status TempoFilter::Drain(std::vector<std::int16_t>& out) {
    AVFrame* f = graph_->frame;
    auto channels = static_cast<std::size_t>(format_.channels);
    for (;;) {
        av_frame_unref(f);
        int rc = av_buffersink_get_frame(graph_->sink, f);
        // EAGAIN means the chain needs more input, EOF that it is empty after Finish; both end the
        // loop normally.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return Status::Ok();
        if (rc < 0)
            return Status::Error(FilterError("output", rc));
        // The copy below reads all channels from data[0], which holds only for packed samples with
        // the expected channel count.
        if (f->format != AV_SAMPLE_FMT_S16 || f->ch_layout.nb_channels != format_.channels)
            return Status::Error("sound speed filter: unexpected output format");
        const auto* data = reinterpret_cast<const std::int16_t*>(f->data[0]);
        out.insert(out.end(), data, data + static_cast<std::size_t>(f->nb_samples) * channels);
    }
}

}  // namespace vireon
