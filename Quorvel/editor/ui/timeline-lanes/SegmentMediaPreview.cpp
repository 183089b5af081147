/*
 * Fills a clip's filmstrip layer with a video strip, an image thumbnail or an audio waveform, and
 * keeps it in place while the clip is trimmed. An update first compares its input with the records
 * of the shown picture; on a match the picture stays and is at most moved, otherwise a new one is
 * requested. Video and audio requests are debounced, while image decodes go straight to the thread
 * pool. A request takes a fresh id, and its result is applied if the layer still lives and the id
 * is still current. The records are filled in when a picture is applied, so they describe what is
 * shown and not what was last asked for.
 */
#include "Quorvel/editor/ui/timeline-lanes/SegmentMediaPreview.h"

#include "Quorvel/editor/rendering/preview/TimelineAudioVisualizerProvider.h"
#include "Quorvel/editor/rendering/preview/TimelineFilmstripIdentity.h"
#include "Quorvel/editor/rendering/preview/TimelineFilmstripProvider.h"
#include "Quorvel/editor/ui/timeline-lanes/bands/SegmentBandStyle.h"
#include "Quorvel/editor/ui/timeline-lanes/bands/SegmentFilmBand.h"
#include "Quorvel/editor/ui/timeline-lanes/SegmentLayer.h"
#include "platform/foundation/Clock.h"
#include "platform/layers/LayerTransaction.h"
#include "platform/media/BoundedImage.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// Runs on the main thread: at once when already there (a manual clock's advance), else queued.
void onPreviewMainThread(std::function<void()> work)
{
    // Without an application object there is no main thread to hand the work to, and it is
    // dropped.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // On this path the work has finished when the call returns; callers must not count on a delay.
    if (QThread::currentThread() == app->thread())
        work();
    else
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

// Decodes an image file at no more than the pixels its lane shows: read through the bounded
// reader (a regular file, size-capped), scaled while decoding, within the allocation limit.
std::optional<QImage> decodeSegmentThumbnail(const QString &path, QSizeF pointSize, double scale)
{
    // Points times scale, rounded up: 100.4 by 60 at scale 2 asks for 201 by 120 pixels. The cap
    // of 8192 a side applies before the conversion to int, so a very wide clip cannot overflow it.
    const QSize wanted(int(std::ceil(std::min(pointSize.width() * scale, 8192.0))),
                       int(std::ceil(std::min(pointSize.height() * scale, 8192.0))));
    return BoundedImage::decodeFile(path, {SegmentMediaPreview::imageMaxFileBytes,
                                           SegmentMediaPreview::imageAllocationLimitMB, wanted});
}

} // namespace

// What the shown previews were made for; a new request is made only when it differs.
struct SegmentMediaPreview::Records {
    // This and the next three fields describe the shown waveform; those of the image and the video
    // follow.
    double frameHeight = 0;
    double pixelsPerSecond = 0;
    double sourceStart = 0;
    QString assetURL;
    double imageWidth = 0;
    double imageHeight = 0;
    // Holds the identity key made from path and content hash, not the bare URL.
    QString imageAssetURL;
    // The full width of the requested strip, with its context on both sides, not the clip's width.
    double videoWidth = 0;
    double videoHeight = 0;
    double videoSourceStart = 0;
    double videoDuration = 0;
    QString videoSourceIdentity;
};

SegmentMediaPreview::SegmentMediaPreview(SegmentLayer &layer, SegmentFilmBand &filmBand, double deviceScale)
    : m_layer(layer), m_filmBand(filmBand), m_deviceScale(deviceScale), m_records(std::make_unique<Records>())
{
}

SegmentMediaPreview::~SegmentMediaPreview()
{
    // The timer's callback holds a plain pointer to this object.
    m_debounceTimer.cancel();
}

