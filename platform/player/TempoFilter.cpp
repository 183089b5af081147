/*
 * Changes the speed of interleaved 16-bit sound by running it through a libavfilter graph: a
 * buffer source, one or more atempo stages, a format stage and a buffer sink. The factory builds
 * and configures the whole graph before an object exists, and gives null if a step fails. Blocks
 * then go in at the source and whatever the sink has ready is drained on the same call, so output
 * need not match input block by block. Flushing at the end brings out what the stages still hold.
 */
#include "platform/player/TempoFilter.h"

#include "platform/foundation/NumberFormat.h"

#include <QByteArray>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <string>

namespace quorvel {

struct TempoFilter::Graph {
    AVFilterGraph *graph = nullptr;
    AVFilterContext *source = nullptr;
    AVFilterContext *sink = nullptr;
    int sampleRate = 0;
    // Freeing the graph frees the filters in it too, so source and sink are borrowed pointers and
    // need no release of their own.
    ~Graph() { avfilter_graph_free(&graph); }
};

namespace {

bool linkTempoGraph(AVFilterGraph *graph, AVFilterContext *source, AVFilterContext *sink,
                    const std::string &description)
{
    // The names are seen from the description's side: `outputs` is the source's open end, which
    // feeds the description's input, and `inputs` is the sink's, which takes its result.
    AVFilterInOut *outputs = avfilter_inout_alloc();
    AVFilterInOut *inputs = avfilter_inout_alloc();
    if (!outputs || !inputs) {
        avfilter_inout_free(&outputs);
        avfilter_inout_free(&inputs);
        return false;
    }
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source;
    outputs->pad_idx = 0;
    outputs->next = nullptr;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    inputs->pad_idx = 0;
    inputs->next = nullptr;
    // Parsing updates both lists to what is left unlinked, so they are freed afterwards whether it
    // succeeded or not.
    const int parsed = avfilter_graph_parse_ptr(graph, description.c_str(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    return parsed >= 0 && avfilter_graph_config(graph, nullptr) >= 0;
}

} // namespace

std::unique_ptr<TempoFilter> TempoFilter::make(int sampleRate, int channels, double tempo)
{
    // The tempo test is written as a negated range so that NaN is refused as well.
    if (sampleRate <= 0 || channels <= 0 || channels > 8 || !(tempo >= 0.5 && tempo <= 100))
        return nullptr;
    auto graph = std::make_unique<Graph>();
    graph->sampleRate = sampleRate;
    graph->graph = avfilter_graph_alloc();
    if (!graph->graph)
        return nullptr;
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    char layoutName[64] = {};
    av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
    av_channel_layout_uninit(&layout);
    const QByteArray arguments = QByteArray("time_base=1/") + QByteArray::number(sampleRate) + ":sample_rate="
                                 + QByteArray::number(sampleRate) + ":sample_fmt=s16:channel_layout=" + layoutName;
    if (avfilter_graph_create_filter(&graph->source, avfilter_get_by_name("abuffer"), "in", arguments.constData(),
                                     nullptr, graph->graph) < 0
        || avfilter_graph_create_filter(&graph->sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                        graph->graph) < 0)
        return nullptr;
    // Above 2× the tempo is a chain of stages of at most 2× each: one stage far above that
    // (8× and up) trips an assertion inside the filter and ends the process. The tempos are
    // written without the locale's decimal separator.
    std::string description;
    double rest = tempo;
    // A tempo of 5 goes 5, 2.5, 1.25 and gives stages of 2, 2 and 1.25; exactly 2 stays one stage,
    // the small margin absorbing rounding.
    while (rest > 2.0 + 1e-9) {
        description += "atempo=2,";
        rest /= 2.0;
    }
    // The closing aformat pins the output to interleaved 16-bit in the input's layout, which
    // drain() relies on when it copies plane 0.
    description += "atempo=" + formatFixed(rest, 6).toStdString() + ",aformat=sample_fmts=s16:channel_layouts="
                   + layoutName;
    if (!linkTempoGraph(graph->graph, graph->source, graph->sink, description))
        return nullptr;
    return std::unique_ptr<TempoFilter>(new TempoFilter(std::move(graph), channels, tempo));
}

TempoFilter::TempoFilter(std::unique_ptr<Graph> graph, int channels, double tempo)
    : m_graph(std::move(graph))
    , m_channels(channels)
    , m_tempo(tempo)
{
}

// Defined here, where Graph is a complete type, as its unique_ptr needs.
TempoFilter::~TempoFilter() = default;

std::vector<qint16> TempoFilter::process(const qint16 *samples, int frames)
{
    if (frames <= 0)
        return drain();
    AVFrame *frame = av_frame_alloc();
    if (!frame)
        return {};
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = m_graph->sampleRate;
    av_channel_layout_default(&frame->ch_layout, m_channels);
    frame->nb_samples = frames;
    // Timestamps count samples per channel, matching the source's time base of 1/sampleRate.
    frame->pts = m_pts;
    m_pts += frames;
    if (av_frame_get_buffer(frame, 0) >= 0) {
        std::memcpy(frame->data[0], samples, size_t(frames) * size_t(m_channels) * sizeof(qint16));
        // KEEP_REF leaves the frame ours, so it is freed below on either outcome.
        if (av_buffersrc_add_frame_flags(m_graph->source, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
            m_pts -= frames; // refused: the block is dropped
    }
    av_frame_free(&frame);
    return drain();
}

std::vector<qint16> TempoFilter::flush()
{
    // A null frame marks the end of the stream; the source takes no more blocks after it.
    if (av_buffersrc_add_frame_flags(m_graph->source, nullptr, 0) < 0)
        return {};
    return drain();
}

std::vector<qint16> TempoFilter::drain()
{
    std::vector<qint16> output;
    AVFrame *frame = av_frame_alloc();
    if (!frame)
        return output;
    // Stops when the sink needs more input, has ended or fails; what was gathered so far is
    // returned.
    while (av_buffersink_get_frame(m_graph->sink, frame) >= 0) {
        // nb_samples is per channel: 1024 in stereo is 2048 values.
        const size_t count = size_t(frame->nb_samples) * size_t(m_channels);
        const auto *data = reinterpret_cast<const qint16 *>(frame->data[0]);
        output.insert(output.end(), data, data + count);
        av_frame_unref(frame);
    }
    av_frame_free(&frame);
    return output;
}

} // namespace quorvel
