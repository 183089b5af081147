/*
 * Turns the segments shown at the playhead into PlaybackLayers, closures that draw with a
 * QPainter, and paints them in z order. playbackLayers() gathers placements and transitions,
 * layerView() picks a builder by segment type, and the builders here resolve their picture or text
 * first and capture it, so painting reads no files. Pictures come from the image cache or the
 * sticker decoder; a miss gives an empty layer or a placeholder. The opacity fade goes either into
 * a segment's alpha before building or onto the painter afterwards. Some closures leave a
 * transform or clip behind, so run them between save and restore.
 */
#include "Quorvel/editor/rendering/playback-layers/PlaybackRenderingHelpers.h"

#include "Quorvel/editor/document/canvas-geometry/SegmentTextLayoutMetrics.h"
#include "Quorvel/editor/rendering/compositor/ChromaKey.h"
#include "Quorvel/editor/rendering/compositor/ClipEffectPipeline.h"
#include "Quorvel/editor/rendering/preview/StickerFrameDecoder.h"
#include "Quorvel/editor/rendering/preview/VideoFilterEngineService.h"
#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/rendering/playback-layers/PictureCropFlip.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/timeline-model/OpacityFade.h"
#include "shared/timeline-model/StickerMovieTime.h"
#include "platform/imagefilters/CIImage.h"
#include "platform/shapes/ContinuousCorners.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// A caption's colour at `opacity` times the colour's own ("red@0.5" at a font alpha of 0.5 is red
// at a quarter), as a title's is.
QColor srgb(const RGBAColor &colour, double opacity)
{
    return QColor::fromRgbF(float(std::clamp(colour.red, 0.0, 1.0)), float(std::clamp(colour.green, 0.0, 1.0)),
                            float(std::clamp(colour.blue, 0.0, 1.0)),
                            float(std::clamp(opacity, 0.0, 1.0) * std::clamp(colour.alpha, 0.0, 1.0)));
}

// The text sizing the geometry gave, else the segment's font size scaled to the canvas.
CanvasTextSizing textSizingFor(const CanvasGeometryHandshake &handshake, const SegmentModel &segment, QSizeF draftSize,
                               QSizeF canvasSize)
{
    if (handshake.textSizing)
        return *handshake.textSizing;
    // A segment without a font size counts as 54, the default captionTextView() divides by; the
    // two must stay equal for its ratio to hold.
    CanvasTextSizing sizing;
    sizing.fontSize = SegmentTextLayoutMetrics::scaledFontSize(segment.fontSize.value_or(54), draftSize, canvasSize);
    sizing.fontName = segment.fontName;
    sizing.borderWidth = segment.borderWidth.value_or(0);
    return sizing;
}

QPainterPath roundedFrame(const QRectF &rect, double radius)
{
    QPainterPath path;
    path.addPath(continuousRoundedRect(rect, radius));
    return path;
}

// A still picture aspect-fitted into the frame, rounded, faded and turned about the frame's centre.
void paintFittedPicture(QPainter &painter, const QImage &image, const QRectF &frame, double cornerRadius, double alpha,
                        double rotationDegrees)
{
    if (image.isNull() || frame.isEmpty())
        return;
    // Fitted about the origin, which the translation below puts at the frame's centre, so the
    // rotation turns the picture in place. A 400x100 picture in a 200x200 frame becomes 200x50
    // with its corner at (-100, -25).
    const QSizeF fitted = QSizeF(image.size()).scaled(frame.size(), Qt::KeepAspectRatio);
    const QRectF target(-fitted.width() / 2, -fitted.height() / 2, fitted.width(), fitted.height());
    painter.save();
    painter.translate(frame.center());
    painter.rotate(rotationDegrees);
    painter.setOpacity(painter.opacity() * std::clamp(alpha, 0.0, 1.0));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The clip follows the frame, not the fitted picture, so a picture narrower than its frame may
    // keep square corners. It is set after the rotation and therefore turns with the picture.
    painter.setClipPath(roundedFrame(QRectF(-frame.width() / 2, -frame.height() / 2, frame.width(), frame.height()), cornerRadius));
    painter.drawImage(target, image);
    painter.restore();
}

} // namespace