layers::Layer::Ptr SegmentMediaPreview::filmstripLayer(bool create)
{
    if (layers::Layer::Ptr found = m_layer.sublayerNamed(segmentband::filmstripName))
        return found;
    if (!create)
        return nullptr;
    auto filmstrip = layers::Layer::make();
    filmstrip->setName(segmentband::filmstripName);
    filmstrip->setContentsScale(m_deviceScale);
    filmstrip->setMasksToBounds(true);
    filmstrip->setContentsGravity(layers::Layer::ContentsGravity::resize);
    // At index 0, beneath the sublayers already there, so labels, tint and bands draw over the
    // picture.
    m_layer.insertSublayer(filmstrip, 0);
    return filmstrip;
}

// ---- Layout ----------------------------------------------------------------------------------------

QRectF SegmentMediaPreview::liveFrame() const
{
    // The waveform covers the whole asset and is shifted left by the clip's source start; the
    // layer's mask cuts the rest. For 60 s at 10 points a second and a start at 5 s, the frame
    // begins at -50 and is 600 wide.
    if (m_layer.isAudioWaveform && m_audioWaveformFullWidth > 0)
        return QRectF(-m_layer.audioSourceStartOffset, 0, m_audioWaveformFullWidth, m_layer.bounds().height());
    // A freeze counts for a video strip alone.
    if (m_frozen && m_mode == Mode::videoFilmstrip)
        return frozenFrame();
    return unfrozenFrame();
}

QRectF SegmentMediaPreview::unfrozenFrame() const
{
    // The clip's first frame at its left edge, the context before it out of sight.
    const double w = m_layer.bounds().width();
    // The strip is at least as wide as the clip, and its shift is limited to the surplus, so no
    // gap opens at the right. For a clip of 200 and a strip of 300, an offset of 40 gives x = -40,
    // and one of 150 gives -100. With no strip width known, the frame is the clip's own.
    const double full = std::max(w, m_videoFullWidth);
    return QRectF(-std::min(std::max(0.0, full - w), std::max(0.0, m_videoOffsetX)), 0, full, m_layer.bounds().height());
}

QRectF SegmentMediaPreview::frozenFrame() const
{
    // Moves the strip against the layer's own movement, so the picture stands still in the lane.
    // If the layer goes from 100 to 130, a strip at -40 goes to -70: 100 - 40 and 130 - 70 are
    // both 60.
    const QRectF f = m_frozen->originalFilmstripFrame;
    const QRectF s = m_frozen->originalSegmentFrame;
    return QRectF(f.left() - (m_layer.frame().left() - s.left()), f.top(), f.width(), m_layer.bounds().height());
}

void SegmentMediaPreview::layoutLive()
{
    const layers::Layer::Ptr filmstrip = filmstripLayer();
    if (m_mode != Mode::videoFilmstrip || !filmstrip)
        return;
    // Uses the unfrozen frame even while a freeze is held, unlike liveFrame().
    const layers::LayerTransaction transaction;
    filmstrip->setFrame(unfrozenFrame());
    filmstrip->setCornerRadius(std::max(0.0, m_layer.cornerRadius() - 1));
}

void SegmentMediaPreview::freeze()
{
    const layers::Layer::Ptr filmstrip = filmstripLayer();
    if (m_mode != Mode::videoFilmstrip || !filmstrip)
        return;
    // The layer's frame and the strip's are taken together as the reference for frozenFrame(), so
    // this must run before the trim moves the layer. A strip not yet laid out has an empty frame,
    // and the bounds serve instead.
    const QRectF shown = filmstrip->frame();
    m_frozen = FrozenVideoFilmstripState{m_layer.frame(), shown.isEmpty() ? m_layer.bounds() : shown};
    layoutFrozen();
}

void SegmentMediaPreview::unfreeze()
{
    // Dropped before the layout, so later passes through liveFrame() also follow the clip again.
    m_frozen.reset();
    layoutLive();
}

