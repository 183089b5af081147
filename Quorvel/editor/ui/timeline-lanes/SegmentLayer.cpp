#include "Quorvel/editor/ui/timeline-lanes/SegmentLayer.h"

#include "Quorvel/editor/rendering/preview/TimelineAudioVisualizerProvider.h"
#include "Quorvel/editor/rendering/preview/TimelineFilmstripIdentity.h"
#include "Quorvel/editor/rendering/preview/TimelineFilmstripProvider.h"
#include "Quorvel/editor/rendering/preview/TimelineMediaSupport.h"
#include "Quorvel/editor/ui/timeline-lanes/SegmentBandStyle.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/foundation/Clock.h"
#include "platform/layers/LayerTransaction.h"
#include "platform/media/BoundedImage.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include <cmath>

namespace quorvel {

namespace {

bool segmentReskin()
{
    return TimelineLaneStyle::isMagneticTimelineReskinEnabled();
}

// Runs on the main thread: at once when already there (a manual clock's advance), else queued.
void onSegmentMainThread(std::function<void()> work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        work();
    else
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

// Decodes an image file at no more than the pixels its lane shows: read through the bounded
// reader (a regular file, size-capped), scaled while decoding, within the allocation limit.
std::optional<QImage> decodeSegmentThumbnail(const QString &path, QSizeF pointSize, double scale)
{
    const QSize wanted(int(std::ceil(std::min(pointSize.width() * scale, 8192.0))),
                       int(std::ceil(std::min(pointSize.height() * scale, 8192.0))));
    return BoundedImage::decodeFile(path, {SegmentLayer::imagePreviewMaxFileBytes,
                                           SegmentLayer::imagePreviewAllocationLimitMB, wanted});
}

} // namespace

// What the shown previews were made for; a new request is made only when it differs.
struct SegmentLayer::PreviewRecords {
    double frameHeight = 0;
    double pixelsPerSecond = 0;
    double sourceStart = 0;
    QString assetURL;
    double imageWidth = 0;
    double imageHeight = 0;
    QString imageAssetURL;
    double videoWidth = 0;
    double videoHeight = 0;
    double videoSourceStart = 0;
    double videoDuration = 0;
    QString videoSourceIdentity;
};

// ---- Creation ------------------------------------------------------------------------------------

SegmentLayer::SegmentLayer(double deviceScale)
    : m_deviceScale(deviceScale), m_labels(*this, deviceScale), m_videoAudioStrip(*this, deviceScale),
      m_zoomCue(*this, deviceScale), m_filmBand(*this, deviceScale),
      m_missingMediaMark(std::make_shared<MissingMediaMarkLayer>(deviceScale)), m_effectCueRenderer(deviceScale),
      m_records(std::make_unique<PreviewRecords>())
{
    setGeometryFlipped(true);
    setMasksToBounds(true);
    setContentsScale(deviceScale);

    // The tint's look is read once, here.
    m_selectionOverlay->setBackgroundColor(segmentReskin() ? QColor::fromRgbF(0.93f, 0.71f, 0.26f, 0.07f)
                                                           : segmentband::white(0.2));
    m_selectionOverlay->setHidden(true);
    addSublayer(m_selectionOverlay);
    addSublayer(m_missingMediaMark);
}

SegmentLayer::~SegmentLayer()
{
    m_debounceTimer.cancel();
}

layers::Layer::Ptr SegmentLayer::sublayerNamed(const QString &name) const
{
    for (const layers::Layer::Ptr &layer : sublayers())
        if (layer->name() == name)
            return layer;
    return nullptr;
}

layers::Layer::Ptr SegmentLayer::filmstripLayer(bool create)
{
    if (layers::Layer::Ptr found = sublayerNamed(segmentband::filmstripName))
        return found;
    if (!create)
        return nullptr;
    auto filmstrip = layers::Layer::make();
    filmstrip->setName(segmentband::filmstripName);
    filmstrip->setContentsScale(m_deviceScale);
    filmstrip->setMasksToBounds(true);
    filmstrip->setContentsGravity(ContentsGravity::resize);
    insertSublayer(filmstrip, 0);
    return filmstrip;
}

// ---- The lane view's entry -----------------------------------------------------------------------

bool SegmentLayer::reskin() const
{
    return m_lookOfThisPass ? *m_lookOfThisPass : segmentReskin();
}

// The look read once for one update or layout pass (reading it costs a look at the settings).
class SegmentLayer::LookScope {
public:
    explicit LookScope(SegmentLayer &layer) : m_layer(layer), m_outer(layer.m_lookOfThisPass)
    {
        if (!m_outer)
            layer.m_lookOfThisPass = segmentReskin();
    }
    ~LookScope() { m_layer.m_lookOfThisPass = m_outer; }
    LookScope(const LookScope &) = delete;
    LookScope &operator=(const LookScope &) = delete;

private:
    SegmentLayer &m_layer;
    std::optional<bool> m_outer;
};

void SegmentLayer::update(const TimelineSegmentSnapshot &segment, double pixelsPerSecond,
                          TimelineFilmstripProvider *filmstrips, TimelineAudioVisualizerProvider *audio)
{
    const LookScope look(*this);
    m_isMediaMissing = segment.isMediaMissing;
    updateZoomCue(segment);
    m_effectCueRenderer.update(segment.type, segment.duration, segment.clipEffects, segment.isSelected, *this);
    const double width = std::max(bounds().width(), frame().width());
    const double height = std::max(bounds().height(), frame().height());
    const std::optional<SegmentMetadata> metadata = SegmentMetadata::of(segment);
    QString kind = segment.type;
    if (kind == QLatin1String("sticker") && segmentband::nonEmpty(segment.assetURL)) {
        const QString suffix = QFileInfo(*segment.assetURL).suffix().toLower();
        kind = suffix == QLatin1String("mov") || suffix == QLatin1String("mp4") || suffix == QLatin1String("m4v")
                   ? QStringLiteral("video")
                   : QStringLiteral("image");
    }
    if (kind == QLatin1String("video")) {
        updateVideoFilmstrip(segment, metadata, filmstrips, audio, width, height, pixelsPerSecond);
    } else if (kind == QLatin1String("audio")) {
        if (segment.isSelected && segment.trimDragMode == EditorStore::DragMode::speed)
            updateAssetNameLabel(segment, metadata, true);
        else
            m_labels.hideAssetNameLabel();
        m_videoAudioStrip.clear();
        updateAudioWaveform(segment, audio, width, height, pixelsPerSecond);
    } else if (kind == QLatin1String("image")) {
        updateAssetNameLabel(segment, metadata, true);
        m_videoAudioStrip.clear();
        updatePreviewContent(segment, metadata, width, height);
    } else {
        m_labels.hideAssetNameLabel();
        m_videoAudioStrip.clear();
        clearFilmstrip();
        updateTextLabel(segment.name, metadata, true);
    }
    layoutSublayers();
}

// ---- Layout ----------------------------------------------------------------------------------------

void SegmentLayer::layoutSublayers()
{
    const LookScope look(*this);
    const double inner = std::max(0.0, cornerRadius() - 1);
    if (const layers::Layer::Ptr filmstrip = filmstripLayer()) {
        filmstrip->setFrame(liveFilmstripFrame());
        filmstrip->setCornerRadius(inner);
    }
    m_filmBand.layout(filmstripBandHeight(), inner, reskin());
    layoutAssetNameLabel();
    m_videoAudioStrip.layout(bounds(), cornerRadius());
    m_selectionOverlay->setFrame(bounds());
    m_selectionOverlay->setCornerRadius(inner);
    m_effectCueRenderer.layout(bounds());
    m_zoomCue.layout(zoomCueNormalizedEnd, bounds().size());
    m_missingMediaMark->show(m_isMediaMissing, bounds(), inner);
}

QRectF SegmentLayer::liveFilmstripFrame() const
{
    if (isAudioWaveform && m_audioWaveformFullWidth > 0)
        return QRectF(-audioSourceStartOffset, 0, m_audioWaveformFullWidth, bounds().height());
    if (m_frozen && m_previewMode == PreviewMode::videoFilmstrip)
        return frozenFilmstripFrame();
    return unfrozenFilmstripFrame();
}

QRectF SegmentLayer::unfrozenFilmstripFrame() const
{
    // The clip's first frame at its left edge, the context before it out of sight.
    const double w = bounds().width();
    const double full = std::max(w, m_videoFilmstripFullWidth);
    return QRectF(-std::min(std::max(0.0, full - w), std::max(0.0, m_videoFilmstripOffsetX)), 0, full, bounds().height());
}

QRectF SegmentLayer::frozenFilmstripFrame() const
{
    const QRectF f = m_frozen->originalFilmstripFrame;
    const QRectF s = m_frozen->originalSegmentFrame;
    return QRectF(f.left() - (frame().left() - s.left()), f.top(), f.width(), bounds().height());
}

void SegmentLayer::layoutLiveFilmstrip()
{
    const layers::Layer::Ptr filmstrip = filmstripLayer();
    if (m_previewMode != PreviewMode::videoFilmstrip || !filmstrip)
        return;
    const layers::LayerTransaction transaction;
    filmstrip->setFrame(unfrozenFilmstripFrame());
    filmstrip->setCornerRadius(std::max(0.0, cornerRadius() - 1));
}

void SegmentLayer::freezeVideoFilmstrip()
{
    const layers::Layer::Ptr filmstrip = filmstripLayer();
    if (m_previewMode != PreviewMode::videoFilmstrip || !filmstrip)
        return;
    const QRectF shown = filmstrip->frame();
    m_frozen = FrozenVideoFilmstripState{frame(), shown.isEmpty() ? bounds() : shown};
    layoutFilmstripLayer();
}

void SegmentLayer::unfreezeVideoFilmstrip()
{
    m_frozen.reset();
    layoutLiveFilmstrip();
}

void SegmentLayer::layoutFilmstripLayer()
{
    const layers::Layer::Ptr filmstrip = filmstripLayer();
    if (m_previewMode != PreviewMode::videoFilmstrip || !m_frozen || !filmstrip)
        return;
    const layers::LayerTransaction transaction;
    filmstrip->setFrame(frozenFilmstripFrame());
    filmstrip->setCornerRadius(std::max(0.0, cornerRadius() - 1));
}

// ---- Film bands and decorations ----------------------------------------------------------------------

double SegmentLayer::filmstripBandHeight() const
{
    return m_filmBand.bandHeight(reskin());
}

void SegmentLayer::showFilmDecorations(const layers::Layer::Ptr &above, bool hidden)
{
    if (!reskin())
        return;
    m_filmBand.showDecorations(above, hidden);
    layoutSublayers();
}

// ---- Labels ----------------------------------------------------------------------------------------

QSizeF SegmentLayer::labelSize() const
{
    return {std::max(bounds().width(), frame().width()), std::max(bounds().height(), frame().height())};
}

void SegmentLayer::updateTextLabel(const QString &name, const std::optional<SegmentMetadata> &metadata,
                                   bool showsMetadataLabel)
{
    m_labels.updateTextLabel(name, metadata, showsMetadataLabel, reskin(), labelSize());
}

void SegmentLayer::updateAssetNameLabel(const TimelineSegmentSnapshot &segment, const std::optional<SegmentMetadata> &metadata,
                                        bool showsMetadataLabel)
{
    m_labels.updateAssetNameLabel(segment, metadata, showsMetadataLabel, reskin(), bounds().size());
}

void SegmentLayer::layoutAssetNameLabel()
{
    m_labels.layoutAssetNameLabel(bounds().size());
}

// ---- Zoom cue --------------------------------------------------------------------------------------

void SegmentLayer::updateZoomCue(const TimelineSegmentSnapshot &segment)
{
    zoomCueNormalizedEnd = m_zoomCue.update(segment, bounds().size());
}

void SegmentLayer::applyZoomCueStyle(bool selected)
{
    m_zoomCue.applyStyle(selected);
}

void SegmentLayer::layoutZoomCue()
{
    m_zoomCue.layout(zoomCueNormalizedEnd, bounds().size());
}

// ---- Requests ----------------------------------------------------------------------------------------

void SegmentLayer::debounce(std::function<void(SegmentLayer &)> work)
{
    m_debounceTimer.cancel();
    const quint64 generation = ++m_debounceGeneration;
    const Weak weak = weak_from_this();
    const auto delay = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(previewDebounceSeconds));
    m_debounceTimer = Clock::shared()->scheduleAfter(delay, [weak, generation, work = std::move(work)] {
        onSegmentMainThread([weak, generation, work] {
            const auto layer = std::static_pointer_cast<SegmentLayer>(weak.lock());
            if (layer && layer->m_debounceGeneration == generation)
                work(*layer);
        });
    });
}

void SegmentLayer::cancelPendingRequest()
{
    m_debounceTimer.cancel();
    ++m_debounceGeneration; // a timer already firing finds its generation gone
}

void SegmentLayer::clearFilmstrip()
{
    cancelPendingRequest();
    m_previewMode = PreviewMode::none;
    m_frozen.reset();
    m_videoFilmstripFullWidth = 0;
    m_videoFilmstripOffsetX = 0;
    m_currentPreviewRequestID.reset();
    if (const layers::Layer::Ptr filmstrip = filmstripLayer()) {
        filmstrip->setContents({});
        filmstrip->setContentsGravity(ContentsGravity::resize);
        filmstrip->setHidden(true);
    }
    m_filmBand.hide();
}

// ---- Video ------------------------------------------------------------------------------------------

VideoFilmstripRequest SegmentLayer::videoFilmstripRequest(const QString &assetPath, const TimelineSegmentSnapshot &segment,
                                                          double width, double height)
{
    // A speed or duration that is no number reads as 1 and 0: the strip stays a finite request.
    const double s = std::max(std::isfinite(segment.speed) ? segment.speed : 1.0, 0.000001);
    const double d = std::isfinite(segment.duration) ? std::max(segment.duration, 0.0) : 0.0;
    const double p = std::max(width / std::max(d, 1.0 / 600), 1.0);
    const double margin = std::min(std::max(2400 / p, 0.0), 20.0);
    const double end = segment.sourceEnd.value_or(segment.sourceStart + d * s);
    double trailing = 0;
    if (segment.assetDuration && *segment.assetDuration > 0 && *segment.assetDuration - end >= 0)
        trailing = std::min((*segment.assetDuration - end) / s, margin);
    const double leading = segment.sourceStart / s >= 0 ? std::min(segment.sourceStart / s, margin) : 0.0;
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

void SegmentLayer::updateVideoFilmstrip(const TimelineSegmentSnapshot &segment, const std::optional<SegmentMetadata> &metadata,
                                        TimelineFilmstripProvider *filmstrips, TimelineAudioVisualizerProvider *audio,
                                        double width, double height, double pixelsPerSecond)
{
    const PreviewMode previous = m_previewMode;
    updateAssetNameLabel(segment, metadata, true);
    m_previewMode = PreviewMode::videoFilmstrip;
    if (!filmstrips || !segmentband::nonEmpty(segment.assetURL) || width < previewMinimumWidth || height < previewMinimumHeight) {
        clearFilmstrip();
        m_videoAudioStrip.clear();
        updateTextLabel(segment.name, metadata, true);
        return;
    }
    m_videoAudioStrip.update(segment, audio, width, pixelsPerSecond, reskin());
    const VideoFilmstripRequest request = videoFilmstripRequest(*segment.assetURL, segment, width, height);
    m_videoFilmstripFullWidth = request.fullWidth;
    m_videoFilmstripOffsetX = request.offsetX;
    const layers::Layer::Ptr filmstrip = filmstripLayer();
    const PreviewRecords &r = *m_records;
    if (std::abs(r.videoWidth - request.fullWidth) <= 1 && std::abs(r.videoHeight - height) <= 1
        && std::abs(r.videoSourceStart - request.sourceStart) <= 1.0 / 120
        && std::abs(r.videoDuration - request.sourceDuration) <= 1.0 / 120 && r.videoSourceIdentity == request.sourceIdentity
        && previous == PreviewMode::videoFilmstrip && filmstrip && !filmstrip->contents().isNull()) {
        filmstrip->setContentsGravity(ContentsGravity::resizeAspectFill);
        showFilmDecorations(filmstrip, false);
        m_labels.textLayer()->setHidden(true);
        if (m_frozen)
            layoutFilmstripLayer();
        else
            layoutLiveFilmstrip();
        return;
    }
    debounce([segment, metadata, filmstrips, request](SegmentLayer &layer) {
        layer.requestVideoFilmstrip(segment, metadata, filmstrips, request);
    });
}

void SegmentLayer::requestVideoFilmstrip(const TimelineSegmentSnapshot &segment, const std::optional<SegmentMetadata> &metadata,
                                         TimelineFilmstripProvider *filmstrips, const VideoFilmstripRequest &request)
{
    m_labels.textLayer()->setHidden(true);
    const QUuid requestID = QUuid::createUuid();
    m_currentPreviewRequestID = requestID;
    const layers::Layer::Ptr filmstrip = filmstripLayer(true);
    const bool hadContents = !filmstrip->contents().isNull();
    if (!hadContents)
        filmstrip->setHidden(true);
    filmstrip->setContentsGravity(ContentsGravity::resizeAspectFill);
    const QColor color = m_filmBand.bandColor(reskin());
    const layers::Layer::Ptr top = m_filmBand.ensureBand(segmentband::topBandName, filmstrip, color);
    const layers::Layer::Ptr bottom = m_filmBand.ensureBand(segmentband::bottomBandName, filmstrip, color);
    const bool magnetic = reskin();
    if (!hadContents) {
        top->setHidden(!magnetic);
        bottom->setHidden(!magnetic);
    }
    top->setBackgroundColor(color);
    bottom->setBackgroundColor(color);
    if (magnetic)
        showFilmDecorations(bottom, false);
    const Weak weak = weak_from_this();
    filmstrips->requestFrames(request.assetPath, request.assetContentHash, request.sourceStart, request.sourceDuration,
                              request.fullWidth, request.height, m_deviceScale, m_liveness.get(),
                              [weak, requestID, request, hadContents, segment, metadata](std::optional<QImage> image) {
                                  if (const auto layer = std::static_pointer_cast<SegmentLayer>(weak.lock()))
                                      layer->applyVideoFilmstrip(image, requestID, request, hadContents, segment, metadata);
                              });
}

void SegmentLayer::applyVideoFilmstrip(const std::optional<QImage> &image, const QUuid &requestID,
                                       const VideoFilmstripRequest &request, bool hadContents,
                                       const TimelineSegmentSnapshot &segment, const std::optional<SegmentMetadata> &metadata)
{
    if (m_currentPreviewRequestID != requestID)
        return;
    if (!image || image->isNull()) {
        if (!hadContents) {
            clearFilmstrip();
            updateTextLabel(segment.name, metadata, true);
        }
        return;
    }
    const layers::Layer::Ptr filmstrip = filmstripLayer();
    if (!filmstrip)
        return;
    filmstrip->setContents(*image);
    filmstrip->setHidden(false);
    if (m_frozen)
        layoutFilmstripLayer();
    else
        layoutLiveFilmstrip();
    for (const QString &name : {segmentband::topBandName, segmentband::bottomBandName})
        if (const layers::Layer::Ptr band = sublayerNamed(name))
            band->setHidden(false);
    showFilmDecorations(m_filmBand.decorationAnchor(filmstrip), false);
    PreviewRecords &r = *m_records;
    r.videoWidth = request.fullWidth;
    r.videoHeight = request.height;
    r.videoSourceStart = request.sourceStart;
    r.videoDuration = request.sourceDuration;
    r.videoSourceIdentity = request.sourceIdentity;
}

// ---- Image --------------------------------------------------------------------------------------------

void SegmentLayer::updatePreviewContent(const TimelineSegmentSnapshot &segment, const std::optional<SegmentMetadata> &metadata,
                                        double width, double height)
{
    const PreviewMode previous = m_previewMode;
    m_frozen.reset();
    m_videoFilmstripFullWidth = 0;
    m_videoFilmstripOffsetX = 0;
    m_previewMode = PreviewMode::image;
    if (!segmentband::nonEmpty(segment.assetURL) || width < previewMinimumWidth || height < previewMinimumHeight) {
        clearFilmstrip();
        updateTextLabel(segment.name, metadata, true);
        return;
    }
    const QString identity = TimelineFilmstripIdentity::key(*segment.assetURL, segment.assetContentHash);
    layers::Layer::Ptr filmstrip = filmstripLayer();
    if (width == m_records->imageWidth && height == m_records->imageHeight && m_records->imageAssetURL == identity
        && previous == PreviewMode::image && filmstrip && !filmstrip->contents().isNull()) {
        filmstrip->setContentsGravity(ContentsGravity::resizeAspect);
        showFilmDecorations(filmstrip, false);
        return;
    }
    m_labels.textLayer()->setHidden(true);
    const QUuid requestID = QUuid::createUuid();
    m_currentPreviewRequestID = requestID;
    filmstrip = filmstripLayer(true);
    filmstrip->setHidden(true);
    filmstrip->setContents({});
    filmstrip->setContentsGravity(ContentsGravity::resizeAspect);
    const QColor color = m_filmBand.bandColor(reskin());
    const bool magnetic = reskin();
    for (const QString &name : {segmentband::topBandName, segmentband::bottomBandName}) {
        const layers::Layer::Ptr band = m_filmBand.ensureBand(name, filmstrip, color);
        band->setHidden(!magnetic);
        band->setBackgroundColor(color);
    }
    if (magnetic)
        showFilmDecorations(m_filmBand.decorationAnchor(filmstrip), false);

    // The decode runs off the UI thread and touches no layer; the result comes back by id.
    const Weak weak = weak_from_this();
    const QString path = *segment.assetURL;
    const double scale = m_deviceScale;
    QThreadPool::globalInstance()->start([weak, requestID, path, width, height, scale, segment, metadata] {
        std::optional<QImage> image = decodeSegmentThumbnail(path, QSizeF(width, height), scale);
        onSegmentMainThread([weak, requestID, image = std::move(image), width, height, segment, metadata] {
            if (const auto layer = std::static_pointer_cast<SegmentLayer>(weak.lock()))
                layer->applyImagePreview(image, requestID, width, height, segment, metadata);
        });
    });
}

void SegmentLayer::applyImagePreview(const std::optional<QImage> &image, const QUuid &requestID, double width, double height,
                                     const TimelineSegmentSnapshot &segment, const std::optional<SegmentMetadata> &metadata)
{
    if (m_currentPreviewRequestID != requestID)
        return;
    if (!image) {
        clearFilmstrip();
        updateTextLabel(segment.name, metadata, true);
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
    for (const QString &name : {segmentband::topBandName, segmentband::bottomBandName})
        if (const layers::Layer::Ptr band = sublayerNamed(name))
            band->setHidden(false);
    showFilmDecorations(m_filmBand.decorationAnchor(filmstrip), false);
    m_records->imageWidth = width;
    m_records->imageHeight = height;
    m_records->imageAssetURL = TimelineFilmstripIdentity::key(*segment.assetURL, segment.assetContentHash);
    layoutSublayers();
}

// ---- Audio ---------------------------------------------------------------------------------------------

void SegmentLayer::updateAudioWaveform(const TimelineSegmentSnapshot &segment, TimelineAudioVisualizerProvider *audio,
                                       double width, double height, double pixelsPerSecond)
{
    const PreviewMode previous = m_previewMode;
    m_frozen.reset();
    m_videoFilmstripFullWidth = 0;
    m_videoFilmstripOffsetX = 0;
    m_previewMode = PreviewMode::audioWaveform;
    if (!audio || !segmentband::nonEmpty(segment.assetURL) || width < previewMinimumWidth) {
        clearFilmstrip();
        isAudioWaveform = false;
        m_labels.textLayer()->setHidden(true);
        return;
    }
    m_labels.textLayer()->setHidden(true);
    const layers::Layer::Ptr filmstrip = filmstripLayer();
    PreviewRecords &r = *m_records;
    if (isAudioWaveform && height == r.frameHeight && pixelsPerSecond == r.pixelsPerSecond && *segment.assetURL == r.assetURL
        && previous == PreviewMode::audioWaveform && filmstrip && !filmstrip->contents().isNull()) {
        filmstrip->setContentsGravity(ContentsGravity::resize);
        if (r.sourceStart != segment.sourceStart) {
            audioSourceStartOffset = segment.sourceStart * pixelsPerSecond;
            r.sourceStart = segment.sourceStart;
        }
        return;
    }
    debounce([audio, segment, pixelsPerSecond, height](SegmentLayer &layer) {
        layer.requestAudioWaveform(audio, segment, pixelsPerSecond, height);
    });
}

void SegmentLayer::requestAudioWaveform(TimelineAudioVisualizerProvider *audio, const TimelineSegmentSnapshot &segment,
                                        double pixelsPerSecond, double height)
{
    const QUuid requestID = QUuid::createUuid();
    m_currentPreviewRequestID = requestID;
    const layers::Layer::Ptr filmstrip = filmstripLayer(true);
    filmstrip->setHidden(true);
    filmstrip->setContents({});
    m_filmBand.hide();
    const Weak weak = weak_from_this();
    audio->loadEnvelope(*segment.assetURL, m_liveness.get(),
                        [weak, requestID, segment, pixelsPerSecond, height](std::optional<EnvelopeData> envelope) {
                            if (const auto layer = std::static_pointer_cast<SegmentLayer>(weak.lock()))
                                layer->handleWaveformEnvelope(envelope, requestID, segment, pixelsPerSecond, height);
                        });
}

void SegmentLayer::handleWaveformEnvelope(const std::optional<EnvelopeData> &envelope, const QUuid &requestID,
                                          const TimelineSegmentSnapshot &segment, double pixelsPerSecond, double height)
{
    const layers::Layer::Ptr filmstrip = filmstripLayer();
    if (m_currentPreviewRequestID != requestID || !filmstrip)
        return;
    if (!envelope) {
        filmstrip->setHidden(true);
        isAudioWaveform = false;
        return;
    }
    const Weak weak = weak_from_this();
    const double scale = m_deviceScale;
    QThreadPool::globalInstance()->start([weak, requestID, envelope = *envelope, segment, pixelsPerSecond, height, scale] {
        std::optional<QImage> image;
        const double fullWidth = envelope.assetDuration * pixelsPerSecond;
        if (!envelope.amplitudes.isEmpty() && envelope.assetDuration > 0 && std::isfinite(fullWidth) && fullWidth > 0) {
            // The whole asset, drawn at no more than the widest bitmap and stretched to its width.
            const double drawnWidth = std::min(fullWidth, waveformMaxPixelWidth / std::max(scale, 0.01));
            const double drawnHeight = std::min(height, 4096.0);
            image = TimelineAudioVisualizerProvider::renderBars(envelope.amplitudes, drawnWidth, drawnHeight, scale);
        }
        const double assetDuration = envelope.assetDuration;
        onSegmentMainThread([weak, requestID, image = std::move(image), segment, assetDuration, pixelsPerSecond, height] {
            if (const auto layer = std::static_pointer_cast<SegmentLayer>(weak.lock()))
                layer->applyAudioWaveform(image, requestID, segment, assetDuration, pixelsPerSecond, height);
        });
    });
}

void SegmentLayer::applyAudioWaveform(const std::optional<QImage> &image, const QUuid &requestID,
                                      const TimelineSegmentSnapshot &segment, double assetDuration, double pixelsPerSecond,
                                      double height)
{
    const layers::Layer::Ptr filmstrip = filmstripLayer();
    if (m_currentPreviewRequestID != requestID || !filmstrip)
        return;
    PreviewRecords &r = *m_records;
    if (!image) {
        filmstrip->setHidden(true);
        isAudioWaveform = false;
        r.frameHeight = 0;
        r.pixelsPerSecond = 0;
        r.sourceStart = 0;
        r.assetURL.clear();
        return;
    }
    isAudioWaveform = true;
    m_audioWaveformFullWidth = assetDuration * pixelsPerSecond;
    audioSourceStartOffset = segment.sourceStart * pixelsPerSecond;
    r.frameHeight = height;
    r.pixelsPerSecond = pixelsPerSecond;
    r.sourceStart = segment.sourceStart;
    r.assetURL = segment.assetURL.value_or(QString());
    filmstrip->setFrame(QRectF(-audioSourceStartOffset, 0, m_audioWaveformFullWidth, height));
    filmstrip->setContents(*image);
    filmstrip->setContentsGravity(ContentsGravity::resize);
    filmstrip->setHidden(false);
    layoutSublayers();
}

// ---- Reuse --------------------------------------------------------------------------------------------

void SegmentLayer::prepareForReuse()
{
    cancelPendingRequest();
    m_labels.clear();
    m_videoAudioStrip.clear();
    m_selectionOverlay->setHidden(true);
    m_isMediaMissing = false;
    m_missingMediaMark->setHidden(true);
    zoomCueNormalizedEnd.reset();
    m_zoomCue.hide();
    m_effectCueRenderer.clear();
    m_effectCueRenderer.isSelected = false;
    clearFilmstrip();
    if (const layers::Layer::Ptr filmstrip = filmstripLayer())
        filmstrip->setFrame({});
    isAudioWaveform = false;
    audioSourceStartOffset = 0;
    m_audioWaveformFullWidth = 0;
    *m_records = PreviewRecords{};
    setContents({});
    setOpacity(1);
    removeAllAnimations();
}

} // namespace quorvel
