#pragma once

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/segment-inspector/shell/CaptionWordEdits.h"
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorEditors.h"
#include "shared/timeline-model/SegmentModel.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

enum class ZoomPanActiveFrame { start, end };

// The words and windows of a caption as they were when the words-and-timing sheet opened.
struct CaptionWordsAndTimingSnapshot {
    QList<CaptionWordEditor> words;
    QList<CaptionRenderGroupEditor> renderGroups;
    bool operator==(const CaptionWordsAndTimingSnapshot &) const = default;
};

// The inspector's local copy of every editable value of one segment. Controls read and write
// these fields; edits reach the project only as labelled store transactions. Made from a segment
// with the defaults and clamps below, and refreshed from the store's copy step by step per type.
struct SegmentInspectorState {
    SegmentModel segment;

    // Transform and flips.
    double transformX = 0;
    double transformY = 0;
    double scale = 1;
    double rotation = 0;
    bool flipHorizontal = false;
    bool flipVertical = false;

    // Text, font and colours (text and caption segments).
    QString text;
    SegmentTextAlignment textAlignment = SegmentTextAlignment::center;
    double fontSize = 54;
    QString fontName;
    QString fontColorHex = QStringLiteral("#FFFFFF");
    QColor fontColor = Qt::white;
    double backgroundAlpha = 0;
    QString backgroundColorHex = QStringLiteral("#000000");
    QColor backgroundColor = Qt::black;
    double backgroundBoxPadScale = 1.2;
    bool isBackgroundBoxPadScaleCustom = false;
    double borderWidth = 0;
    double borderAlpha = 1;
    QString borderColorHex = QStringLiteral("#FFFFFF");
    QColor borderColor = Qt::white;
    double glowRadius = 0;
    double glowAlpha = 0;
    QString glowColorHex = QStringLiteral("#FFFFFF");
    QColor glowColor = Qt::white;
    double textEditorHeight = 28;

    // Timing, audio and the linked asset.
    double targetStart = 0;
    double durationSeconds = 0;
    double clipStart = 0;
    double clipEnd = 0;
    double playbackSpeed = 1;
    EditorStore::DragMode trimDragMode = EditorStore::DragMode::clip;
    double segmentVolume = 1;
    QString assetPath;

    // Feature zoom.
    bool zoomEnabled = false;
    double zoomDurationSeconds = 0;
    double zoomLevelStart = 1;
    double zoomLevelEnd = 1;
    ZoomVelocity zoomVelocitySelection = ZoomVelocity::linear;
    SegmentCropRect zoomPanStartRect;
    SegmentCropRect zoomPanEndRect;
    bool zoomPanUsesExplicitRectMode = false;
    ZoomPanActiveFrame zoomPanActiveFrame = ZoomPanActiveFrame::end;
    bool zoomPanAspectLocked = true;
    bool zoomPanCenterLocked = true;

    // Layout, fit, crop and transition.
    VideoLayoutPreset layoutPresetSelection = VideoLayoutPreset::full;
    VideoFitMode fitModeSelection = VideoFitMode::fill;
    VideoFitMode previousNonNativeFitMode = VideoFitMode::fill;
    VideoLayoutPreset previousNonFullLayoutPreset = VideoLayoutPreset::full;
    bool cropEnabled = false;
    double cropMinX = 0;
    double cropMinY = 0;
    double cropMaxX = 1;
    double cropMaxY = 1;
    bool transitionEnabled = false;
    QString transitionName = QStringLiteral("Dissolve");
    double transitionDuration = 0.5;

    // Tool runs and their feedback.
    bool isTranscribing = false;
    bool isCleaningVoice = false;
    bool isConvertingImageToVideo = false;
    bool shouldNukeAnchoredCaptions = false;
    std::optional<QString> toolFeedbackMessage;
    bool toolFeedbackIsError = false;
    bool isAutoRetouching = false;
    bool isAutoTuningVideoFilters = false;
    std::optional<QString> autoTuneVideoFiltersMessage;
    bool autoTuneVideoFiltersIsError = false;

    // Captions.
    CaptionTranscriptionModelProvider captionProvider = CaptionTranscriptionModelProvider::unknown;
    QString captionLanguageCode;
    QString captionLanguageProbabilityText;
    QString captionTranscriptionID;
    QList<CaptionWordEditor> captionWords;
    QString captionWordsTextDraft;
    bool captionWordsTextDraftDirty = false;
    QList<CaptionRenderGroupEditor> captionRenderGroups;
    QList<CaptionEffectPresetEditor> captionEffectGroups;
    std::optional<qsizetype> selectedCaptionWordIndex;
    std::optional<CaptionWordGapSelection> selectedCaptionWordGap;
    std::optional<qsizetype> selectedCaptionWindowBoundaryIndex;
    bool showWordsAndTimingModal = false;
    double timelineZoomLevel = 1;
    std::optional<CaptionWordsAndTimingSnapshot> wordsAndTimingModalSnapshot;
    std::optional<QString> wordsAndTimingAppliedMessage;
    std::optional<QString> effectsAppliedMessage;
    QUuid wordsAndTimingAppliedToken = QUuid::createUuid();
    QUuid effectsAppliedToken = QUuid::createUuid();

    // Filter and effect editors.
    QList<VideoFilterEditor> videoFilterEditors;
    QList<BeautyFilterEditor> beautyFilterEditors;
    QList<ClipEffectEditor> clipEffectEditors;

    // Every field derived from `segment`, the store giving the drag mode and the asset name.
    static SegmentInspectorState make(const SegmentModel &segment, const EditorStore &store);

    // Refreshes the state from the store's fresh copy, in the fixed order of steps; steps guarded
    // by type leave the fields of other types as they were.
    void applyStoreSegment(const SegmentModel &fresh, const EditorStore &store);

    // The per-part steps, each with the derivations of make().
    void syncTransformState(const SegmentModel &from);
    void syncTextStyleState(const SegmentModel &from, bool refreshCaptionEditors);
    void syncCaptionEditors(const SegmentModel &from);
    void syncTimingState(const SegmentModel &from);
    void syncFeatureZoomState(const SegmentModel &from);
    void syncLayoutState(const SegmentModel &from);
    void syncCropState(const std::optional<SegmentCropRect> &previous, const SegmentModel &current);
    void syncTransitionState(const SegmentModel &from);
    // The refresh's form: the switch follows only a change of the transition itself, so a switch
    // turned on but not yet committed survives refreshes that leave the transition alone.
    void syncTransitionState(const SegmentModel &previous, const SegmentModel &current);

    // The caption draft from the word editors; the draft counts as clean again.
    void syncCaptionTextFromWordEditors();
    // Whether the draft differs from the words' text once white space is collapsed.
    bool captionDraftDiffersFromWords() const;
    // Every render window's word range clamped to the current words; the number visited.
    qsizetype refreshCaptionRenderGroupEditors();
    QList<CaptionWordModel> currentCaptionWordModels() const;
    SegmentCropRect currentCropRect() const;
};

} // namespace quorvel