void SegmentMediaPreview::layoutFrozen()
{
    const layers::Layer::Ptr filmstrip = filmstripLayer();
    if (m_mode != Mode::videoFilmstrip || !m_frozen || !filmstrip)
        return;
    const layers::LayerTransaction transaction;
    filmstrip->setFrame(frozenFrame());
    filmstrip->setCornerRadius(std::max(0.0, m_layer.cornerRadius() - 1));
}

void SegmentMediaPreview::showBandsOver(const layers::Layer::Ptr &filmstrip)
{
    for (const QString &name : {segmentband::topBandName, segmentband::bottomBandName})
        if (const layers::Layer::Ptr band = m_layer.sublayerNamed(name))
            band->setHidden(false);
    m_layer.showFilmDecorations(m_filmBand.decorationAnchor(filmstrip), false);
}

// ---- Requests ----------------------------------------------------------------------------------------

void SegmentMediaPreview::debounce(std::function<void()> work)
{
    // Two guards make the latest call win. Cancelling stops a timer that is still waiting; the
    // generation stops work already queued for the main thread. If generation 4 is queued when a
    // new call makes it 5, the queued work finds a mismatch and does nothing.
    m_debounceTimer.cancel();
    const quint64 generation = ++m_debounceGeneration;
    // The layer has to be owned by a shared pointer; otherwise this is empty and the work does not
    // run.
    const std::weak_ptr<layers::Layer> host = m_layer.weak_from_this();
    const auto delay = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(debounceSeconds));
    m_debounceTimer = Clock::shared()->scheduleAfter(delay, [this, host, generation, work = std::move(work)] {
        onPreviewMainThread([this, host, generation, work] {
            // The preview lives as long as its layer: a live layer means a live preview.
            if (host.lock() && m_debounceGeneration == generation)
                work();
        });
    });
}

void SegmentMediaPreview::cancelPendingRequest()
{
    // Stops a request that has not started. One already with a provider or the thread pool is
    // dropped by its id instead.
    m_debounceTimer.cancel();
    ++m_debounceGeneration; // a timer already firing finds its generation gone
}

void SegmentMediaPreview::forgetVideoFraming()
{
    m_frozen.reset();
    // With both at zero, unfrozenFrame() gives the layer's own width at x = 0, which is what a
    // thumbnail needs.
    m_videoFullWidth = 0;
    m_videoOffsetX = 0;
}

void SegmentMediaPreview::clear()
{
    cancelPendingRequest();
    m_mode = Mode::none;
    forgetVideoFraming();
    // Results compare their id with this one, so a request in flight no longer matches.
    m_currentRequestID.reset();
    if (const layers::Layer::Ptr filmstrip = filmstripLayer()) {
        // Removing the picture also makes the next update miss its "already shown" test, even
        // though the records still stand.
        filmstrip->setContents({});
        filmstrip->setContentsGravity(layers::Layer::ContentsGravity::resize);
        filmstrip->setHidden(true);
    }
    m_filmBand.hide();
}

void SegmentMediaPreview::showNameInstead(const TimelineSegmentSnapshot &segment,
                                          const std::optional<SegmentMetadata> &metadata)
{
    // Clearing comes first, so the label does not appear over an old picture.
    clear();
    m_layer.updateTextLabel(segment.name, metadata, true);
}

void SegmentMediaPreview::reset()
{
    clear();
    if (const layers::Layer::Ptr filmstrip = filmstripLayer())
        filmstrip->setFrame({});
    // clear() leaves the waveform's width and the records in place. For a layer going to another
    // clip they must go too.
    m_audioWaveformFullWidth = 0;
    *m_records = Records{};
}

// ---- Video ------------------------------------------------------------------------------------------