void paintPlaybackLayers(QPainter &painter, QList<PlaybackLayer> layers)
{
    // Stable, so layers of equal zIndex keep their list order and the later one is painted over
    // the earlier. The list is a by-value copy; the caller's order is untouched.
    std::stable_sort(layers.begin(), layers.end(),
                     [](const PlaybackLayer &a, const PlaybackLayer &b) { return a.zIndex < b.zIndex; });
    for (const PlaybackLayer &layer : layers) {
        if (layer.isEmpty())
            continue;
        // Caption layers move and turn the painter and text layers set a clip without undoing it;
        // this pair keeps such changes from the next layer.
        painter.save();
        layer.paint(painter);
        painter.restore();
    }
}

// A linear search in which the first match wins. The pointer leads into `assets` and holds only
// while that list is unchanged; null means no key or no such asset.
const AssetModel *PlaybackRenderingHelpers::asset(const std::optional<QUuid> &assetKey) const
{
    if (!assetKey)
        return nullptr;
    for (const AssetModel &candidate : assets) {
        if (candidate.assetKey == *assetKey)
            return &candidate;
    }
    return nullptr;
}

bool PlaybackRenderingHelpers::hasLiveCaptionContent(const SegmentModel &segment)
{
    return segment.type == AssetModelType::caption && segment.caption
           && (!segment.caption->effects.isEmpty() || !segment.caption->renderGroups.isEmpty());
}

// playbackLayers() filters its placements with this. A caption with neither effects nor render
// groups stays out even when live captions are included.
bool PlaybackRenderingHelpers::isDrawnDuringPlayback(const SegmentModel &segment, bool includeLiveCaptions)
{
    switch (segment.type) {
    case AssetModelType::image:
    case AssetModelType::text:
    case AssetModelType::sticker:
        return true;
    case AssetModelType::caption:
        return includeLiveCaptions && hasLiveCaptionContent(segment);
    default:
        return false;
    }
}

// Gives a local path, not a URL: the snapshot's when the manager has one for the asset, else that
// of the asset's playback file.
QString PlaybackRenderingHelpers::fileURL(const AssetModel &asset) const
{
    if (snapshotManager) {
        if (const auto snapshot = snapshotManager->snapshotURL(asset.assetKey))
            return *snapshot;
    }
    return asset.playbackFileURL().toLocalFile();
}

// The keyed image is rendered over the input's full extent, so its size, and with it the fit in
// the frame, does not change. A null render gives the unkeyed picture back.
QImage PlaybackRenderingHelpers::chromaKeyed(const QImage &image, const SegmentModel &segment)
{
    if (!segment.chromaKeyConfig || image.isNull())
        return image;
    const CIImage keyed = applyChromaKey(*segment.chromaKeyConfig, CIImage::fromQImage(image));
    QImage result = keyed.toQImage(QRectF(0, 0, image.width(), image.height()));
    return result.isNull() ? image : result;
}

QList<PlaybackLayer> PlaybackRenderingHelpers::playbackLayers(bool includeLiveCaptions) const
{
    // Only image segments are asked for transitions, so the other types are not blended. The
    // layers keep the order of the placements; paintPlaybackLayers() sorts them.
    const auto transitions = TimelineHelpers::activeTransitions(tracks, {AssetModelType::image}, playhead);
    const auto placements = CanvasLayerPlacement::placements(
        tracks, {}, [includeLiveCaptions](const SegmentModel &segment) { return isDrawnDuringPlayback(segment, includeLiveCaptions); },
        draftSize, canvasSize, playhead, rendererScale);
    QList<PlaybackLayer> layers;
    layers.reserve(placements.size());
    for (const CanvasLayerPlacement &placement : placements)
        layers.append(layerView(placement, transitions));
    return layers;
}

namespace {

// Titles and captions fade as a whole (letters, box, border and glow at once, as the FFmpeg
// export lays its drawn title over the frame); pictures, stickers and videos through their opacity.
bool fadesAsAWhole(const SegmentModel &segment)
{
    return segment.type == AssetModelType::text || segment.type == AssetModelType::caption;
}

} // namespace

