#include "Quorvel/editor/ui/timeline-lanes/SegmentLayer.h"

#include "Quorvel/editor/rendering/preview/TimelineAudioVisualizerProvider.h"
#include "Quorvel/editor/rendering/preview/TimelineFilmstripIdentity.h"
#include "Quorvel/editor/rendering/preview/TimelineFilmstripProvider.h"
#include "Quorvel/editor/rendering/preview/TimelineMediaSupport.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/foundation/Clock.h"
#include "platform/layers/LayerTransaction.h"
#include "platform/media/BoundedImage.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QThread>
#include <QThreadPool>

#include <cmath>

namespace quorvel {

namespace {

const QString segmentFilmstripName = QStringLiteral("SegmentFilmstripLayer");
const QString segmentTopBandName = QStringLiteral("SegmentFilmstripTopBandLayer");
const QString segmentBottomBandName = QStringLiteral("SegmentFilmstripBottomBandLayer");
const QString segmentTopPerforationName = QStringLiteral("SegmentFilmstripTopPerforationLayer");
const QString segmentBottomPerforationName = QStringLiteral("SegmentFilmstripBottomPerforationLayer");
const QString segmentDividerName = QStringLiteral("SegmentFilmstripFrameDividerLayer");

QColor segmentWhite(double alpha)
{
    return QColor::fromRgbF(1, 1, 1, float(alpha));
}

QColor segmentBlack(double alpha)
{
    return QColor::fromRgbF(0, 0, 0, float(alpha));
}

bool segmentReskin()
{
    return TimelineLaneStyle::isMagneticTimelineReskinEnabled();
}

QFont makeSegmentFont(double pointSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

// The label fonts, made once: every clip of every pass sets one.
const QFont &segmentLabelFont(bool reskin)
{
    static const QFont classic = makeSegmentFont(10, QFont::DemiBold);
    static const QFont magnetic = makeSegmentFont(11, QFont::DemiBold);
    return reskin ? magnetic : classic;
}

const QFont &segmentAssetNameFont()
{
    static const QFont font = makeSegmentFont(9, QFont::Medium);
    return font;
}

bool nonEmpty(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

QString lastPathComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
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
    QString videoAudioAssetURL;
    double videoAudioSourceStart = 0;
    double videoAudioDuration = 0;
    double videoAudioWidth = 0;
    double videoAudioHeight = 0;
};

SegmentMetadata SegmentMetadata::of(const TimelineSegmentSnapshot &segment)
{
    return {segment.text, segment.fontName, segment.fontSize, segment.backgroundColorHex, segment.backgroundAlpha,
            segment.assetURL};
}

// ---- Creation ------------------------------------------------------------------------------------

SegmentLayer::SegmentLayer(double deviceScale)
    : m_deviceScale(deviceScale), m_missingMediaMark(std::make_shared<MissingMediaMarkLayer>(deviceScale)),
      m_effectCueRenderer(deviceScale), m_records(std::make_unique<PreviewRecords>())
{
    setGeometryFlipped(true);
    setMasksToBounds(true);
    setContentsScale(deviceScale);

    for (const auto &text : {m_textLayer, m_assetNameLayer}) {
        text->setContentsScale(deviceScale);
        text->setAlignment(layers::TextLayer::Alignment::left);
        text->setTruncation(layers::TextLayer::Truncation::end);
        text->setWrapped(false);
        text->setHidden(true);
    }
    addSublayer(m_textLayer);

    m_assetNameBackgroundLayer->setBackgroundColor(segmentBlack(0.56));
    m_assetNameBackgroundLayer->setCornerRadius(3);
    m_assetNameBackgroundLayer->setHidden(true);
    m_assetNameBackgroundLayer->setZPosition(20);
    addSublayer(m_assetNameBackgroundLayer);
    m_assetNameLayer->setZPosition(21);
    addSublayer(m_assetNameLayer);

    m_videoAudioStripLayer->setContentsScale(deviceScale);
    m_videoAudioStripLayer->setContentsGravity(ContentsGravity::resize);
    m_videoAudioStripLayer->setBackgroundColor(segmentBlack(0.3));
    m_videoAudioStripLayer->setCornerRadius(2);
    m_videoAudioStripLayer->setMasksToBounds(true);
    m_videoAudioStripLayer->setHidden(true);
    m_videoAudioStripLayer->setZPosition(18);
    addSublayer(m_videoAudioStripLayer);

    // The tint's look is read once, here.
    m_selectionOverlay->setBackgroundColor(segmentReskin() ? QColor::fromRgbF(0.93f, 0.71f, 0.26f, 0.07f)
                                                           : segmentWhite(0.2));
    m_selectionOverlay->setHidden(true);
    addSublayer(m_selectionOverlay);

    m_zoomCueLineLayer->setHidden(true);
    m_zoomCueLineLayer->setZPosition(30);
    m_zoomCueLineLayer->setShadowOpacity(0.45);
    addSublayer(m_zoomCueLineLayer);

    m_zoomCueIconLayer->setHidden(true);
    m_zoomCueIconLayer->setZPosition(31);
    m_zoomCueIconLayer->setFillColor(std::nullopt);
    m_zoomCueIconLayer->setLineCap(Qt::RoundCap);
    m_zoomCueIconLayer->setLineJoin(Qt::RoundJoin);
    m_zoomCueIconLayer->setLineWidth(1.55);
    m_zoomCueIconLayer->setGeometryFlipped(true);
    m_zoomCueIconLayer->setContentsScale(deviceScale);
    m_zoomCueIconLayer->setShadowOpacity(0.6);
    addSublayer(m_zoomCueIconLayer);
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
    if (layers::Layer::Ptr found = sublayerNamed(segmentFilmstripName))
        return found;
    if (!create)
        return nullptr;
    auto filmstrip = layers::Layer::make();
    filmstrip->setName(segmentFilmstripName);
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
    if (kind == QLatin1String("sticker") && nonEmpty(segment.assetURL)) {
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
            hideAssetNameLabel();
        clearVideoAudioStrip();
        updateAudioWaveform(segment, audio, width, height, pixelsPerSecond);
    } else if (kind == QLatin1String("image")) {
        updateAssetNameLabel(segment, metadata, true);
        clearVideoAudioStrip();
        updatePreviewContent(segment, metadata, width, height);
    } else {
        hideAssetNameLabel();
        clearVideoAudioStrip();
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
    const double band = filmstripBandHeight();
    const double w = bounds().width();
    const double h = bounds().height();
    if (const layers::Layer::Ptr top = sublayerNamed(segmentTopBandName)) {
        top->setFrame(QRectF(0, 0, w, band));
        top->setCornerRadius(inner);
        top->setMaskedCorners(layers::minXMinYCorner | layers::maxXMinYCorner);
    }
    if (const layers::Layer::Ptr bottom = sublayerNamed(segmentBottomBandName)) {
        bottom->setFrame(QRectF(0, std::max(0.0, h - band), w, band));
        bottom->setCornerRadius(inner);
        bottom->setMaskedCorners(layers::minXMaxYCorner | layers::maxXMaxYCorner);
    }
    if (reskin())
        layoutFilmDecorations(band);
    layoutAssetNameLabel();
    layoutVideoAudioStrip();
    m_selectionOverlay->setFrame(bounds());
    m_selectionOverlay->setCornerRadius(inner);
    m_effectCueRenderer.layout(bounds());
    layoutZoomCue();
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
    if (reskin())
        return 5;
    return std::max(3.0, std::min(10.0, bounds().height() * 0.18));
}

QColor SegmentLayer::filmstripBandColor() const
{
    if (reskin())
        return segmentBlack(0.2);
    const std::optional<QColor> &fill = backgroundColor();
    if (!fill || !fill->isValid())
        return segmentWhite(0.85);
    const QColor rgb = fill->toRgb();
    const auto toWhite = [](double c) { return float(c + (1 - c) * 0.32); };
    return QColor::fromRgbF(toWhite(rgb.redF()), toWhite(rgb.greenF()), toWhite(rgb.blueF()), 0.9f);
}

layers::Layer::Ptr SegmentLayer::ensureBand(const QString &name, const layers::Layer::Ptr &filmstrip, const QColor &color)
{
    if (layers::Layer::Ptr found = sublayerNamed(name))
        return found;
    auto band = layers::Layer::make();
    band->setName(name);
    band->setMasksToBounds(true);
    band->setBackgroundColor(color);
    const auto &children = sublayers();
    const auto at = std::find(children.begin(), children.end(), filmstrip);
    insertSublayer(band, at == children.end() ? 0 : std::size_t(at - children.begin()) + 1);
    return band;
}

layers::Layer::Ptr SegmentLayer::decorationAnchor(const layers::Layer::Ptr &filmstrip) const
{
    if (layers::Layer::Ptr bottom = sublayerNamed(segmentBottomBandName))
        return bottom;
    if (layers::Layer::Ptr top = sublayerNamed(segmentTopBandName))
        return top;
    return filmstrip;
}

std::shared_ptr<layers::ShapeLayer> SegmentLayer::decorationShapeLayer(const QString &name, bool existingOnly,
                                                                       const layers::Layer::Ptr &above)
{
    if (auto found = std::dynamic_pointer_cast<layers::ShapeLayer>(sublayerNamed(name)))
        return found;
    if (existingOnly)
        return nullptr;
    auto shape = layers::ShapeLayer::make();
    shape->setName(name);
    shape->setContentsScale(m_deviceScale);
    shape->setMasksToBounds(true);
    shape->setFillColor(segmentBlack(0.34));
    shape->setStrokeColor(segmentWhite(0.12));
    shape->setLineWidth(1);
    std::size_t index = 0;
    if (above) {
        const auto &children = sublayers();
        const auto at = std::find(children.begin(), children.end(), above);
        if (at != children.end())
            index = std::size_t(at - children.begin()) + 1;
    }
    insertSublayer(shape, index);
    return shape;
}

void SegmentLayer::showFilmDecorations(const layers::Layer::Ptr &above, bool hidden)
{
    if (!reskin())
        return;
    const auto top = decorationShapeLayer(segmentTopPerforationName, false, above);
    const auto bottom = decorationShapeLayer(segmentBottomPerforationName, false, top ? top : above);
    const auto divider = decorationShapeLayer(segmentDividerName, false, bottom ? bottom : (top ? top : above));
    for (const auto &layer : {top, bottom, divider})
        layer->setHidden(hidden);
    divider->setFillColor(std::nullopt);
    divider->setStrokeColor(segmentWhite(0.13));
    divider->setLineWidth(1);
    layoutSublayers();
}

void SegmentLayer::layoutFilmDecorations(double bandHeight)
{
    const double w = bounds().width();
    const double h = bounds().height();
    const auto perforations = {std::pair{segmentTopPerforationName, 0.0},
                               std::pair{segmentBottomPerforationName, std::max(0.0, h - bandHeight)}};
    for (const auto &[name, y] : perforations) {
        if (const auto layer = decorationShapeLayer(name, true, nullptr)) {
            layer->setFrame(QRectF(0, y, w, bandHeight));
            layer->setPath(filmPerforationPath(layer->bounds()));
            layer->setFillColor(segmentBlack(0.38));
        }
    }
    if (const auto divider = decorationShapeLayer(segmentDividerName, true, nullptr)) {
        divider->setFrame(bounds());
        divider->setPath(filmFrameDividerPath(bounds()));
    }
}

void SegmentLayer::hideFilmDecorations()
{
    for (const QString &name : {segmentTopBandName, segmentBottomBandName, segmentTopPerforationName,
                                segmentBottomPerforationName, segmentDividerName})
        if (const layers::Layer::Ptr layer = sublayerNamed(name))
            layer->setHidden(true);
}

QPainterPath filmPerforationPath(const QRectF &rect)
{
    QPainterPath path;
    if (!(rect.width() > 4) || !(rect.height() > 0))
        return path;
    const double top = std::max(1.0, (rect.height() - 3) / 2);
    for (double x = 4; x < rect.width(); x += 8)
        path.addRoundedRect(QRectF(x, top, 4, 3), 1, 1);
    return path;
}

QPainterPath filmFrameDividerPath(const QRectF &rect)
{
    QPainterPath path;
    if (!(rect.width() > 40) || !(rect.height() > 0))
        return path;
    for (double x = 40; x < rect.width(); x += 40) {
        path.moveTo(x, 0);
        path.lineTo(x, rect.height());
    }
    return path;
}

// ---- Labels ----------------------------------------------------------------------------------------

QString segmentDisplayLabel(const QString &name, const SegmentMetadata &metadata, int maxTextLength)
{
    if (metadata.text) {
        if (metadata.text->isEmpty())
            return name;
        const QList<uint> characters = metadata.text->toUcs4();
        QString shown = characters.size() > maxTextLength
                            ? QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData()),
                                                std::max(maxTextLength, 0))
                                  + QChar(0x2026)
                            : *metadata.text;
        return QLatin1Char('"') + shown + QLatin1Char('"');
    }
    if (metadata.assetURL)
        return name + QStringLiteral(" (") + lastPathComponent(*metadata.assetURL) + QLatin1Char(')');
    return name;
}

void SegmentLayer::updateTextLabel(const QString &name, const std::optional<SegmentMetadata> &metadata,
                                   bool showsMetadataLabel)
{
    const bool magnetic = reskin();
    const QFont &font = segmentLabelFont(magnetic);
    m_textLayer->setFont(font);
    m_textLayer->setFontSize(font.pointSizeF());
    m_textLayer->setForegroundColor(segmentWhite(0.95));
    const QString text = showsMetadataLabel && metadata ? segmentDisplayLabel(name, *metadata, 20) : name;
    m_textLayer->setString(text);
    m_textLayer->setHidden(text.isEmpty());
    const double inset = magnetic ? 9 : 8;
    const double pad = magnetic ? 1 : 2;
    const double size = font.pointSizeF();
    const double w = std::max(bounds().width(), frame().width());
    const double h = std::max(bounds().height(), frame().height());
    m_textLayer->setFrame(QRectF(inset, std::max(pad, (h - size - pad) / 2), std::max(0.0, w - 2 * inset), size + pad));
}

void SegmentLayer::showTextLabelFallback(const QString &name)
{
    updateTextLabel(name, std::nullopt, false);
}

QString formatSpeedMultiplier(double speed)
{
    QString text = QString::number(speed, 'f', 2);
    while (text.contains(QLatin1Char('.')) && text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text + QLatin1Char('x');
}

QColor interpolateColor(const QColor &from, const QColor &to, double fraction)
{
    const QColor a = from.isValid() ? from.toRgb() : from;
    const QColor b = to.isValid() ? to.toRgb() : to;
    const double t = std::isfinite(fraction) ? std::min(std::max(fraction, 0.0), 1.0) : 0.0;
    const auto mix = [t](double x, double y) { return float(x + (y - x) * t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

QColor speedRampColor(double speed)
{
    static const QColor slow = QColor::fromRgbF(0.12f, 0.38f, 1.0f);
    static const QColor normal = QColor::fromRgbF(0.22f, 0.78f, 0.34f);
    static const QColor fast = QColor::fromRgbF(0.96f, 0.2f, 0.24f);
    const double s = std::isfinite(speed) ? std::min(std::max(speed, 0.01), 20.0) : 1.0;
    if (s <= 1)
        return interpolateColor(slow, normal, (std::log2(s) + std::log2(100.0)) / std::log2(100.0));
    return interpolateColor(normal, fast, std::log2(s) / std::log2(20.0));
}

void SegmentLayer::hideAssetNameLabel()
{
    m_assetNameLayer->setString(std::nullopt);
    m_assetNameLayer->setHidden(true);
    m_assetNameLayer->setFrame({});
    m_assetNameBackgroundLayer->setHidden(true);
    m_assetNameBackgroundLayer->setFrame({});
}

void SegmentLayer::updateAssetNameLabel(const TimelineSegmentSnapshot &segment, const std::optional<SegmentMetadata> &metadata,
                                        bool showsMetadataLabel)
{
    if (!reskin()) {
        hideAssetNameLabel();
        return;
    }
    QString text;
    QColor plate = segmentBlack(0.56);
    if (segment.isSelected && segment.trimDragMode == EditorStore::DragMode::speed) {
        const double speed = std::isfinite(segment.speed) ? segment.speed : 1.0;
        text = QStringLiteral("Retime (") + formatSpeedMultiplier(std::max(speed, 0.01)) + QLatin1Char(')');
        plate = speedRampColor(segment.speed);
        plate.setAlphaF(0.86f);
    } else if (metadata && nonEmpty(metadata->assetURL)) {
        text = lastPathComponent(*metadata->assetURL);
    } else if (showsMetadataLabel && metadata) {
        text = segmentDisplayLabel(segment.name, *metadata, 20);
    } else {
        text = segment.name;
    }
    text = text.trimmed();
    if (text.isEmpty()) {
        hideAssetNameLabel();
        return;
    }
    const QFont &font = segmentAssetNameFont();
    m_assetNameLayer->setString(text);
    m_assetNameLayer->setFont(font);
    m_assetNameLayer->setFontSize(font.pointSizeF());
    m_assetNameLayer->setForegroundColor(segmentWhite(0.92));
    m_assetNameLayer->setHidden(false);
    m_assetNameBackgroundLayer->setHidden(false);
    m_assetNameBackgroundLayer->setBackgroundColor(plate);
    layoutAssetNameLabel();
}

void SegmentLayer::layoutAssetNameLabel()
{
    if (m_assetNameLayer->isHidden())
        return;
    const double usable = std::max(0.0, bounds().width() - 8);
    if (usable <= 12) {
        hideAssetNameLabel();
        return;
    }
    const QRectF plate(4, std::max(0.0, bounds().height() - 14 - 1), usable, 14);
    m_assetNameBackgroundLayer->setFrame(plate);
    m_assetNameLayer->setFrame(plate.adjusted(4, 1, -4, -1));
}

// ---- Zoom cue --------------------------------------------------------------------------------------

void SegmentLayer::hideZoomCue()
{
    zoomCueNormalizedEnd.reset();
    m_zoomCueLineLayer->setHidden(true);
    m_zoomCueLineLayer->setFrame({});
    m_zoomCueIconLayer->setHidden(true);
    m_zoomCueIconLayer->setFrame({});
    m_zoomCueIconLayer->setPath({});
}

void SegmentLayer::updateZoomCue(const TimelineSegmentSnapshot &segment)
{
    if (segment.type == QLatin1String("video") && segment.hasFeatureZoom && segment.featureZoomDuration
        && *segment.featureZoomDuration > 0.000001 && segment.duration > 0.000001) {
        const double end = std::min(segment.duration, *segment.featureZoomDuration) / segment.duration;
        if (std::isfinite(end) && end > 0) {
            zoomCueNormalizedEnd = std::min(end, 1.0);
            applyZoomCueStyle(segment.isSelected);
            m_zoomCueLineLayer->setHidden(false);
            layoutZoomCue();
            return;
        }
    }
    hideZoomCue();
}

void SegmentLayer::applyZoomCueStyle(bool selected)
{
    m_zoomCueLineLayer->setBackgroundColor(segmentWhite(selected ? 0.98 : 0.84));
    m_zoomCueIconLayer->setStrokeColor(segmentWhite(selected ? 0.95 : 0.8));
}

void SegmentLayer::layoutZoomCue()
{
    const double w = bounds().width();
    const double h = bounds().height();
    if (!zoomCueNormalizedEnd || !(w > 0) || !(h > 0))
        return;
    const double end = std::min(std::max(*zoomCueNormalizedEnd, 0.0), 1.0);
    const bool icon = w >= 34 && h >= 16;
    const double half = icon ? 5.5 : 1.1;
    const double x = std::min(std::max(w * end, half), std::max(half, w - half));
    double top = 4;
    if (icon) {
        m_zoomCueIconLayer->setFrame(QRectF(x - 5.5, 4, 11, 11));
        m_zoomCueIconLayer->setPath(zoomCueIconPath(m_zoomCueIconLayer->bounds().adjusted(0.5, 0.5, -0.5, -0.5)));
        m_zoomCueIconLayer->setHidden(false);
        top = std::max(4.0, 11.0 + 4 + 2);
    } else {
        m_zoomCueIconLayer->setHidden(true);
        m_zoomCueIconLayer->setPath({});
    }
    m_zoomCueLineLayer->setFrame(QRectF(x - 1.1, top, 2.2, std::max(0.0, h - top - 4)));
    m_zoomCueLineLayer->setCornerRadius(1.1);
}

QPainterPath zoomCueIconPath(const QRectF &rect)
{
    const double s = std::min(rect.width(), rect.height());
    const double radius = 0.24 * s;
    const QPointF c(rect.center().x(), rect.top() + 0.38 * s);
    QPainterPath path;
    path.addEllipse(c, radius, radius);
    path.moveTo(c.x() - 0.62 * radius, c.y() + 0.62 * radius);
    path.lineTo(c.x() - 1.55 * radius, c.y() + 1.55 * radius);
    return path;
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
    hideFilmDecorations();
}

void SegmentLayer::clearVideoAudioStrip()
{
    m_videoAudioStripRequestID.reset();
    m_videoAudioStripLayer->setContents({});
    m_videoAudioStripLayer->setHidden(true);
    m_videoAudioStripLayer->setFrame({});
    m_records->videoAudioAssetURL.clear();
    m_records->videoAudioSourceStart = 0;
    m_records->videoAudioDuration = 0;
    m_records->videoAudioWidth = 0;
    m_records->videoAudioHeight = 0;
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
    if (!filmstrips || !nonEmpty(segment.assetURL) || width < previewMinimumWidth || height < previewMinimumHeight) {
        clearFilmstrip();
        clearVideoAudioStrip();
        updateTextLabel(segment.name, metadata, true);
        return;
    }
    updateVideoAudioStrip(segment, audio, width, pixelsPerSecond);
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
        m_textLayer->setHidden(true);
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
    m_textLayer->setHidden(true);
    const QUuid requestID = QUuid::createUuid();
    m_currentPreviewRequestID = requestID;
    const layers::Layer::Ptr filmstrip = filmstripLayer(true);
    const bool hadContents = !filmstrip->contents().isNull();
    if (!hadContents)
        filmstrip->setHidden(true);
    filmstrip->setContentsGravity(ContentsGravity::resizeAspectFill);
    const QColor color = filmstripBandColor();
    const layers::Layer::Ptr top = ensureBand(segmentTopBandName, filmstrip, color);
    const layers::Layer::Ptr bottom = ensureBand(segmentBottomBandName, filmstrip, color);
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
    for (const QString &name : {segmentTopBandName, segmentBottomBandName})
        if (const layers::Layer::Ptr band = sublayerNamed(name))
            band->setHidden(false);
    showFilmDecorations(decorationAnchor(filmstrip), false);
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
    if (!nonEmpty(segment.assetURL) || width < previewMinimumWidth || height < previewMinimumHeight) {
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
    m_textLayer->setHidden(true);
    const QUuid requestID = QUuid::createUuid();
    m_currentPreviewRequestID = requestID;
    filmstrip = filmstripLayer(true);
    filmstrip->setHidden(true);
    filmstrip->setContents({});
    filmstrip->setContentsGravity(ContentsGravity::resizeAspect);
    const QColor color = filmstripBandColor();
    const bool magnetic = reskin();
    for (const QString &name : {segmentTopBandName, segmentBottomBandName}) {
        const layers::Layer::Ptr band = ensureBand(name, filmstrip, color);
        band->setHidden(!magnetic);
        band->setBackgroundColor(color);
    }
    if (magnetic)
        showFilmDecorations(decorationAnchor(filmstrip), false);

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
    for (const QString &name : {segmentTopBandName, segmentBottomBandName})
        if (const layers::Layer::Ptr band = sublayerNamed(name))
            band->setHidden(false);
    showFilmDecorations(decorationAnchor(filmstrip), false);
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
    if (!audio || !nonEmpty(segment.assetURL) || width < previewMinimumWidth) {
        clearFilmstrip();
        isAudioWaveform = false;
        m_textLayer->setHidden(true);
        return;
    }
    m_textLayer->setHidden(true);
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
    hideFilmDecorations();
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

// ---- Audio strip of a video clip ---------------------------------------------------------------------

void SegmentLayer::updateVideoAudioStrip(const TimelineSegmentSnapshot &segment, TimelineAudioVisualizerProvider *audio,
                                         double width, double pixelsPerSecond)
{
    if (!reskin() || !audio || !nonEmpty(segment.assetURL) || width < previewMinimumWidth || !(pixelsPerSecond > 0)) {
        clearVideoAudioStrip();
        return;
    }
    const QString &url = *segment.assetURL;
    const double duration = std::max(segment.duration * std::max(segment.speed, 0.000001), 1.0 / 600);
    const PreviewRecords &r = *m_records;
    if (url == r.videoAudioAssetURL && std::abs(r.videoAudioSourceStart - segment.sourceStart) <= 1.0 / 120
        && std::abs(r.videoAudioDuration - duration) <= 1.0 / 120 && std::abs(r.videoAudioWidth - width) <= 1
        && std::abs(r.videoAudioHeight - videoAudioStripHeight) <= 1 && !m_videoAudioStripLayer->contents().isNull()) {
        m_videoAudioStripLayer->setHidden(false);
        layoutVideoAudioStrip();
        return;
    }
    const QUuid requestID = QUuid::createUuid();
    m_videoAudioStripRequestID = requestID;
    m_videoAudioStripLayer->setContents({});
    m_videoAudioStripLayer->setHidden(true);
    const double stripWidth = std::max(width, 1.0);
    TimelineAudioVisualizerProvider::ImageCacheKey key{url,
                                                       bucket(segment.sourceStart, 0.1),
                                                       bucket(duration, 0.1),
                                                       bucket(stripWidth, 4),
                                                       bucket(videoAudioStripHeight, 4),
                                                       bucket(m_deviceScale, 0.05)};
    if (const std::optional<QImage> cached = audio->cachedImage(key)) {
        applyVideoAudioStrip(cached, requestID, url, segment.sourceStart, duration, width);
        return;
    }
    const Weak weak = weak_from_this();
    const double start = segment.sourceStart;
    audio->waveformImage(url, key, start, duration, stripWidth, videoAudioStripHeight, m_deviceScale, m_liveness.get(),
                         [weak, requestID, url, start, duration, width](std::optional<QImage> image) {
                             if (const auto layer = std::static_pointer_cast<SegmentLayer>(weak.lock()))
                                 layer->applyVideoAudioStrip(image, requestID, url, start, duration, width);
                         });
}

void SegmentLayer::applyVideoAudioStrip(const std::optional<QImage> &image, const QUuid &requestID, const QString &assetURL,
                                        double sourceStart, double sourceDuration, double width)
{
    if (m_videoAudioStripRequestID != requestID)
        return;
    if (!image || image->isNull()) {
        clearVideoAudioStrip();
        return;
    }
    m_videoAudioStripLayer->setContents(*image);
    m_videoAudioStripLayer->setContentsGravity(ContentsGravity::resize);
    m_videoAudioStripLayer->setHidden(false);
    PreviewRecords &r = *m_records;
    r.videoAudioAssetURL = assetURL;
    r.videoAudioSourceStart = sourceStart;
    r.videoAudioDuration = sourceDuration;
    r.videoAudioWidth = width;
    r.videoAudioHeight = videoAudioStripHeight;
    layoutVideoAudioStrip();
}

void SegmentLayer::layoutVideoAudioStrip()
{
    if (m_videoAudioStripLayer->isHidden())
        return;
    const double h = std::min(std::max(0.0, bounds().height() / 3), videoAudioStripHeight);
    if (h <= 2) {
        clearVideoAudioStrip();
        return;
    }
    m_videoAudioStripLayer->setFrame(QRectF(0, 1, bounds().width(), h));
    m_videoAudioStripLayer->setCornerRadius(std::min(std::max(0.0, cornerRadius() - 1), 2.0));
}

// ---- Reuse --------------------------------------------------------------------------------------------

void SegmentLayer::prepareForReuse()
{
    cancelPendingRequest();
    m_textLayer->setString(std::nullopt);
    m_textLayer->setHidden(true);
    m_textLayer->setFrame({});
    hideAssetNameLabel();
    clearVideoAudioStrip();
    m_selectionOverlay->setHidden(true);
    m_isMediaMissing = false;
    m_missingMediaMark->setHidden(true);
    hideZoomCue();
    m_effectCueRenderer.clear();
    m_effectCueRenderer.isSelected = false;
    clearFilmstrip();
    if (const layers::Layer::Ptr filmstrip = filmstripLayer())
        filmstrip->setFrame({});
    isAudioWaveform = false;
    audioSourceStartOffset = 0;
    m_audioWaveformFullWidth = 0;
    m_videoAudioStripRequestID.reset();
    *m_records = PreviewRecords{};
    setContents({});
    setOpacity(1);
    removeAllAnimations();
}

} // namespace quorvel
