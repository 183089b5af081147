#pragma once

#include "Quorvel/editor/ui/timeline/TimelineTrackSnapshot.h"
#include "platform/layers/Layer.h"

#include <QObject>
#include <QUuid>

#include <memory>
#include <optional>

namespace quorvel {

class TimelineAudioVisualizerProvider;

// The thin waveform of a video clip's own sound along its top edge (magnetic look). The strip
// is asked for again only when the asset, the span or the size changed; a result lands only while
// the strip still waits for that request.
class SegmentVideoAudioStrip {
public:
    static constexpr double stripHeight = 12;

    // `host` is the clip's layer, which owns this strip and outlives every request it makes.
    SegmentVideoAudioStrip(layers::Layer &host, double deviceScale);

    void update(const TimelineSegmentSnapshot &segment, TimelineAudioVisualizerProvider *audio, double width,
                double pixelsPerSecond, bool magnetic);
    void layout(const QRectF &bounds, double cornerRadius);
    void clear();

    const layers::Layer::Ptr &layer() const { return m_layer; }
    const std::optional<QUuid> &requestID() const { return m_requestID; }

private:
    // What the shown strip was made for.
    struct Record {
        QString assetURL;
        double sourceStart = 0;
        double duration = 0;
        double width = 0;
        double height = 0;
    };

    void apply(const std::optional<QImage> &image, const QUuid &requestID, const QString &assetURL, double sourceStart,
               double sourceDuration, double width);

    layers::Layer &m_host;
    double m_deviceScale;
    layers::Layer::Ptr m_layer = layers::Layer::make();
    std::optional<QUuid> m_requestID;
    Record m_record;
    // The provider's delivery context: results for a destroyed strip are dropped with it.
    std::unique_ptr<QObject> m_liveness = std::make_unique<QObject>();
};

} // namespace quorvel