// First half of the fade; fadedLayer() is the other, and the same fadesAsAWhole() test splits them
// so that no segment fades twice. At alpha 0.8 and a level of 0.5 a picture is built with alpha
// 0.4 and its layer is left alone, while a title is built with 0.8 and drawn with the painter's
// opacity halved.
CanvasLayerPlacement PlaybackRenderingHelpers::fadedAt(const CanvasLayerPlacement &placement, double time)
{
    CanvasLayerPlacement faded = placement;
    if (!fadesAsAWhole(placement.segment))
        faded.segment.transform.alpha *= OpacityFade::level(placement.segment, time);
    return faded;
}

PlaybackLayer PlaybackRenderingHelpers::fadedLayer(PlaybackLayer layer, const SegmentModel &segment, double time)
{
    const double fade = OpacityFade::level(segment, time);
    if (layer.isEmpty() || !fadesAsAWhole(segment) || fade >= 1)
        return layer;
    // The old paint is moved into the new closure before the assignment replaces it. The opacity
    // is multiplied, not set, to keep one already on the painter.
    layer.paint = [paint = std::move(layer.paint), fade](QPainter &painter) {
        painter.setOpacity(painter.opacity() * fade);
        paint(painter);
    };
    return layer;
}

// The order matters: builders copy the alpha into their closures, so it must be faded before they
// run, while the fade of a whole layer needs the finished closure to wrap.
PlaybackLayer PlaybackRenderingHelpers::layerView(const CanvasLayerPlacement &unfaded,
                                                  const QHash<QUuid, TimelineHelpers::ActiveTimelineTransition> &activeTransitions) const
{
    return fadedLayer(fadelessLayerView(fadedAt(unfaded, playhead), activeTransitions), unfaded.segment, playhead);
}

// Expects a placement that has been through fadedAt(). drawImageSegment, when set, replaces
// imageSegmentView() altogether. A type with nothing to draw still gives a layer with the
// segment's id and zIndex but no paint.
PlaybackLayer PlaybackRenderingHelpers::fadelessLayerView(const CanvasLayerPlacement &placement,
                                                          const QHash<QUuid, TimelineHelpers::ActiveTimelineTransition> &activeTransitions) const
{
    const SegmentModel &segment = placement.segment;
    switch (segment.type) {
    case AssetModelType::image: {
        std::optional<TimelineHelpers::ActiveTimelineTransition> transition;
        if (const auto found = activeTransitions.constFind(segment.id); found != activeTransitions.constEnd())
            transition = *found;
        return drawImageSegment ? drawImageSegment(placement, transition) : imageSegmentView(placement, transition);
    }
    case AssetModelType::text:
        return textSegmentView(placement);
    case AssetModelType::sticker:
        return stickerSegmentView(placement);
    case AssetModelType::caption:
        return captionView(placement).value_or(PlaybackLayer{segment.id, placement.handshake.zIndex, {}});
    default:
        return PlaybackLayer{segment.id, placement.handshake.zIndex, {}};
    }
}

// The decode is queued before the cache is asked, so in cacheOnly mode a miss now can be a hit on
// a later frame. With an empty hash nothing is queued or kept: cacheOnly then misses each time,
// and synchronousFallback decodes each time.
std::pair<std::optional<QImage>, canvas::PlaybackImageLoadSource>
PlaybackRenderingHelpers::lookup(const QString &contentHash, const QString &path, const SegmentModel &segment) const
{
    imageCache->scheduleDecodeIfNeeded(contentHash, path, segment.cropRect, segment.flipHorizontal, segment.flipVertical);
    return imageCache->image(contentHash, path, segment.cropRect, segment.flipHorizontal, segment.flipVertical,
                             imageLoadingMode == canvas::PlaybackImageLoadingMode::synchronousFallback);
}

// Keys first, so the clip effects work on the keyed picture. Local time counts from the segment's
// start and stops at 0: a start of 3 at playhead 5 gives 2, a start of 10 at playhead 9.8 gives 0.
// A null effect result falls back to the keyed picture.
QImage PlaybackRenderingHelpers::effected(const QImage &image, const SegmentModel &segment) const
{
    QImage keyed = chromaKeyed(image, segment);
    const double localTime = std::max(playhead - segment.targetStart, 0.0);
    if (segment.hasActiveClipEffect(localTime)) {
        QImage withEffects = ClipEffectPipeline::applying(keyed, segment.clipEffects, localTime);
        if (!withEffects.isNull())
            return withEffects;
    }
    return keyed;
}