VideoFilmstripRequest SegmentMediaPreview::videoFilmstripRequest(const QString &assetPath,
                                                                 const TimelineSegmentSnapshot &segment, double width,
                                                                 double height)
{
    // A speed or duration that is no number reads as 1 and 0: the strip stays a finite request.
    const double s = std::max(std::isfinite(segment.speed) ? segment.speed : 1.0, 0.000001);
    // Durations and margins here are in timeline seconds; multiplying by the speed gives source
    // seconds.
    const double d = std::isfinite(segment.duration) ? std::max(segment.duration, 0.0) : 0.0;
    // Points per timeline second. The lower bound on the duration avoids a division by zero, and
    // the result is at least 1.
    const double p = std::max(width / std::max(d, 1.0 / 600), 1.0);
    // The context wanted on each side: 2400 points' worth, but at most 20 s. At 300 points a
    // second that is 8 s; at 100 it would be 24 and becomes 20.
    const double margin = std::min(std::max(2400 / p, 0.0), 20.0);
    const double end = segment.sourceEnd.value_or(segment.sourceStart + d * s);
    double trailing = 0;
    // Without a known asset duration, or with an end beyond it, there is no trailing context.
    if (segment.assetDuration && *segment.assetDuration > 0 && *segment.assetDuration - end >= 0)
        trailing = std::min((*segment.assetDuration - end) / s, margin);
    const double leading = segment.sourceStart / s >= 0 ? std::min(segment.sourceStart / s, margin) : 0.0;
    // A clip 1200 wide lasting 4 s at speed 2, with source 6 to 14 of a 40 s asset, has 300 points
    // a second and a margin of 8. Leading context is min(6 / 2, 8) = 3 and trailing is min(26 / 2,
    // 8) = 8. The request then starts at source 0, covers 2 * 15 = 30 s, is 4500 wide and has an
    // offset of 900, which is where source second 6 lies.
    VideoFilmstripRequest request;
    request.assetPath = assetPath;
    request.assetContentHash = segment.assetContentHash;
    request.sourceIdentity = TimelineFilmstripIdentity::key(assetPath, segment.assetContentHash);
    request.sourceStart = std::max(0.0, segment.sourceStart - s * leading);
    request.sourceDuration = std::max(s * d, s * (d + leading + trailing));
    request.fullWidth = std::max(width, p * std::max(d, leading + d + trailing));
    request.offsetX = p * leading;
    request.height = height;
    return request;
}

bool SegmentMediaPreview::updateVideo(const TimelineSegmentSnapshot &segment, const std::optional<SegmentMetadata> &metadata,
                                      TimelineFilmstripProvider *filmstrips, double width, double height)
{
    // Read before it is overwritten: a picture left by another mode must not pass for this video's
    // strip.
    const Mode previous = m_mode;
    m_mode = Mode::videoFilmstrip;
    if (!filmstrips || !segmentband::nonEmpty(segment.assetURL) || width < minimumWidth || height < minimumHeight) {
        clear();
        return false;
    }
    const VideoFilmstripRequest request = videoFilmstripRequest(*segment.assetURL, segment, width, height);
    // Set before the new picture exists, so a strip still showing the old one is already framed by
    // the new numbers.
    m_videoFullWidth = request.fullWidth;
    m_videoOffsetX = request.offsetX;
    const layers::Layer::Ptr filmstrip = filmstripLayer();
    const Records &r = *m_records;
    // Small differences do not cost a new strip: a width going from 4500 to 4500.6 keeps it, one
    // going to 4502 does not. Start and duration may differ by 1/120 s. The identity must match
    // exactly, and a picture must be present.
    if (std::abs(r.videoWidth - request.fullWidth) <= 1 && std::abs(r.videoHeight - height) <= 1
        && std::abs(r.videoSourceStart - request.sourceStart) <= 1.0 / 120
        && std::abs(r.videoDuration - request.sourceDuration) <= 1.0 / 120 && r.videoSourceIdentity == request.sourceIdentity
        && previous == Mode::videoFilmstrip && filmstrip && !filmstrip->contents().isNull()) {
        filmstrip->setContentsGravity(layers::Layer::ContentsGravity::resizeAspectFill);
        m_layer.showFilmDecorations(filmstrip, false);
        m_layer.textLayer()->setHidden(true);
        // The kept strip may still have to move, since the offset and the clip's size can have
        // changed.
        if (m_frozen)
            layoutFrozen();
        else
            layoutLive();
        return true;
    }
    debounce([this, segment, metadata, filmstrips, request] { requestVideo(segment, metadata, filmstrips, request); });
    // The caller takes this as a strip to come and leaves the name out. Should the request fail,
    // applyVideo() shows the name if there was no earlier picture.
    return true;
}

