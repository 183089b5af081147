#pragma once

#include "platform/media/MediaSourceIdentity.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class SerialQueue;

// An asset's audio as bars of amplitude, 25 per second of source.
struct EnvelopeData {
    QList<double> amplitudes; // each in [0, 1]
    double assetDuration = 0;
    double barsPerSecond = 25.0;
};

// The waveforms of the timeline: reads an asset's audio once into an envelope, keeps the
// envelopes, and draws waveform images for a source range and lane size. Concurrent requests for
// one asset join one read; results come on the UI thread. An envelope is kept per file version,
// so a file changed on disk is read again.
class TimelineAudioVisualizerProvider {
public:
    struct ImageCacheKey {
        QString assetURL;
        qint64 sourceStartBucket = 0;
        qint64 sourceDurationBucket = 0;
        qint64 widthBucket = 0;
        qint64 heightBucket = 0;
        qint64 scaleBucket = 0;
        bool operator==(const ImageCacheKey &) const = default;
        // The key of a lane: start and duration in steps of 0.1 s, the size (each at least 1) in
        // steps of 4 points, the scale in steps of 0.05.
        static ImageCacheKey make(const QString &assetURL, double sourceStart, double sourceDuration, double width,
                                  double height, double scale);
    };

    using EnvelopeCompletion = std::function<void(std::optional<EnvelopeData>)>;
    using ImageCompletion = std::function<void(std::optional<QImage>)>;

    static constexpr int kMaxCachedImages = 48;
    static constexpr double kBarsPerSecond = 25.0;

    static TimelineAudioVisualizerProvider &shared();
    TimelineAudioVisualizerProvider();
    ~TimelineAudioVisualizerProvider();
    TimelineAudioVisualizerProvider(const TimelineAudioVisualizerProvider &) = delete;
    TimelineAudioVisualizerProvider &operator=(const TimelineAudioVisualizerProvider &) = delete;

    std::optional<QImage> cachedImage(const ImageCacheKey &key) const;
    // A cached envelope completes at once on the calling thread; otherwise on the UI thread
    // (dropped when `context` is destroyed first).
    void loadEnvelope(const QString &assetURL, QObject *context, EnvelopeCompletion completion);
    // The waveform of a source range, rendered off the UI thread and delivered on it.
    void waveformImage(const QString &assetURL, const ImageCacheKey &key, double sourceStart, double sourceDuration,
                       double width, double height, double scale, QObject *context, ImageCompletion completion);

    // How many envelopes have been read from media.
    int envelopeReadCount() const;

    static std::optional<QImage> renderBars(const QList<double> &amplitudes, double width, double height, double scale);
    // The pixels of a bar drawing `width` x `height` points at `scale`; none when nothing would
    // be drawn or it is wider or higher than the painter reaches.
    static std::optional<QSize> barDrawingSize(double width, double height, double scale);
    static std::optional<QImage> renderWindow(const EnvelopeData &envelope, double sourceStart, double sourceDuration,
                                              double width, double height, double scale);
    static QList<double> resampleAmplitudes(const QList<float> &points, int barCount);

private:
    struct State;
    static void requestEnvelope(const std::shared_ptr<State> &state, const QString &assetURL, QObject *context,
                                EnvelopeCompletion completion);
    std::shared_ptr<State> m_state;
    // Last: it ends, with the jobs still on it, before the state goes.
    std::unique_ptr<SerialQueue> m_queue;
};

size_t qHash(const TimelineAudioVisualizerProvider::ImageCacheKey &key, size_t seed = 0);

} // namespace quorvel