void PlaybackRenderingHelpers::logBoundary(const SegmentModel &segment, const QString &event,
                                           const std::optional<TimelineHelpers::ActiveTimelineTransition> &transition) const
{
    if (!FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::playback, false))
        return;
    // Without a transition both deltas are the same number; with one, the boundary is the incoming
    // segment's start. A line is written within 0.4 of either, and at any time during a
    // transition: a lone segment starting at 10 is logged at 10.3 but not at 10.5.
    const double boundary = transition ? transition->incoming.targetStart : segment.targetStart;
    const double deltaStart = playhead - segment.targetStart;
    const double deltaBoundary = playhead - boundary;
    if (!(std::abs(deltaStart) <= 0.4 || std::abs(deltaBoundary) <= 0.4 || transition))
        return;
    const QString id = segment.id.toString(QUuid::WithoutBraces).toUpper().left(8);
    LoggingService::log(QStringList{QStringLiteral("[PlaybackImageBoundary] seg=%1 event=%2 deltaStart=%3 deltaBoundary=%4 "
                                                   "playhead=%5 transition=%6")
                                        .arg(id, event, formatFixed(deltaStart, 3), formatFixed(deltaBoundary, 3),
                                             formatFixed(playhead, 3),
                                             transition ? QStringLiteral("1") : QStringLiteral("0"))},
                        QStringLiteral(" "), QStringLiteral("PlaybackRenderingHelpers"));
}

PlaybackLayer PlaybackRenderingHelpers::pictureLayer(const QImage &image, const SegmentModel &segment,
                                                     const CanvasGeometryHandshake &handshake) const
{
    const QRectF frame = handshake.frame;
    const double radius = segmentCornerRadius;
    const double alpha = segment.transform.alpha;
    const double rotation = segment.transform.rotation;
    return PlaybackLayer{segment.id, handshake.zIndex, [image, frame, radius, alpha, rotation](QPainter &painter) {
                             paintFittedPicture(painter, image, frame, radius, alpha, rotation);
                         }};
}

// During a transition the outgoing picture is the base and the incoming one is blended into it,
// while id, zIndex, frame, alpha and rotation remain those of the placed segment. Without one,
// `outgoing` is the segment itself and the same path draws it plainly. The segment's own asset
// must be known in both cases, or the layer is empty.
PlaybackLayer PlaybackRenderingHelpers::imageSegmentView(const CanvasLayerPlacement &placement,
                                                         const std::optional<TimelineHelpers::ActiveTimelineTransition> &transition) const
{
    const SegmentModel &segment = placement.segment;
    const PlaybackLayer empty{segment.id, placement.handshake.zIndex, {}};
    const AssetModel *own = asset(segment.assetKey);
    if (!own)
        return empty;
    const SegmentModel &outgoing = transition ? transition->outgoing : segment;
    const AssetModel *outgoingAsset = transition ? asset(outgoing.assetKey) : nullptr;
    // An unknown outgoing asset is replaced by the segment's own, still drawn with the outgoing
    // segment's flips and effects. The empty hash it then gets below makes the lookup a miss in
    // cacheOnly mode.
    const AssetModel &source = outgoingAsset ? *outgoingAsset : *own;
    // With a transition whose outgoing asset is unknown, the segment's own asset is read uncached.
    const QString contentHash = (!transition || outgoingAsset) ? source.workspaceContentMD5.value_or(QString()) : QString();
    // The copy borrows only a missing crop from the placed segment; the flips stay the outgoing
    // segment's own.
    SegmentModel sideSegment = outgoing;
    if (!outgoing.cropRect)
        sideSegment.cropRect = segment.cropRect;
    const auto [picture, loadSource] = lookup(contentHash, fileURL(source), sideSegment);
    logBoundary(segment, QStringLiteral("outgoing=%1 mode=%2").arg(canvas::loadSourceName(loadSource), canvas::loadModeName(imageLoadingMode)),
                transition);
    if (!picture)
        return empty;
    QImage image = effected(*picture, outgoing);
    if (transition) {
        const SegmentModel &incoming = transition->incoming;
        if (const AssetModel *incomingAsset = asset(incoming.assetKey)) {
            const auto [incomingPicture, incomingSource] =
                lookup(incomingAsset->workspaceContentMD5.value_or(QString()), fileURL(*incomingAsset), incoming);
            logBoundary(segment, QStringLiteral("incoming=") + canvas::loadSourceName(incomingSource), transition);
            // A missing incoming picture or a blend that fails leaves `image` as the outgoing
            // picture, so the layer is still drawn.
            if (incomingPicture) {
                if (auto blended = VideoFilterEngineService::renderTransitionPreview(image, effected(*incomingPicture, incoming),
                                                                                    transition->type, transition->progress))
                    image = std::move(*blended);
            }
        }
    }
    return pictureLayer(image, segment, placement.handshake);
}

