/*
 * Derives the inspector's editable fields from a segment model. make() runs the steps for a new
 * state whatever the segment's type, while applyStoreSegment() sets the previous segment aside and
 * runs them gated by type and, for some parts, by whether the stored value changed. That second
 * gate lets local switches and drafts survive a refresh that did not concern them. The store is
 * just read here, for the drag mode and the asset name; the helpers at the end turn word editors
 * and crop fields back into models for an edit.
 */
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorState.h"

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorFieldHelpers.h"
#include "Quorvel/editor/ui/segment-inspector/shell/CaptionWriteBack.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"
#include "shared/timeline-model/ColorText.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// Text that does not parse as a colour gives the fallback. Callers keep the hex text as it was, so
// the text field and the swatch colour can then differ.
QColor colourOr(const QString &hex, const QColor &fallback)
{
    return Color::fromText(hex).value_or(fallback);
}

// The lowest speed the clip end is computed with, so a speed of 0 never makes a zero-length clip.
constexpr double minimumClipSpeed = 0.000001;

bool isTypeOneOf(AssetModelType type, std::initializer_list<AssetModelType> types)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

// Covers the six stored zoom values that syncFeatureZoomState() reads; a new zoom value read there
// has to be compared here too, or a refresh would miss its change.
bool zoomSettingsDiffer(const SegmentModel &a, const SegmentModel &b)
{
    return a.zoomDuration != b.zoomDuration || a.zoomRectStart != b.zoomRectStart || a.zoomRectEnd != b.zoomRectEnd
           || a.zoomLevelStart != b.zoomLevelStart || a.zoomLevelEnd != b.zoomLevelEnd
           || a.zoomVelocity != b.zoomVelocity;
}

} // namespace

SegmentInspectorState SegmentInspectorState::make(const SegmentModel &segment, const EditorStore &store)
{
    SegmentInspectorState state;
    state.segment = segment;
    state.syncTransformState(segment);
    state.flipHorizontal = segment.flipHorizontal;
    state.flipVertical = segment.flipVertical;
    // The text style derivations hold for every type at creation (later refreshes only run them
    // for text and caption segments).
    state.syncTextStyleState(segment, false);
    // Called directly because the style step above was told to skip the caption editors. It must
    // come before the two-decimal text below, since it writes the same field with three decimals.
    state.syncCaptionEditors(segment);
    // A new inspector shows the probability with two decimals, as an apply does.
    if (segment.caption && segment.caption->languageProbability)
        state.captionLanguageProbabilityText = formatFixed(*segment.caption->languageProbability, 2);
    state.syncTimingState(segment);
    state.trimDragMode = store.dragModes().dragMode(segment.id);
    state.assetPath = InspectorFields::linkedAssetName(store, segment);
    state.syncFeatureZoomState(segment);
    state.syncLayoutState(segment);
    // A stored rectangle that covers the full frame counts as no crop, so the switch starts off
    // both for that and for a missing rectangle.
    state.cropEnabled = segment.cropRect && !segment.cropRect->isFullFrame();
    const SegmentCropRect crop = segment.cropRect.value_or(SegmentCropRect::full());
    state.cropMinX = crop.minX;
    state.cropMinY = crop.minY;
    state.cropMaxX = crop.maxX;
    state.cropMaxY = crop.maxY;
    state.syncTransitionState(segment);
    state.videoFilterEditors = VideoFilterEditor::fromFilters(segment.filters);
    state.beautyFilterEditors = BeautyFilterEditor::fromFilters(segment.beautyFilters);
    state.clipEffectEditors = ClipEffectEditor::fromEffects(segment.clipEffects);
    return state;
}

void SegmentInspectorState::applyStoreSegment(const SegmentModel &fresh, const EditorStore &store)
{
    // The old segment is kept because the clip effect, zoom, crop and transition steps compare
    // against it. `fresh` must be a separate object from `segment`, as the exchange moves out of
    // `segment` before it reads `fresh`.
    const SegmentModel previous = std::exchange(segment, fresh);
    const AssetModelType type = fresh.type;
    trimDragMode = store.dragModes().dragMode(fresh.id);
    assetPath = InspectorFields::linkedAssetName(store, fresh);
    videoFilterEditors = VideoFilterEditor::fromFilters(fresh.filters);
    beautyFilterEditors = BeautyFilterEditor::fromFilters(fresh.beautyFilters);
    // Unlike the two filter lists above, which are rebuilt on each refresh, these editors stay
    // untouched while the stored effects are equal. When they do change, the current editors are
    // passed along to the rebuild.
    if (fresh.clipEffects != previous.clipEffects)
        clipEffectEditors = ClipEffectEditor::fromEffects(fresh.clipEffects, clipEffectEditors);
    syncTransformState(fresh);
    if (isTypeOneOf(type, {AssetModelType::video, AssetModelType::image, AssetModelType::sticker})) {
        flipHorizontal = fresh.flipHorizontal;
        flipVertical = fresh.flipVertical;
    }
    // While the words-and-timing sheet is open the caption editors are left out of the refresh, so
    // the words being edited there are not overwritten. The text style itself is still refreshed.
    if (isTypeOneOf(type, {AssetModelType::text, AssetModelType::caption}))
        syncTextStyleState(fresh, !showWordsAndTimingModal);
    if (isTypeOneOf(type, {AssetModelType::video, AssetModelType::audio}))
        syncTimingState(fresh);
    if (type == AssetModelType::video) {
        // Zoom fields edited locally but not yet committed stay as they are when a refresh brings
        // the same stored zoom. The layout fields below have no such guard and follow the store
        // each time.
        if (zoomSettingsDiffer(fresh, previous))
            syncFeatureZoomState(fresh);
        syncLayoutState(fresh);
    }
    if (isTypeOneOf(type, {AssetModelType::video, AssetModelType::image, AssetModelType::sticker}))
        syncCropState(previous.cropRect, fresh);
    if (isTypeOneOf(type, {AssetModelType::video, AssetModelType::image}))
        syncTransitionState(previous, fresh);
}

