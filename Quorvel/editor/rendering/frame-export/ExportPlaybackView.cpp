#include "Quorvel/editor/rendering/frame-export/ExportPlaybackView.h"

#include "Quorvel/editor/rendering/frame-export/SupersampledLayerCache.h"

#include "Quorvel/editor/document/canvas-geometry/SegmentFeatureZoomConfiguration.h"
#include "Quorvel/editor/document/canvas-geometry/SegmentPlacements.h"
#include "Quorvel/editor/rendering/playback-layers/PictureCropFlip.h"
#include "Quorvel/editor/rendering/playback-layers/PlaybackRenderingHelpers.h"
#include "platform/shapes/ContinuousCorners.h"
#include "shared/timeline-model/TimelineTransitions.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTransform>

#include <algorithm>
#include <cmath>

extern "C" {
#include <libswscale/swscale.h>
}

namespace quorvel {

namespace {

std::optional<double> positiveDecimal(const QString &text)
{
    // The C number syntax, whole: no digit grouping ("1,920" is no number).
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(text, &ok);
    if (!ok || !std::isfinite(value) || !(value > 0) || text.trimmed() != text)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<QSizeF> declaredPixelSize(const AssetModel &asset)
{
    if (!asset.metadata)
        return std::nullopt;
    const auto width = asset.metadata->constFind(QStringLiteral("width"));
    const auto height = asset.metadata->constFind(QStringLiteral("height"));
    if (width == asset.metadata->constEnd() || height == asset.metadata->constEnd())
        return std::nullopt;
    const auto w = positiveDecimal(*width);
    const auto h = positiveDecimal(*height);
    if (!w || !h)
        return std::nullopt;
    return QSizeF(*w, *h);
}

bool ExportPlaybackView::isVisualSegment(const SegmentModel &segment)
{
    return segment.type == AssetModelType::video || segment.type == AssetModelType::text
           || segment.type == AssetModelType::image || segment.type == AssetModelType::sticker;
}

QRectF ExportPlaybackView::videoFrameRect(const SegmentModel &segment, const QRectF &handshakeFrame, const QImage &surface) const
{
    if (segment.effectiveFitMode() != VideoFitMode::native || !segment.assetKey)
        return handshakeFrame;
    const AssetModel *asset = nullptr;
    for (const AssetModel &candidate : assets) {
        if (candidate.assetKey == *segment.assetKey) {
            asset = &candidate;
            break;
        }
    }
    if (!asset)
        return handshakeFrame;
    QSizeF source = declaredPixelSize(*asset).value_or(videoSourceSizes.value(segment.id, QSizeF(surface.size())));
    if (source.width() > 0 && source.height() > 0 && segment.cropRect && !isIdentityCrop(*segment.cropRect)) {
        source.setWidth(source.width() * std::max(segment.cropRect->maxX - segment.cropRect->minX, 0.0));
        source.setHeight(source.height() * std::max(segment.cropRect->maxY - segment.cropRect->minY, 0.0));
    }
    const double dw = draftSize.width(), dh = draftSize.height(), cw = canvasSize.width(), ch = canvasSize.height();
    if (!(source.width() > 0 && source.height() > 0 && dw > 0 && dh > 0 && cw > 0 && ch > 0))
        return handshakeFrame;
    SegmentTransformModel transform = segment.transform;
    if (const auto zoom = SegmentFeatureZoomConfiguration::make(segment))
        transform = zoom->applied(transform, playhead - segment.targetStart);
    const double w = std::max(transform.scaleX, 0.0) * source.width();
    const double h = std::max(transform.scaleY, 0.0) * source.height();
    if (!(w > 0 && h > 0))
        return handshakeFrame;
    const double x = dw / 2 + (dw / 2) * transform.transformX - w / 2;
    const double y = dh / 2 - (dh / 2) * transform.transformY - h / 2;
    return QRectF(x * cw / dw, y * ch / dh, w * cw / dw, h * ch / dh);
}

std::optional<QRectF> ExportPlaybackView::layoutRegion(const SegmentModel &segment) const
{
    if (segment.type != AssetModelType::video || segment.effectiveFitMode() == VideoFitMode::native || !segment.layoutPreset
        || *segment.layoutPreset == VideoLayoutPreset::full)
        return std::nullopt;
    const double dw = draftSize.width(), dh = draftSize.height();
    if (!(dw > 0 && dh > 0))
        return std::nullopt;
    const double hw = dw / 2, hh = dh / 2;
    QRectF region;
    switch (*segment.layoutPreset) {
    case VideoLayoutPreset::topLeftQuad: region = {0, 0, hw, hh}; break;
    case VideoLayoutPreset::topRightQuad: region = {hw, 0, hw, hh}; break;
    case VideoLayoutPreset::bottomLeftQuad: region = {0, hh, hw, hh}; break;
    case VideoLayoutPreset::bottomRightQuad: region = {hw, hh, hw, hh}; break;
    case VideoLayoutPreset::topHalf: region = {0, 0, dw, hh}; break;
    case VideoLayoutPreset::rightHalf: region = {hw, 0, hw, dh}; break;
    case VideoLayoutPreset::bottomHalf: region = {0, hh, dw, hh}; break;
    case VideoLayoutPreset::leftHalf: region = {0, 0, hw, dh}; break;
    case VideoLayoutPreset::full: return std::nullopt;
    }
    const double sx = canvasSize.width() / dw, sy = canvasSize.height() / dh;
    return QRectF(region.x() * sx, region.y() * sy, region.width() * sx, region.height() * sy);
}

namespace {

// `picture` brought to `size` as ffmpeg's scale filter brings a frame-rendered export's frames to
// the output (bicubic), each colour kept within its alpha; Qt's smooth scaling when that fails.
QImage scaledAsFFmpegScales(const QImage &picture, QSize size)
{
    // A frame's layers of one size are brought down frame after frame: each thread keeps the
    // scaler of the sizes it brought down last rather than building its filters anew.
    struct CachedScaler {
        SwsContext *context = nullptr;
        ~CachedScaler() { sws_freeContext(context); }
    };
    thread_local CachedScaler cached;
    QImage scaled(size, QImage::Format_ARGB32_Premultiplied);
    cached.context = sws_getCachedContext(cached.context, picture.width(), picture.height(), AV_PIX_FMT_RGB32, size.width(),
                                          size.height(), AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr, nullptr);
    SwsContext *const scaler = cached.context;
    if (scaled.isNull() || !scaler)
        return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const uint8_t *const source[] = {picture.constBits(), nullptr, nullptr, nullptr};
    const int sourceStrides[] = {int(picture.bytesPerLine()), 0, 0, 0};
    uint8_t *const target[] = {scaled.bits(), nullptr, nullptr, nullptr};
    const int targetStrides[] = {int(scaled.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler, source, sourceStrides, 0, picture.height(), target, targetStrides);
    for (int y = 0; y < scaled.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(scaled.scanLine(y));
        for (int x = 0; x < scaled.width(); ++x) {
            const int alpha = qAlpha(line[x]);
            line[x] = qRgba(std::min(qRed(line[x]), alpha), std::min(qGreen(line[x]), alpha), std::min(qBlue(line[x]), alpha), alpha);
        }
    }
    return scaled;
}

// A layer of a frame, painted on the frame's own pixels (a video picture, whose pixels are the
// output's) or supersampled within `bounds` (titles, pictures, stickers and captions, whose edges
// are drawn at the renderer scale and smoothed on the way down).
struct FrameLayer {
    PlaybackLayer layer;
    bool onOutputPixels = false;
    QRectF bounds;
};

// The part of the frame a layer painted in `frame`, turned by `rotation` degrees about its centre,
// may touch: its turned bounding box.
QRectF turnedBounds(const QRectF &frame, double rotation)
{
    QTransform turn;
    turn.translate(frame.center().x(), frame.center().y());
    turn.rotate(rotation);
    turn.translate(-frame.center().x(), -frame.center().y());
    return turn.mapRect(frame);
}

// `layers` painted at `scale` inside `bounds` (in the frame's pixels) and brought down to the
// frame's pixels as ffmpeg's scale filter brings a whole supersampled frame down, then laid over
// `painter`'s frame. Only the layers' own part of the frame is drawn on the finer pixels: a
// margin of a few pixels holds the scaler's reach and the antialiased edges. With `cache`, layer
// `id` drawn as in the frame before is not brought down again.
void paintSupersampled(QPainter &painter, const QList<PlaybackLayer> &layers, QRectF bounds, double scale, const QRect &frame,
                       SupersampledLayerCache *cache = nullptr, const QUuid &id = {})
{
    const QRect region = bounds.adjusted(-3, -3, 3, 3).toAlignedRect() & frame;
    if (region.isEmpty())
        return;
    const QSize fineSize = ExportPlaybackView::pixelSize(QSizeF(region.size()), scale);
    QImage fine = cache ? cache->fineBuffer(id, fineSize) : QImage(fineSize, QImage::Format_ARGB32_Premultiplied);
    if (fine.isNull())
        return;
    fine.fill(Qt::transparent);
    {
        QPainter finePainter(&fine);
        finePainter.scale(scale, scale);
        finePainter.translate(-QPointF(region.topLeft()));
        paintPlaybackLayers(finePainter, layers);
    }
    const auto bringDown = [&region](const QImage &picture) { return scaledAsFFmpegScales(picture, region.size()); };
    painter.drawImage(region.topLeft(), cache ? cache->broughtDown(id, region, std::move(fine), bringDown) : bringDown(fine));
}

} // namespace

double ExportPlaybackView::fullRendererScale()
{
    double screenScale = 2;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            screenScale = screen->devicePixelRatio();
    return std::max(screenScale, 2.0);
}

QImage ExportPlaybackView::titleAlone(const SegmentModel &title, QSize frame)
{
    // Drawn at the frames' renderer scale and brought to the frame's pixels, as a frame's title is.
    const double scale = fullRendererScale();
    QImage picture(frame, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return picture;
    picture.fill(Qt::transparent);
    if (title.type != AssetModelType::text)
        return picture;
    PlaybackRenderingHelpers helpers;
    helpers.draftSize = helpers.canvasSize = QSizeF(frame);
    helpers.rendererScale = scale;
    helpers.playhead = title.targetStart;
    helpers.segmentCornerRadius = helperCornerRadius;
    const QList<TrackRowModel> alone{TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, QStringLiteral("text"),
                                                         std::nullopt, std::nullopt, {title})};
    QList<PlaybackLayer> layers;
    QRectF bounds;
    for (const CanvasLayerPlacement &placement :
         CanvasLayerPlacement::placements(alone, {}, segmentTypeFilter(AssetModelType::text), QSizeF(frame), QSizeF(frame), title.targetStart, scale)) {
        layers.append(helpers.textSegmentView(placement));
        bounds |= turnedBounds(placement.handshake.frame, placement.segment.transform.rotation);
    }
    QPainter painter(&picture);
    paintSupersampled(painter, layers, bounds, scale, picture.rect());
    return picture;
}

QImage ExportPlaybackView::render() const
{
    QImage frame;
    renderInto(frame);
    return frame;
}

QSize ExportPlaybackView::pixelSize(QSizeF canvas, double scale)
{
    return {int(std::ceil(canvas.width() * scale - 1e-9)), int(std::ceil(canvas.height() * scale - 1e-9))};
}

bool ExportPlaybackView::renderInto(QImage &frame) const
{
    // The frame has the output's pixels: a video picture is drawn on them as it was decoded, and
    // only the layers whose edges show (titles, pictures, stickers, captions) are drawn on the
    // renderer scale's finer pixels, in their own part of the frame.
    const QSize pixels = pixelSize(canvasSize, 1);
    if (pixels.isEmpty() || qint64(pixels.width()) * pixels.height() > (qint64(1) << 28)) {
        frame = QImage();
        return false;
    }
    if (frame.size() != pixels || frame.format() != QImage::Format_ARGB32_Premultiplied)
        frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    if (frame.isNull())
        return false;
    frame.fill(Qt::transparent);

    PlaybackRenderingHelpers helpers;
    helpers.tracks = tracks;
    helpers.assets = assets;
    helpers.draftSize = draftSize;
    helpers.canvasSize = canvasSize;
    helpers.playhead = playhead;
    helpers.segmentCornerRadius = helperCornerRadius;
    helpers.rendererScale = rendererScale;
    helpers.imageLoadingMode = canvas::PlaybackImageLoadingMode::synchronousFallback;
    helpers.snapshotManager = snapshotManager;
    helpers.stickerMovieFrames = videoFrames;

    const auto transitions = TimelineHelpers::activeTransitions(tracks, {AssetModelType::image}, playhead);
    QList<FrameLayer> layers;
    const auto supersampled = [&](PlaybackLayer layer, const CanvasLayerPlacement &placement) {
        layers.append({PlaybackRenderingHelpers::fadedLayer(std::move(layer), placement.segment, playhead), false,
                       turnedBounds(placement.handshake.frame, placement.segment.transform.rotation)});
    };
    for (const CanvasLayerPlacement &unfaded :
         CanvasLayerPlacement::placements(tracks, {}, &ExportPlaybackView::isVisualSegment, draftSize, canvasSize, playhead, rendererScale)) {
        // Each layer at the level its opacity fades give it at the frame's time.
        const CanvasLayerPlacement placement = PlaybackRenderingHelpers::fadedAt(unfaded, playhead);
        const SegmentModel &segment = placement.segment;
        switch (segment.type) {
        case AssetModelType::video: {
            const auto surface = videoFrames.constFind(segment.id);
            if (surface == videoFrames.constEnd())
                break;
            const QImage picture = *surface;
            const QRectF frameRect = videoFrameRect(segment, placement.handshake.frame, picture);
            const QRectF clip = layoutRegion(segment).value_or(frameRect);
            const VideoFitMode fit = segment.effectiveFitMode();
            const double alpha = segment.transform.alpha;
            const double rotation = segment.transform.rotation;
            layers.append({PlaybackLayer{segment.id, placement.handshake.zIndex, [=](QPainter &painter) {
                QSizeF drawn = frameRect.size();
                if (fit == VideoFitMode::fit || fit == VideoFitMode::fill)
                    drawn = QSizeF(picture.size()).scaled(frameRect.size(), fit == VideoFitMode::fit ? Qt::KeepAspectRatio
                                                                                                        : Qt::KeepAspectRatioByExpanding);
                painter.translate(clip.center());
                painter.rotate(rotation);
                painter.setOpacity(std::clamp(alpha, 0.0, 1.0));
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                QPainterPath rounded;
                const QRectF local(-clip.width() / 2, -clip.height() / 2, clip.width(), clip.height());
                rounded.addPath(continuousRoundedRect(local, videoCornerRadius));
                painter.setClipPath(rounded);
                // The picture keeps the place its fit gives it inside the frame; a region shows part of it.
                const QPointF offset = frameRect.center() - clip.center();
                painter.drawImage(QRectF(offset.x() - drawn.width() / 2, offset.y() - drawn.height() / 2, drawn.width(), drawn.height()),
                                  picture);
            }}, true, {}});
            break;
        }
        case AssetModelType::image: {
            std::optional<TimelineHelpers::ActiveTimelineTransition> transition;
            if (const auto found = transitions.constFind(segment.id); found != transitions.constEnd())
                transition = *found;
            supersampled(helpers.imageSegmentView(placement, transition), placement);
            break;
        }
        case AssetModelType::text:
            supersampled(helpers.textSegmentView(placement), placement);
            break;
        case AssetModelType::sticker:
            supersampled(helpers.stickerSegmentView(placement), placement);
            break;
        default:
            break;
        }
    }
    for (const CanvasLayerPlacement &placement : CanvasLayerPlacement::placements(
             tracks, {}, &PlaybackRenderingHelpers::hasLiveCaptionContent, draftSize, canvasSize, playhead, rendererScale)) {
        if (auto caption = helpers.captionView(placement))
            supersampled(std::move(*caption), placement);
    }

    // In ascending z-index, equal ones in list order. Each supersampled layer is drawn in its own
    // part of the frame: where two overlap, each is brought down before it is laid over the
    // other, which differs from bringing both down at once only along their edges.
    std::stable_sort(layers.begin(), layers.end(),
                     [](const FrameLayer &a, const FrameLayer &b) { return a.layer.zIndex < b.layer.zIndex; });
    QPainter painter(&frame);
    for (const FrameLayer &layer : layers) {
        if (layer.layer.isEmpty())
            continue;
        if (layer.onOutputPixels || !(rendererScale > 1))
            paintPlaybackLayers(painter, {layer.layer});
        else
            paintSupersampled(painter, {layer.layer}, layer.bounds, rendererScale, frame.rect(), supersampledLayers.get(),
                              layer.layer.id);
    }
    if (supersampledLayers)
        supersampledLayers->endFrame();
    return true;
}

} // namespace quorvel