// Tries in turn the sticker's animation, a movie frame supplied for this segment, and the still
// file through the cache; the first that gives a picture is drawn, and the placeholder stands in
// for none. An animation that fails to decode does not end the search.
PlaybackLayer PlaybackRenderingHelpers::stickerSegmentView(const CanvasLayerPlacement &placement) const
{
    const SegmentModel &segment = placement.segment;
    const CanvasGeometryHandshake &handshake = placement.handshake;
    const AssetModel *sticker = asset(segment.assetKey);
    if (!sticker)
        return stickerPlaceholder(segment, handshake);
    // A sticker is drawn on the frame that first shows it, whatever the loading mode: a miss is
    // decoded here, the file's bytes and pixels held to the decoders' caps. A file that could not
    // be decoded is not read again at every frame: the decoder remembers it until the workspace's
    // files change.
    StickerFrameDecoder &decoder = stickerDecoder ? *stickerDecoder : StickerFrameDecoder::shared();
    if (const auto animation = sticker->stickerAnimationFileURL()) {
        const QString animationPath = animation->toLocalFile();
        const std::shared_ptr<const DecodedSticker> decoded =
            decoder.failedToDecode(animationPath) ? nullptr : decoder.decodedSticker(animationPath);
        // The picture the canvas and the exports show of the sticker's movie: its in-point plus its
        // time into the loop over the asset's duration (the animation's own where the asset gives
        // none), the last picture held where that passes the end, so a sticker trimmed at its
        // start plays the same pictures as it does while editing.
        const double loopDuration = sticker->duration > 0 ? sticker->duration : decoded ? decoded->totalDuration : 0;
        const double time = stickerMovieReadTime(segment, loopDuration, playhead);
        // Decoder frames have not been through the image cache, so crop and flips are applied
        // here, in the cache's order: crop first.
        if (const auto frame = decoded ? decoded->frame(time) : std::nullopt)
            return pictureLayer(flipped(cropped(*frame, segment.cropRect), segment.flipHorizontal, segment.flipVertical),
                                segment, handshake);
    }
    if (const auto movieFrame = stickerMovieFrames.constFind(segment.id); movieFrame != stickerMovieFrames.constEnd())
        return pictureLayer(flipped(cropped(*movieFrame, segment.cropRect), segment.flipHorizontal, segment.flipVertical), segment,
                            handshake);
    const QString filePath = fileURL(*sticker);
    if (decoder.failedToDecode(filePath))
        return stickerPlaceholder(segment, handshake);
    const QString contentHash = sticker->workspaceContentMD5.value_or(QString());
    imageCache->scheduleDecodeIfNeeded(contentHash, filePath, segment.cropRect, segment.flipHorizontal, segment.flipVertical);
    const auto found =
        imageCache->image(contentHash, filePath, segment.cropRect, segment.flipHorizontal, segment.flipVertical, true);
    if (found.first)
        return pictureLayer(*found.first, segment, handshake);
    decoder.rememberFailure(filePath);
    return stickerPlaceholder(segment, handshake);
}

PlaybackLayer PlaybackRenderingHelpers::stickerPlaceholder(const SegmentModel &segment, const CanvasGeometryHandshake &handshake)
{
    // An orange dot a sixth of the frame's width across.
    const QRectF frame = handshake.frame;
    const double alpha = segment.transform.alpha;
    return PlaybackLayer{segment.id, handshake.zIndex, [frame, alpha](QPainter &painter) {
                             // A frame 300 wide gives a dot 50 across. Rotation is left out, since
                             // turning a circle about its centre changes nothing.
                             const double side = frame.width() / 6;
                             QColor orange(255, 149, 0);
                             orange.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
                             painter.setRenderHint(QPainter::Antialiasing);
                             painter.setPen(Qt::NoPen);
                             painter.setBrush(orange);
                             painter.drawEllipse(QRectF(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side));
                         }};
}