void SegmentMediaPreview::requestVideo(const TimelineSegmentSnapshot &segment, const std::optional<SegmentMetadata> &metadata,
                                       TimelineFilmstripProvider *filmstrips, const VideoFilmstripRequest &request)
{
    m_layer.textLayer()->setHidden(true);
    const QUuid requestID = QUuid::createUuid();
    m_currentRequestID = requestID;
    const layers::Layer::Ptr filmstrip = filmstripLayer(true);
    // A picture already there stays visible until its replacement arrives, so a zoom or trim does
    // not flash empty. The flag goes along to applyVideo(), which must know whether there is
    // something to fall back on.
    const bool hadContents = !filmstrip->contents().isNull();
    if (!hadContents)
        filmstrip->setHidden(true);
    filmstrip->setContentsGravity(layers::Layer::ContentsGravity::resizeAspectFill);
    const bool magnetic = m_layer.reskin();
    const QColor color = m_filmBand.bandColor(magnetic);
    const layers::Layer::Ptr top = m_filmBand.ensureBand(segmentband::topBandName, filmstrip, color);
    const layers::Layer::Ptr bottom = m_filmBand.ensureBand(segmentband::bottomBandName, filmstrip, color);
    // With an old picture on show, the bands keep the visibility they have.
    if (!hadContents) {
        top->setHidden(!magnetic);
        bottom->setHidden(!magnetic);
    }
    // Set whether or not the band is new, so it follows the look of this request.
    top->setBackgroundColor(color);
    bottom->setBackgroundColor(color);
    if (magnetic)
        m_layer.showFilmDecorations(bottom, false);
    const std::weak_ptr<layers::Layer> host = m_layer.weak_from_this();
    filmstrips->requestFrames(request.assetPath, request.assetContentHash, request.sourceStart, request.sourceDuration,
                              request.fullWidth, request.height, m_deviceScale, m_liveness.get(),
                              [this, host, requestID, request, hadContents, segment, metadata](std::optional<QImage> image) {
                                  if (host.lock())
                                      applyVideo(image, requestID, request, hadContents, segment, metadata);
                              });
}

void SegmentMediaPreview::applyVideo(const std::optional<QImage> &image, const QUuid &requestID,
                                     const VideoFilmstripRequest &request, bool hadContents,
                                     const TimelineSegmentSnapshot &segment, const std::optional<SegmentMetadata> &metadata)
{
    // A newer request, or clear(), has taken over since this one was made.
    if (m_currentRequestID != requestID)
        return;
    if (!image || image->isNull()) {
        // An earlier picture is kept in preference to the name. The records stay as they were and
        // go on describing that picture.
        if (!hadContents) {
            showNameInstead(segment, metadata);
        }
        return;
    }
    const layers::Layer::Ptr filmstrip = filmstripLayer();
    if (!filmstrip)
        return;
    filmstrip->setContents(*image);
    filmstrip->setHidden(false);
    // A trim may have begun while the frames were being made; the new picture then takes the
    // frozen place.
    if (m_frozen)
        layoutFrozen();
    else
        layoutLive();
    showBandsOver(filmstrip);
    // Taken from the request that made this picture, not from the clip's present state.
    // updateVideo() compares against these to tell whether the strip still fits.
    Records &r = *m_records;
    r.videoWidth = request.fullWidth;
    r.videoHeight = request.height;
    r.videoSourceStart = request.sourceStart;
    r.videoDuration = request.sourceDuration;
    r.videoSourceIdentity = request.sourceIdentity;
}

