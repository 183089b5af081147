#pragma once

#include <QtGlobal>

#include <memory>
#include <vector>

namespace quorvel {

// Changes the speed of interleaved 16-bit sound without changing its pitch, through libavfilter's
// "atempo" (tempos from 0.5 to 100; 1 passes the sound through untouched). Keeps its state
// between calls, so consecutive blocks join without a seam. Not thread-safe.
class TempoFilter {
public:
    // None when the filter graph cannot be built for these values.
    static std::unique_ptr<TempoFilter> make(int sampleRate, int channels, double tempo);
    ~TempoFilter();
    TempoFilter(const TempoFilter &) = delete;
    TempoFilter &operator=(const TempoFilter &) = delete;

    double tempo() const { return m_tempo; }
    // The output the filter has ready after taking `frames` frames of `channels` samples each.
    std::vector<qint16> process(const qint16 *samples, int frames);
    // What the filter still holds, at the end of the sound.
    std::vector<qint16> flush();

private:
    struct Graph;
    TempoFilter(std::unique_ptr<Graph> graph, int channels, double tempo);
    std::vector<qint16> drain();

    std::unique_ptr<Graph> m_graph;
    int m_channels;
    double m_tempo;
    qint64 m_pts = 0;
};

} // namespace quorvel