PlaybackLayer PlaybackRenderingHelpers::textSegmentView(const CanvasLayerPlacement &placement) const
{
    const SegmentModel &segment = placement.segment;
    const CanvasGeometryHandshake &handshake = placement.handshake;
    // No text at all gives an empty layer, while text of only white space is shown as the word
    // Text.
    if (!segment.text)
        return PlaybackLayer{segment.id, handshake.zIndex, {}};
    const QString trimmed = segment.text->trimmed();
    const QString shown = trimmed.isEmpty() ? QStringLiteral("Text") : trimmed;
    const CanvasTextSizing sizing = textSizingFor(handshake, segment, draftSize, canvasSize);
    const SegmentTextLayoutMetrics::LayoutFont font = sizedFont(sizing.fontName, sizing.fontSize, QFont::DemiBold);
    // Both alphas multiply: a font alpha of 0.5 on a segment alpha of 0.8 asks for 0.4. The fade
    // is not in it, since fadedLayer() applies that when painting.
    const QColor colour = hexColour(segment.fontColorHex.value_or(QStringLiteral("#FFFFFF")), Qt::white,
                                    segment.fontAlpha.value_or(1) * segment.transform.alpha);
    const double hd = draftSize.height();
    const double hc = canvasSize.height();
    // Padding is scaled by height: a draft 1920 high on a canvas 480 high turns 24 and 16 into 6
    // and 4. A draft without height would divide by zero, so the fixed values stand.
    const double padH = hd > 0 ? std::max(24 * hc / hd, 0.0) : 24.0;
    const double padV = hd > 0 ? std::max(16 * hc / hd, 0.0) : 16.0;
    const TextEffectStyle effects = textEffects(segment, sizing.borderWidth, hd, hc);
    const Qt::Alignment alignment = horizontalAlignment(segment.textAlignment);
    std::optional<QColor> background;
    if (segment.backgroundAlpha && *segment.backgroundAlpha > 0)
        background = hexColour(segment.backgroundColorHex.value_or(QStringLiteral("#000000")), Qt::black,
                               *segment.backgroundAlpha * segment.transform.alpha);
    const QRectF frame = handshake.frame;
    const double radius = segmentCornerRadius * 0.67;
    // Everything is worked out before the closure, which copies locals. Naming a member such as
    // draftSize inside it would capture `this` and tie the layer to the helpers' lifetime.
    return PlaybackLayer{segment.id, handshake.zIndex, [=](QPainter &painter) {
                             painter.setClipRect(frame);
                             if (background) {
                                 painter.setRenderHint(QPainter::Antialiasing);
                                 painter.fillPath(roundedFrame(frame, radius), *background);
                             }
                             paintColouredText(painter, frame, {ColouredTextRun{shown, colour}}, font, alignment, effects,
                                               padH, padV);
                         }};
}

std::optional<PlaybackLayer> PlaybackRenderingHelpers::captionView(const CanvasLayerPlacement &placement) const
{
    const auto snapshot = CaptionLiveTextResolver::resolve(placement.segment, playhead);
    if (!snapshot)
        return std::nullopt;
    PlaybackLayer layer = captionTextView(*snapshot, placement.segment, placement.handshake);
    layer.zIndex = placement.handshake.zIndex;
    return layer;
}