// ---- Image --------------------------------------------------------------------------------------------

void SegmentMediaPreview::updateImage(const TimelineSegmentSnapshot &segment, const std::optional<SegmentMetadata> &metadata,
                                      double width, double height)
{
    const Mode previous = m_mode;
    // Must precede the layout, or the thumbnail would be framed with a former video's width and
    // offset.
    forgetVideoFraming();
    m_mode = Mode::image;
    if (!segmentband::nonEmpty(segment.assetURL) || width < minimumWidth || height < minimumHeight) {
        showNameInstead(segment, metadata);
        return;
    }
    const QString identity = TimelineFilmstripIdentity::key(*segment.assetURL, segment.assetContentHash);
    layers::Layer::Ptr filmstrip = filmstripLayer();
    // Sizes are compared exactly here, so a change of width or height decodes the image again.
    if (width == m_records->imageWidth && height == m_records->imageHeight && m_records->imageAssetURL == identity
        && previous == Mode::image && filmstrip && !filmstrip->contents().isNull()) {
        filmstrip->setContentsGravity(layers::Layer::ContentsGravity::resizeAspect);
        m_layer.showFilmDecorations(filmstrip, false);
        return;
    }
    m_layer.textLayer()->setHidden(true);
    const QUuid requestID = QUuid::createUuid();
    // There is no debounce on this path. Several decodes may run at once while a clip is resized,
    // and the id lets just the latest one through.
    m_currentRequestID = requestID;
    filmstrip = filmstripLayer(true);
    // Unlike a video strip, the old thumbnail goes at once and the place stays empty until the
    // decode is done.
    filmstrip->setHidden(true);
    filmstrip->setContents({});
    filmstrip->setContentsGravity(layers::Layer::ContentsGravity::resizeAspect);
    const bool magnetic = m_layer.reskin();
    const QColor color = m_filmBand.bandColor(magnetic);
    for (const QString &name : {segmentband::topBandName, segmentband::bottomBandName}) {
        const layers::Layer::Ptr band = m_filmBand.ensureBand(name, filmstrip, color);
        band->setHidden(!magnetic);
        band->setBackgroundColor(color);
    }
    if (magnetic)
        m_layer.showFilmDecorations(m_filmBand.decorationAnchor(filmstrip), false);

    // The decode runs off the UI thread and touches no layer; the result comes back by id.
    const std::weak_ptr<layers::Layer> host = m_layer.weak_from_this();
    // Copied, along with the scale, so the worker reads nothing from this object. It merely
    // carries the pointer along, which is used back on the main thread after the layer is found
    // alive.
    const QString path = *segment.assetURL;
    const double scale = m_deviceScale;
    QThreadPool::globalInstance()->start([this, host, requestID, path, width, height, scale, segment, metadata] {
        std::optional<QImage> image = decodeSegmentThumbnail(path, QSizeF(width, height), scale);
        onPreviewMainThread([this, host, requestID, image = std::move(image), width, height, segment, metadata] {
            if (host.lock())
                applyImage(image, requestID, width, height, segment, metadata);
        });
    });
}

