/*
 * Composes one clip's layer: the clip's type decides which of the media preview, the audio strip
 * and the labels are shown, and the bands do the drawing. The size is read from the layer itself,
 * so it has to be set before update(). An update ends with a layout pass, and the preview asks for
 * another one when a picture arrives later. Both passes hold the look fixed while they run, so the
 * bands agree on it. Before a layer serves another clip, prepareForReuse() has to drop the old
 * clip's requests and state.
 */
#include "Quorvel/editor/ui/timeline-lanes/SegmentLayer.h"

#include "Quorvel/editor/ui/timeline-lanes/bands/SegmentBandStyle.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"

#include <QFileInfo>

namespace quorvel {

namespace {

bool segmentReskin()
{
    return TimelineLaneStyle::isMagneticTimelineReskinEnabled();
}

} // namespace

// ---- Creation ------------------------------------------------------------------------------------

SegmentLayer::SegmentLayer(double deviceScale)
    : m_deviceScale(deviceScale), m_labels(*this, deviceScale), m_videoAudioStrip(*this, deviceScale),
      m_zoomCue(*this, deviceScale), m_filmBand(*this, deviceScale),
      m_missingMediaMark(std::make_shared<MissingMediaMarkLayer>(deviceScale)), m_effectCueRenderer(deviceScale),
      m_preview(*this, m_filmBand, deviceScale)
{
    setGeometryFlipped(true);
    // The preview's strip can be wider than the clip; masking cuts it at the clip's edges.
    setMasksToBounds(true);
    setContentsScale(deviceScale);

    // The tint's look is read once, here.
    m_selectionOverlay->setBackgroundColor(segmentReskin() ? QColor::fromRgbF(0.93f, 0.71f, 0.26f, 0.07f)
                                                           : segmentband::white(0.2));
    m_selectionOverlay->setHidden(true);
    addSublayer(m_selectionOverlay);
    // Added after the tint, so the mark draws over it at equal depth.
    addSublayer(m_missingMediaMark);
}

SegmentLayer::~SegmentLayer() = default;

layers::Layer::Ptr SegmentLayer::sublayerNamed(const QString &name) const
{
    // Searches direct sublayers in order. The preview finds its filmstrip and bands this way, so
    // their names must stay unique within the layer.
    for (const layers::Layer::Ptr &layer : sublayers())
        if (layer->name() == name)
            return layer;
    return nullptr;
}

// ---- The lane view's entry -----------------------------------------------------------------------

bool SegmentLayer::reskin() const
{
    return m_lookOfThisPass ? *m_lookOfThisPass : segmentReskin();
}

// The look read once for one update or layout pass (reading it costs a look at the settings).
class SegmentLayer::LookScope {
public:
    // Scopes nest: update() holds one while it calls layoutSublayers(), which opens another. The
    // inner one finds the look already read and keeps it.
    explicit LookScope(SegmentLayer &layer) : m_layer(layer), m_outer(layer.m_lookOfThisPass)
    {
        if (!m_outer)
            layer.m_lookOfThisPass = segmentReskin();
    }
    // Restores what was there before. The outermost scope thus leaves it empty, and the next pass
    // reads the setting afresh.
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
    // Kept for layoutSublayers(), which also runs without a snapshot at hand.
    m_isMediaMissing = segment.isMediaMissing;
    updateZoomCue(segment);
    m_effectCueRenderer.update(segment.type, segment.duration, segment.clipEffects, segment.isSelected, *this);
    const double width = std::max(bounds().width(), frame().width());
    const double height = std::max(bounds().height(), frame().height());
    const std::optional<SegmentMetadata> metadata = SegmentMetadata::of(segment);
    QString kind = segment.type;
    // A sticker with a file is shown by the kind of that file: "a.MOV" counts as video, "a.png" or
    // a name without a suffix as image. One without a file stays a sticker and gets the text label
    // below.
    if (kind == QLatin1String("sticker") && segmentband::nonEmpty(segment.assetURL)) {
        const QString suffix = QFileInfo(*segment.assetURL).suffix().toLower();
        kind = suffix == QLatin1String("mov") || suffix == QLatin1String("mp4") || suffix == QLatin1String("m4v")
                   ? QStringLiteral("video")
                   : QStringLiteral("image");
    }
    if (kind == QLatin1String("video")) {
        updateAssetNameLabel(segment, metadata, true);
        // False means the preview was cleared, for want of a provider, a file or enough room, and
        // the name stands in. True may also mean that the strip is still to come.
        if (m_preview.updateVideo(segment, metadata, filmstrips, width, height)) {
            m_videoAudioStrip.update(segment, audio, width, pixelsPerSecond, reskin());
        } else {
            m_videoAudioStrip.clear();
            updateTextLabel(segment.name, metadata, true);
        }
    } else if (kind == QLatin1String("audio")) {
        // An audio clip gets the plate just while it is selected and being speed-trimmed.
        if (segment.isSelected && segment.trimDragMode == EditorStore::DragMode::speed)
            updateAssetNameLabel(segment, metadata, true);
        else
            m_labels.hideAssetNameLabel();
        m_videoAudioStrip.clear();
        m_preview.updateAudio(segment, audio, width, height, pixelsPerSecond);
    } else if (kind == QLatin1String("image")) {
        updateAssetNameLabel(segment, metadata, true);
        m_videoAudioStrip.clear();
        m_preview.updateImage(segment, metadata, width, height);
    } else {
        m_labels.hideAssetNameLabel();
        m_videoAudioStrip.clear();
        m_preview.clear();
        updateTextLabel(segment.name, metadata, true);
    }
    // Comes last because the branches above change what it reads. When an audio clip is trimmed,
    // for instance, updateAudio() may change just the source offset, and this call is what moves
    // the waveform.
    layoutSublayers();
}

// ---- Layout ----------------------------------------------------------------------------------------

void SegmentLayer::layoutSublayers()
{
    const LookScope look(*this);
    // One less than the layer's own radius, and not below zero: 6 gives 5, and 0 stays 0.
    const double inner = std::max(0.0, cornerRadius() - 1);
    if (const layers::Layer::Ptr filmstrip = filmstripLayer()) {
        // liveFrame() honours a freeze, so a layout during a trim does not undo it.
        filmstrip->setFrame(m_preview.liveFrame());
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
    // Decorations that have just been shown need frames, which the layout pass gives them.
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
    // The result is stored so that later layouts can place the cue without the snapshot.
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

// ---- Reuse --------------------------------------------------------------------------------------------

void SegmentLayer::prepareForReuse()
{
    m_labels.clear();
    m_videoAudioStrip.clear();
    m_selectionOverlay->setHidden(true);
    m_isMediaMissing = false;
    m_missingMediaMark->setHidden(true);
    zoomCueNormalizedEnd.reset();
    m_zoomCue.hide();
    m_effectCueRenderer.clear();
    m_effectCueRenderer.isSelected = false;
    // Cancels the debounced request and forgets the current request id, so a picture still being
    // made for the old clip is not applied to the next one.
    m_preview.reset();
    // The preview writes these two on the layer rather than in itself, so its reset does not cover
    // them.
    isAudioWaveform = false;
    audioSourceStartOffset = 0;
    setContents({});
    setOpacity(1);
    // Animations started for the old clip must not run on under the next one.
    removeAllAnimations();
}

} // namespace quorvel