QList<ColouredTextRun> PlaybackRenderingHelpers::captionText(const CaptionLiveTextSnapshot &snapshot, const QColor &baseColor)
{
    // Without words the whole text is one run, and an empty text becomes a space, so the returned
    // list is never empty.
    if (snapshot.visibleWords.isEmpty())
        return {ColouredTextRun{snapshot.text.isEmpty() ? QStringLiteral(" ") : snapshot.text, baseColor}};
    const RGBAColor &font = snapshot.fontColor;
    // Each channel moves 35% of the way to white: 0 becomes 0.35, 0.2 becomes 0.48 and 1 stays 1.
    // The colour's own alpha is replaced by 1, which leaves fontAlpha alone to decide.
    const QColor highlight = srgb(RGBAColor{std::min(0.65 * font.red + 0.35, 1.0), std::min(0.65 * font.green + 0.35, 1.0),
                                            std::min(0.65 * font.blue + 0.35, 1.0), 1},
                                  snapshot.fontAlpha);
    QList<ColouredTextRun> runs;
    for (qsizetype i = 0; i < snapshot.visibleWords.size(); ++i) {
        const CaptionWordModel &word = snapshot.visibleWords[i];
        QString text = word.text;
        if (i + 1 < snapshot.visibleWords.size())
            text += QLatin1Char(' ');
        QColor colour = baseColor;
        // The active and highlighted words are numbered by original index, not by their place
        // among the visible ones. With original indices 4, 5, 6 and activeWordIndex 5, the second
        // visible word is active. A word beyond the index list keeps the base colour.
        if (i < snapshot.visibleWordOriginalIndices.size()) {
            const qsizetype original = snapshot.visibleWordOriginalIndices[i];
            if (snapshot.activeWordIndex == original) {
                TextStyle style = snapshot.baseStyle;
                // A word of no length gets 0.0001, so presets are handed an end later than the
                // start.
                const double end = word.end > word.start ? word.end : word.start + 0.0001;
                // Each preset receives the style the one before it returned, so their order
                // counts. Only the final colour and alpha are used here; other changes to the
                // style are dropped.
                for (const CompiledCaptionEffectPreset &preset : snapshot.compiledPresets) {
                    if (preset.styleFunction)
                        style = preset.styleFunction(style, word.start, end, snapshot.relativeTime);
                }
                colour = srgb(style.fontColor, style.fontAlpha);
            } else if (snapshot.highlightedWordOffsets.contains(original)) {
                colour = highlight;
            }
        }
        runs.append(ColouredTextRun{text, colour});
    }
    return runs;
}

PlaybackLayer PlaybackRenderingHelpers::captionTextView(const CaptionLiveTextSnapshot &snapshot, const SegmentModel &segment,
                                                        const CanvasGeometryHandshake &handshake) const
{
    const QColor base = srgb(snapshot.fontColor, snapshot.fontAlpha);
    const CanvasTextSizing sizing = textSizingFor(handshake, segment, draftSize, canvasSize);
    // sizing.fontSize over the segment's own size is a scale, which is then applied to the
    // snapshot's size: a segment size of 40 sized to 20 turns a snapshot size of 60 into 30. The
    // floor of 1 keeps a zero or negative size out of the division.
    const double ratioBase = !segment.fontSize ? 54.0 : (*segment.fontSize > 1 ? *segment.fontSize : 1.0);
    const SegmentTextLayoutMetrics::LayoutFont font =
        sizedFont(snapshot.fontName, sizing.fontSize / ratioBase * snapshot.fontSize, QFont::Normal);
    const QList<ColouredTextRun> runs = captionText(snapshot, base);
    const TextEffectStyle effects = textEffects(segment, sizing.borderWidth, draftSize.height(), canvasSize.height());
    const Qt::Alignment alignment = horizontalAlignment(snapshot.textAlignment);
    std::optional<QColor> background;
    if (snapshot.backgroundColor && snapshot.backgroundAlpha > 0)
        background = srgb(*snapshot.backgroundColor, snapshot.backgroundAlpha);
    const QRectF frame = handshake.frame;
    const double radius = segmentCornerRadius * 0.67;
    const double rotation = segment.transform.rotation;
    return PlaybackLayer{segment.id, handshake.zIndex, [=](QPainter &painter) {
                             // The origin moves to the frame's centre before the turn, so box,
                             // clip and letters rotate together in `local`. Nothing is saved here;
                             // paintPlaybackLayers() restores the painter.
                             painter.translate(frame.center());
                             painter.rotate(rotation);
                             const QRectF local(-frame.width() / 2, -frame.height() / 2, frame.width(), frame.height());
                             painter.setClipRect(local);
                             if (background) {
                                 painter.setRenderHint(QPainter::Antialiasing);
                                 painter.fillPath(roundedFrame(local, radius), *background);
                             }
                             paintColouredText(painter, local, runs, font, alignment, effects);
                         }};
}

} // namespace quorvel