void SegmentMediaPreview::applyImage(const std::optional<QImage> &image, const QUuid &requestID, double width, double height,
                                     const TimelineSegmentSnapshot &segment, const std::optional<SegmentMetadata> &metadata)
{
    if (m_currentRequestID != requestID)
        return;
    if (!image) {
        showNameInstead(segment, metadata);
        // Emptied so that no later clip size or file matches a picture that is gone.
        m_records->imageWidth = 0;
        m_records->imageHeight = 0;
        m_records->imageAssetURL.clear();
        return;
    }
    const layers::Layer::Ptr filmstrip = filmstripLayer();
    if (!filmstrip)
        return;
    filmstrip->setContents(*image);
    filmstrip->setHidden(false);
    showBandsOver(filmstrip);
    m_records->imageWidth = width;
    m_records->imageHeight = height;
    // The same key updateImage() compares with. The URL is present here, since updateImage() turns
    // away a clip without one before it starts a decode.
    m_records->imageAssetURL = TimelineFilmstripIdentity::key(*segment.assetURL, segment.assetContentHash);
    // The result arrives outside an update() pass, so the new picture has to be framed here.
    m_layer.layoutSublayers();
}

// ---- Audio ---------------------------------------------------------------------------------------------

void SegmentMediaPreview::updateAudio(const TimelineSegmentSnapshot &segment, TimelineAudioVisualizerProvider *audio,
                                      double width, double height, double pixelsPerSecond)
{
    const Mode previous = m_mode;
    forgetVideoFraming();
    m_mode = Mode::audioWaveform;
    // Height is not tested, unlike for video and images. The text label stays hidden as well, so
    // such an audio clip shows no name here.
    if (!audio || !segmentband::nonEmpty(segment.assetURL) || width < minimumWidth) {
        clear();
        m_layer.isAudioWaveform = false;
        m_layer.textLayer()->setHidden(true);
        return;
    }
    m_layer.textLayer()->setHidden(true);
    const layers::Layer::Ptr filmstrip = filmstripLayer();
    Records &r = *m_records;
    // The source start is left out of the test because the waveform covers the whole asset. Zoom
    // and height do change the drawing and must match exactly.
    if (m_layer.isAudioWaveform && height == r.frameHeight && pixelsPerSecond == r.pixelsPerSecond
        && *segment.assetURL == r.assetURL && previous == Mode::audioWaveform && filmstrip
        && !filmstrip->contents().isNull()) {
        filmstrip->setContentsGravity(layers::Layer::ContentsGravity::resize);
        // A trim of an audio clip only shifts the whole-asset waveform.
        if (r.sourceStart != segment.sourceStart) {
            // Moving the start from 5 s to 7 s at 10 points a second changes the offset from 50 to
            // 70; the layout at the end of update() then places the strip at -70.
            m_layer.audioSourceStartOffset = segment.sourceStart * pixelsPerSecond;
            r.sourceStart = segment.sourceStart;
        }
        return;
    }
    debounce([this, audio, segment, pixelsPerSecond, height] { requestAudio(audio, segment, pixelsPerSecond, height); });
}

void SegmentMediaPreview::requestAudio(TimelineAudioVisualizerProvider *audio, const TimelineSegmentSnapshot &segment,
                                       double pixelsPerSecond, double height)
{
    const QUuid requestID = QUuid::createUuid();
    m_currentRequestID = requestID;
    const layers::Layer::Ptr filmstrip = filmstripLayer(true);
    // The old waveform is taken down before loading, as it was drawn for another zoom, height or
    // file.
    filmstrip->setHidden(true);
    filmstrip->setContents({});
    m_filmBand.hide();
    const std::weak_ptr<layers::Layer> host = m_layer.weak_from_this();
    audio->loadEnvelope(*segment.assetURL, m_liveness.get(),
                        [this, host, requestID, segment, pixelsPerSecond, height](std::optional<EnvelopeData> envelope) {
                            if (host.lock())
                                handleEnvelope(envelope, requestID, segment, pixelsPerSecond, height);
                        });
}