void SegmentInspectorState::syncTransformState(const SegmentModel &from)
{
    transformX = from.transform.transformX;
    transformY = from.transform.transformY;
    scale = from.transform.scaleX;
    rotation = from.transform.rotation;
}

void SegmentInspectorState::syncTextStyleState(const SegmentModel &from, bool refreshCaptionEditors)
{
    // A caption's own text wins over the plain text field, which is read just for segments without
    // a caption.
    text = from.caption ? from.caption->fullText() : from.text.value_or(QString());
    textAlignment = from.textAlignment.value_or(SegmentTextAlignment::center);
    textEditorHeight = 28;
    // A size of 1 or less (or one that is not a number) would draw nothing.
    const double size = from.fontSize.value_or(54);
    fontSize = size > 1 ? size : 1;
    fontName = from.fontName.value_or(QString());
    fontColorHex = from.fontColorHex.value_or(QStringLiteral("#FFFFFF"));
    fontColor = colourOr(fontColorHex, Qt::white);
    backgroundAlpha = from.backgroundAlpha.value_or(0);
    backgroundColorHex = from.backgroundColorHex.value_or(QStringLiteral("#000000"));
    backgroundColor = colourOr(backgroundColorHex, Qt::black);
    backgroundBoxPadScale = from.backgroundBoxPadScale.value_or(1.2);
    // Tells a stored scale of 1.2 from the default of 1.2, which look the same in the value alone.
    isBackgroundBoxPadScaleCustom = from.backgroundBoxPadScale.has_value();
    borderWidth = from.borderWidth.value_or(0);
    borderAlpha = from.borderAlpha.value_or(1);
    borderColorHex = from.effectiveBorderColorHex();
    borderColor = colourOr(borderColorHex, Qt::white);
    // The comparison with 0 also sends a value that is not a number to 0.
    const double radius = from.glowRadius.value_or(0);
    glowRadius = radius > 0 ? radius : 0;
    const double alpha = from.glowAlpha.value_or(0);
    // Kept within 0 to 1: 1.7 becomes 1, and -0.2 becomes 0.
    glowAlpha = alpha > 0 ? std::min(alpha, 1.0) : 0;
    glowColorHex = from.effectiveGlowColorHex();
    glowColor = colourOr(glowColorHex, Qt::white);
    if (refreshCaptionEditors && from.type == AssetModelType::caption)
        syncCaptionEditors(from);
}

void SegmentInspectorState::syncCaptionEditors(const SegmentModel &from)
{
    // The editors are built as the reload after an apply builds them; only the refresh from
    // the store writes the language probability with a third decimal.
    CaptionWriteBack::syncCaptionState(*this, from);
    CaptionWriteBack::syncCaptionEffectEditors(*this, from);
    if (from.caption && from.caption->languageProbability)
        captionLanguageProbabilityText = formatFixed(*from.caption->languageProbability, 3);
}

void SegmentInspectorState::syncTimingState(const SegmentModel &from)
{
    targetStart = from.targetStart;
    durationSeconds = from.duration;
    clipStart = from.sourceStart;
    // A stored source end is taken as it is. Otherwise the end follows from the speed: a start of
    // 2, a duration of 3 and a speed of 2 give 2 + 3 * 2 = 8. Just this product uses the raised
    // speed; playbackSpeed below shows the stored one, even 0.
    clipEnd = from.sourceEnd ? *from.sourceEnd
                             : from.sourceStart + from.duration * std::max(from.speed, minimumClipSpeed);
    playbackSpeed = from.speed;
    segmentVolume = from.volume.value_or(1);
}

void SegmentInspectorState::syncFeatureZoomState(const SegmentModel &from)
{
    // Either a positive duration or stored rectangles turn the zoom on, so a segment with
    // rectangles and no duration still shows as enabled.
    zoomEnabled = from.zoomDuration.value_or(0) > 0 || from.hasZoomRects();
    zoomDurationSeconds = from.zoomDuration.value_or(0);
    zoomLevelStart = from.zoomLevelStart.value_or(1);
    zoomLevelEnd = from.zoomLevelEnd.value_or(1);
    zoomVelocitySelection = from.zoomVelocity.value_or(ZoomVelocity::linear);
    zoomPanStartRect = from.zoomRectStart.value_or(SegmentCropRect::full());
    zoomPanEndRect = from.zoomRectEnd.value_or(SegmentCropRect::full());
    zoomPanUsesExplicitRectMode = from.hasZoomRects();
}

