/*
 * Shows the waveform of a clip's asset as an image in one sublayer of the host. The update method
 * hides the strip, keeps the present image when the record still fits, or asks the provider under
 * a new request id, from its cache first. Both routes end in apply, which stores the image
 * together with the record that the next update compares against. Layout only touches a visible
 * strip, so apply unhides it first.
 */
#include "Quorvel/editor/ui/timeline-lanes/bands/SegmentVideoAudioStrip.h"

#include "Quorvel/editor/rendering/preview/TimelineAudioVisualizerProvider.h"
#include "Quorvel/editor/rendering/preview/TimelineMediaSupport.h"
#include "Quorvel/editor/ui/timeline-lanes/bands/SegmentBandStyle.h"
#include "Quorvel/editor/ui/timeline-lanes/SegmentLayer.h"

#include <cmath>

namespace quorvel {

SegmentVideoAudioStrip::SegmentVideoAudioStrip(layers::Layer &host, double deviceScale)
    : m_host(host), m_deviceScale(deviceScale)
{
    m_layer->setContentsScale(deviceScale);
    m_layer->setContentsGravity(layers::Layer::ContentsGravity::resize);
    m_layer->setBackgroundColor(segmentband::black(0.3));
    m_layer->setCornerRadius(2);
    m_layer->setMasksToBounds(true);
    m_layer->setHidden(true);
    m_layer->setZPosition(18);
    host.addSublayer(m_layer);
}

void SegmentVideoAudioStrip::clear()
{
    // Without an id, a result still on its way fails the comparison in apply and cannot bring the
    // strip back.
    m_requestID.reset();
    m_layer->setContents({});
    m_layer->setHidden(true);
    m_layer->setFrame({});
    m_record = Record{};
}

void SegmentVideoAudioStrip::update(const TimelineSegmentSnapshot &segment, TimelineAudioVisualizerProvider *audio,
                                    double width, double pixelsPerSecond, bool magnetic)
{
    if (!magnetic || !audio || !segmentband::nonEmpty(segment.assetURL) || width < SegmentLayer::previewMinimumWidth
        || !(pixelsPerSecond > 0)) {
        clear();
        return;
    }
    const QString &url = *segment.assetURL;
    // The span is measured in the source: 4 seconds at double speed cover 8 seconds of sound. The
    // lower limits keep it above zero.
    const double duration = std::max(segment.duration * std::max(segment.speed, 0.000001), 1.0 / 600);
    const Record &r = m_record;
    // The comparison is with the values the image was made for, so small changes cannot add up
    // unnoticed: from a width of 100, 101 keeps the image and 101.5 asks for a new one.
    if (url == r.assetURL && std::abs(r.sourceStart - segment.sourceStart) <= 1.0 / 120
        && std::abs(r.duration - duration) <= 1.0 / 120 && std::abs(r.width - width) <= 1
        && std::abs(r.height - stripHeight) <= 1 && !m_layer->contents().isNull()) {
        m_layer->setHidden(false);
        layout(m_host.bounds(), m_host.cornerRadius());
        return;
    }
    const QUuid requestID = QUuid::createUuid();
    // Set before the cache is tried, since apply checks even a cached image against it.
    m_requestID = requestID;
    m_layer->setContents({});
    m_layer->setHidden(true);
    const double stripWidth = std::max(width, 1.0);
    TimelineAudioVisualizerProvider::ImageCacheKey key{url,
                                                       bucket(segment.sourceStart, 0.1),
                                                       bucket(duration, 0.1),
                                                       bucket(stripWidth, 4),
                                                       bucket(stripHeight, 4),
                                                       bucket(m_deviceScale, 0.05)};
    if (const std::optional<QImage> cached = audio->cachedImage(key)) {
        apply(cached, requestID, url, segment.sourceStart, duration, width);
        return;
    }
    // The strip lives as long as its host: a result finding the host alive finds the strip too.
    const std::weak_ptr<layers::Layer> host = m_host.weak_from_this();
    const double start = segment.sourceStart;
    audio->waveformImage(url, key, start, duration, stripWidth, stripHeight, m_deviceScale, m_liveness.get(),
                         [this, host, requestID, url, start, duration, width](std::optional<QImage> image) {
                             if (host.lock())
                                 apply(image, requestID, url, start, duration, width);
                         });
}

void SegmentVideoAudioStrip::apply(const std::optional<QImage> &image, const QUuid &requestID, const QString &assetURL,
                                   double sourceStart, double sourceDuration, double width)
{
    if (m_requestID != requestID)
        return;
    // A failed result also empties the record, so the next update asks again.
    if (!image || image->isNull()) {
        clear();
        return;
    }
    m_layer->setContents(*image);
    m_layer->setContentsGravity(layers::Layer::ContentsGravity::resize);
    m_layer->setHidden(false);
    m_record = Record{assetURL, sourceStart, sourceDuration, width, stripHeight};
    layout(m_host.bounds(), m_host.cornerRadius());
}

void SegmentVideoAudioStrip::layout(const QRectF &bounds, double cornerRadius)
{
    if (m_layer->isHidden())
        return;
    // A third of the clip's height, at most 12: a clip 30 high gets 10, one 60 high gets 12. At a
    // height of 6 or less the strip is cleared, and only update can bring it back.
    const double h = std::min(std::max(0.0, bounds.height() / 3), stripHeight);
    if (h <= 2) {
        clear();
        return;
    }
    m_layer->setFrame(QRectF(0, 1, bounds.width(), h));
    m_layer->setCornerRadius(std::min(std::max(0.0, cornerRadius - 1), 2.0));
}

} // namespace quorvel
