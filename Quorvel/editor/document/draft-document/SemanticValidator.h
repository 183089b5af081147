#pragma once

#include "Quorvel/editor/document/canvas-geometry/SegmentGeometry.h"
#include "Quorvel/editor/document/draft-document/DraftDocument.h"
#include "Quorvel/editor/document/draft-document/SemanticValidation.h"
#include "Quorvel/editor/document/draft-document/TrackKeyedValues.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

using ValidationFindings = QList<SemanticValidationWarning>;
// The project's assets by key, pointing into the list they were read from (which must outlive it):
// a large project's assets are looked up, never copied.
using AssetsByKey = QHash<QUuid, const AssetModel *>;
AssetsByKey assetsByKey(const QList<AssetModel> &assets);

// Most rules give at most a few findings for each step or clip, so their findings grow with the
// document. Three can give more: spatial overlap (a finding for each pair of text clips), asset
// references (each message lists every declared name) and plain scalars (each message holds the
// whole path). Each of those stops, with a closing finding that says so, once its messages would
// hold more than this many characters: only a hostile document gets there.
inline constexpr qsizetype maxRuleMessageCharacters = qsizetype(16) * 1024 * 1024;
// The spatial overlap rule compares at most this many pairs of text clips that share time, and
// says so when it stops there.
inline constexpr qint64 maxSpatialOverlapComparisons = 10'000'000;

// Problems of a decoded document that would render wrongly: numbers that are not finite, then
// eighteen rules in a fixed order, every finding appended as it comes; nothing is sorted, merged
// or removed. Never throws; changes nothing. Without YAML text the two raw-text rules are
// skipped, without an asset list the two asset rules.
SemanticValidationResult validateDraftSemantics(const DraftDocument &document, const QList<SegmentModel> &segments,
                                                const TrackKeyedValues &trackZIndices,
                                                const std::optional<QString> &yamlText,
                                                const std::optional<QList<AssetModel>> &assets);
// The same for a document decoded with its tree, which the two raw-text rules walk instead of
// composing the text a second time.
SemanticValidationResult validateDraftSemantics(const ComposedDraftDocument &decoded, const QList<SegmentModel> &segments,
                                                const TrackKeyedValues &trackZIndices,
                                                const std::optional<QList<AssetModel>> &assets);

// ---- Steps and assets ------------------------------------------------------------------------
ValidationFindings checkStepFields(const QList<DraftStepType> &steps);
ValidationFindings checkFilterRanges(const std::optional<QList<VideoFilterModel>> &filters, const QString &stepKind, qsizetype stepIndex);
ValidationFindings checkRetouchIntensities(const std::optional<QList<BeautyFilterModel>> &retouch, const QString &stepKind,
                                          qsizetype stepIndex);
std::optional<QString> layoutPresetDecodeHint(const QString &error);
std::optional<std::pair<AssetModelType, QString>> stepTrackKey(const DraftStepType &step);
ValidationFindings checkZIndexConsistency(const QList<DraftStepType> &steps);
ValidationFindings checkAssetReferences(const DraftDocument &document, qsizetype maxMessageCharacters = maxRuleMessageCharacters);
ValidationFindings checkDeclarationIdentifiers(const DraftDocument &document);
ValidationFindings checkSourceWithinAsset(const QList<SegmentModel> &segments, const AssetsByKey &assetsByKey);
// "root", or "steps[2].add_text.text".
QString yamlPathText(const QStringList &path);

// ---- Timing, canvas and overlaps ---------------------------------------------------------------
// Every number that is NaN or infinite (the draft's duration, each track's volume and layer, each
// segment's times, transform, text style and levels), as an error; it comes first, since the
// other rules cannot judge them.
ValidationFindings checkFiniteNumbers(const DraftDocument &document, const QList<SegmentModel> &segments);
ValidationFindings checkTrackOverlaps(const QList<SegmentModel> &segments);
ValidationFindings checkZeroDurations(const QList<SegmentModel> &segments);
ValidationFindings checkFades(const QList<SegmentModel> &segments);
// What the canvas rules read of a text or caption clip, laid out once on the canvas for all of them.
struct MeasuredTextClip {
    SegmentOverflowInfo overflow; // on the canvas, in canvas pixels
    QRectF rect;                  // its box on the canvas
};
// By position; none for other clips, and for all of them when a canvas side is not positive.
using MeasuredTextClips = std::vector<std::optional<MeasuredTextClip>>;
MeasuredTextClips measureTextClips(const QList<SegmentModel> &segments, double canvasWidth, double canvasHeight);
ValidationFindings checkCanvasOverflow(const QList<SegmentModel> &segments, double canvasWidth, double canvasHeight);
ValidationFindings checkCanvasOverflow(const QList<SegmentModel> &segments, const MeasuredTextClips &measured);
// Pairs by time, so only clips that share time are compared, at most `maxComparisons` pairs.
ValidationFindings checkSpatialOverlap(const QList<SegmentModel> &segments, double canvasWidth, double canvasHeight,
                                       qsizetype maxMessageCharacters = maxRuleMessageCharacters,
                                       qint64 maxComparisons = maxSpatialOverlapComparisons);
ValidationFindings checkSpatialOverlap(const QList<SegmentModel> &segments, const MeasuredTextClips &measured,
                                       qsizetype maxMessageCharacters = maxRuleMessageCharacters,
                                       qint64 maxComparisons = maxSpatialOverlapComparisons);
ValidationFindings checkDraftDuration(const DraftDocument &document, const QList<SegmentModel> &segments);
// ' read: "…"' (cut to 77 characters and "..." past 80), or empty.
QString clipTextHint(const SegmentModel &segment);

// ---- Raw text and layering -------------------------------------------------------------------
// True when `text`, written as a plain scalar under a `text` key, draws the plain-scalar warning:
// it holds something besides letters, marks, numbers and blanks. The writers quote such text.
bool textScalarNeedsQuotes(const QString &text);
ValidationFindings checkYAMLScalarQuoting(const QString &yamlText, qsizetype maxMessageCharacters = maxRuleMessageCharacters);
ValidationFindings checkCoordinateKeyFamilies(const QString &yamlText);
ValidationFindings checkOverlayTrackOrder(const QList<SegmentModel> &segments, const TrackKeyedValues &trackZIndices);

// ---- Transitions -------------------------------------------------------------------------------
ValidationFindings checkTransitionAssets(const QList<SegmentModel> &segments, const AssetsByKey &assetsByKey);
ValidationFindings checkTransitionJoins(const QList<SegmentModel> &segments);
QString transitionNameHints(const QString &rawName, const QString &resolvedName);
std::pair<ValidationFindings, QSet<QString>> checkNativeFitTransitions(const QList<SegmentModel> &segments);
ValidationFindings checkTransitionFrameRects(const QList<SegmentModel> &segments, const AssetsByKey &assetsByKey,
                                             const QSet<QString> &nativeFitPairs, double canvasWidth, double canvasHeight);

// "<raw type>::<track name as stored>".
QString segmentTrackKey(const SegmentModel &segment);

} // namespace quorvel