void SegmentInspectorState::syncLayoutState(const SegmentModel &from)
{
    layoutPresetSelection = from.layoutPreset.value_or(VideoLayoutPreset::full);
    fitModeSelection = from.fitMode.value_or(VideoFitMode::fill);
    // Holds a mode that is not native, with fill standing in when the stored mode is native, so
    // there is a mode to go back to when native is switched off.
    previousNonNativeFitMode = fitModeSelection == VideoFitMode::native ? VideoFitMode::fill : fitModeSelection;
    previousNonFullLayoutPreset = layoutPresetSelection;
}

// Compares the old and new rectangles to decide whether the switch follows the store, while the
// four edges follow it each time.
void SegmentInspectorState::syncCropState(const std::optional<SegmentCropRect> &previous, const SegmentModel &current)
{
    if (!current.cropRect) {
        cropMinX = 0;
        cropMinY = 0;
        cropMaxX = 1;
        cropMaxY = 1;
        // The switch goes off just when a rectangle was removed. If there was none before either,
        // a switch the user has turned on without committing a crop stays on.
        if (previous)
            cropEnabled = false;
        return;
    }
    const SegmentCropRect &rect = *current.cropRect;
    cropMinX = rect.minX;
    cropMinY = rect.minY;
    cropMaxX = rect.maxX;
    cropMaxY = rect.maxY;
    // A user's switch survives a refresh that did not change the rectangle.
    if (!previous || *previous != rect)
        cropEnabled = !rect.isFullFrame();
}

void SegmentInspectorState::syncTransitionState(const SegmentModel &from)
{
    transitionEnabled = from.transition.has_value();
    // Without a stored transition the name and duration go back to the defaults, ready for when
    // the switch is turned on.
    transitionName = from.transition ? from.transition->name : QStringLiteral("Dissolve");
    transitionDuration = from.transition ? from.transition->duration : 0.5;
}

void SegmentInspectorState::syncTransitionState(const SegmentModel &previous, const SegmentModel &current)
{
    using FeatureFlags::Developer::Logging::Category;
    // Logged before the sync below, so the toggle value in the line is the one from before this
    // refresh.
    if (FeatureFlags::Developer::isDebugLoggingEnabled(Category::inspectorDiag, false))
        LoggingService::write(LoggingService::LogLevel::debug, QStringLiteral("ToggleDiag"),
                              QStringLiteral("SYNC-TRANSITION segment=") + InspectorFields::shortID(current.id)
                                  + QStringLiteral(" hasTransition=")
                                  + (current.transition ? QStringLiteral("true") : QStringLiteral("false"))
                                  + QStringLiteral(" currentToggle=")
                                  + (transitionEnabled ? QStringLiteral("true") : QStringLiteral("false")));
    // Saved first because the sync overwrites the switch with whether a transition is stored.
    const bool enabled = transitionEnabled;
    syncTransitionState(current);
    // True when both sides hold the same transition or neither holds one. With none on either
    // side, a switch the user turned on stays on, though the name and duration are back at
    // "Dissolve" and 0.5.
    if (current.transition ? previous.transition == current.transition : !previous.transition)
        transitionEnabled = enabled;
}

void SegmentInspectorState::syncCaptionTextFromWordEditors()
{
    captionWordsTextDraft = captionText(captionWords);
    captionWordsTextDraftDirty = false;
}

// Compares the texts and ignores the dirty flag, so a draft that was changed and then typed back
// to the words' text does not count as different.
bool SegmentInspectorState::captionDraftDiffersFromWords() const
{
    // A word typed with a combining accent reads as the same word written precomposed.
    return collapsedCaptionText(captionWordsTextDraft).normalized(QString::NormalizationForm_C)
           != collapsedCaptionText(captionText(captionWords)).normalized(QString::NormalizationForm_C);
}

// Needed after the number of words changes, since the groups refer to words by position. Groups
// are adjusted in place, neither added nor removed.
qsizetype SegmentInspectorState::refreshCaptionRenderGroupEditors()
{
    for (CaptionRenderGroupEditor &group : captionRenderGroups)
        group.clampTo(captionWords.size());
    return captionRenderGroups.size();
}

// Builds the models from the editors in their current order, so uncommitted word edits are
// included and positions match captionWords.
QList<CaptionWordModel> SegmentInspectorState::currentCaptionWordModels() const
{
    QList<CaptionWordModel> words;
    words.reserve(captionWords.size());
    for (const CaptionWordEditor &word : captionWords)
        words.append(word.model());
    return words;
}

SegmentCropRect SegmentInspectorState::currentCropRect() const
{
    // The four edges are separate fields that controls can write one at a time, so the rectangle
    // is clamped on the way out; the fields keep their own values.
    return SegmentCropRect{cropMinX, cropMinY, cropMaxX, cropMaxY}.clamped(0.01);
}

} // namespace quorvel