void SegmentMediaPreview::handleEnvelope(const std::optional<EnvelopeData> &envelope, const QUuid &requestID,
                                         const TimelineSegmentSnapshot &segment, double pixelsPerSecond, double height)
{
    const layers::Layer::Ptr filmstrip = filmstripLayer();
    // The strip is looked up but not created: without one there is nowhere to draw.
    if (m_currentRequestID != requestID || !filmstrip)
        return;
    if (!envelope) {
        filmstrip->setHidden(true);
        m_layer.isAudioWaveform = false;
        return;
    }
    const std::weak_ptr<layers::Layer> host = m_layer.weak_from_this();
    const double scale = m_deviceScale;
    // Drawing a whole asset's waveform can take long, so it leaves the main thread. The id stays
    // the same through loading and drawing, so a newer request stops this one at either check.
    QThreadPool::globalInstance()->start([this, host, requestID, envelope = *envelope, segment, pixelsPerSecond, height, scale] {
        std::optional<QImage> image;
        // An envelope without amplitudes or without a duration leaves the image empty, which
        // applyAudio() handles as a failure.
        if (!envelope.amplitudes.isEmpty() && envelope.assetDuration > 0)
            image = renderWaveformImage(envelope.amplitudes, envelope.assetDuration * pixelsPerSecond, height, scale);
        const double assetDuration = envelope.assetDuration;
        onPreviewMainThread([this, host, requestID, image = std::move(image), segment, assetDuration, pixelsPerSecond, height] {
            if (host.lock())
                applyAudio(image, requestID, segment, assetDuration, pixelsPerSecond, height);
        });
    });
}

std::optional<QImage> SegmentMediaPreview::renderWaveformImage(const QList<double> &amplitudes, double fullWidth,
                                                               double height, double scale)
{
    // The pixel size is worked out before anything is drawn, so an oversized waveform is refused
    // without allocating it. At 4 bytes a pixel, 20000 by 100 needs 8,000,000 bytes; the 64-bit
    // product cannot overflow as an int one could.
    const std::optional<QSize> pixels = TimelineAudioVisualizerProvider::barDrawingSize(fullWidth, height, scale);
    if (!pixels || qint64(pixels->width()) * pixels->height() * 4 > qint64(imageAllocationLimitMB) * 1024 * 1024)
        return std::nullopt;
    return TimelineAudioVisualizerProvider::renderBars(amplitudes, fullWidth, height, scale);
}

void SegmentMediaPreview::applyAudio(const std::optional<QImage> &image, const QUuid &requestID,
                                     const TimelineSegmentSnapshot &segment, double assetDuration, double pixelsPerSecond,
                                     double height)
{
    const layers::Layer::Ptr filmstrip = filmstripLayer();
    if (m_currentRequestID != requestID || !filmstrip)
        return;
    Records &r = *m_records;
    if (!image) {
        filmstrip->setHidden(true);
        m_layer.isAudioWaveform = false;
        // With the records emptied, the next update asks again instead of taking the hidden strip
        // as current.
        r.frameHeight = 0;
        r.pixelsPerSecond = 0;
        r.sourceStart = 0;
        r.assetURL.clear();
        return;
    }
    // liveFrame() needs both this flag and a positive width to frame the strip as a waveform, so
    // both are set before the layout below.
    m_layer.isAudioWaveform = true;
    m_audioWaveformFullWidth = assetDuration * pixelsPerSecond;
    m_layer.audioSourceStartOffset = segment.sourceStart * pixelsPerSecond;
    r.frameHeight = height;
    r.pixelsPerSecond = pixelsPerSecond;
    r.sourceStart = segment.sourceStart;
    r.assetURL = segment.assetURL.value_or(QString());
    filmstrip->setFrame(QRectF(-m_layer.audioSourceStartOffset, 0, m_audioWaveformFullWidth, height));
    filmstrip->setContents(*image);
    // Stretched to exactly fill its frame, so that a position along the strip corresponds to a
    // time in the asset.
    filmstrip->setContentsGravity(layers::Layer::ContentsGravity::resize);
    filmstrip->setHidden(false);
    // Like a thumbnail, the waveform arrives outside an update() pass and needs its own layout.
    m_layer.layoutSublayers();
}

} // namespace quorvel
