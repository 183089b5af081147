#pragma once

#include "Quorvel/editor/services/fcpxml-import/FCPXMLImportModel.h"
#include "Quorvel/editor/services/fcpxml-import/FCPXMLKeyframeRecovery.h"

#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/workspace/Draft.h"

#include <QHash>
#include <QSet>
#include <QUrl>

#include <deque>
#include <functional>
#include <limits>
#include <map>

namespace quorvel {

// The native effect and transition tables of the FCPXML export, as the import asks them: an
// effect uid with its parameters to the draft's filters, and a transition's uid, name and
// parameters to the project's transition name. A lookup left empty recognises nothing, so the
// effect or transition is reported as dropped.
struct FCPXMLNativeMappings {
    // The export's own registry, which every conversion uses unless told otherwise.
    static FCPXMLNativeMappings native();

    std::function<std::optional<QList<VideoFilterModel>>(const QString &uid, const QMap<QString, QString> &parameters)> videoFilters;
    std::function<std::optional<QString>(const std::optional<QString> &uid, const std::optional<QString> &name,
                                         const QMap<QString, QString> &parameters)>
        transitionMapping;
};

// Maps an FCPXML import model onto a project draft and the report of what did not carry over.
// Every loss is a finding; it fails only where the draft's segments would not fit the machine.
namespace FCPXMLToQrvymlMapper {

// What a built segment costs until the project text is written: a clip split into retime or zoom
// spans multiplies its story element's share (FCPXMLDocumentCensus). Past the machine's memory
// the mapping throws FCPXMLImportError::tooManySegments.
inline constexpr qint64 bytesPerSegment = FCPXMLDocumentCensus::bytesPerStoryElement;

using Findings = QList<FCPXMLConversionFinding>;
using Item = FCPXMLImportModel::StoryItem;

struct Output {
    Draft draft;
    FCPXMLConversionReport report;
};

struct WorkItem {
    // An item of the import model, which outlives the mapping: not copied, since a large
    // document holds hundreds of thousands.
    const Item &item;
    qint64 effectiveLane = 0;
    // The storyline the item sits in (0: the primary one, then one number for each secondary
    // storyline); none for a clip connected to another.
    std::optional<qint64> storyline;
    // The audio roles the sync clip around the item switched off for the item's source.
    QStringList silencedAudioRoles;
    // The container clip around the item switched its whole sound off.
    bool soundSwitchedOff = false;
};

struct TrackPlan {
    AssetModelType type = AssetModelType::video;
    QString name;
    double zIndex = 0;
};

struct TrackBucket {
    TrackPlan plan;
    // In the order placed, which is start order.
    QList<std::pair<double, double>> intervals;
    // The latest end among the first k intervals, for each k: which of them a segment overlaps
    // is a search, not a walk over every earlier clip.
    QList<double> latestEnds;
    // The latest end among all the intervals: a segment that starts after it (within the
    // tolerance) overlaps none of them, so a long lane of clips one after another is placed
    // without comparing each clip with earlier ones.
    double latestEnd = -std::numeric_limits<double>::infinity();
};

// The most tracks one planned track spreads its overlapping segments over: Final Cut keeps the
// clips of a lane apart, so only lanes merged into one track overlap, a few deep. Past it the
// import is refused (FCPXMLImportError::tooManyOverlaps) rather than spend the time.
inline constexpr qsizetype overlappingTrackLimit = 100;

struct RetimeSpan {
    double outputRelativeStart = 0;
    double outputDuration = 0;
    double sourceStart = 0;
    double speed = 1;
};

struct BuiltSegment {
    SegmentModel segment;
    TrackPlan trackPlan;
    // A video clip of a storyline, which a transition of that storyline may join to the next.
    bool isSpineVideo = false;
    QString fcpxmlPath;
    qint64 storyline = 0;
};

// The segments of a whole document while they are built, placed and checked. A deque, whose
// elements live apart: the segments leave it one by one for their tracks and give back their
// memory as they go, so a long timeline is never held both here and in its tracks.
using BuiltSegments = std::deque<BuiltSegment>;

struct VisualProperties {
    SegmentTransformModel transform;
    bool flipHorizontal = false;
    bool flipVertical = false;
    VideoFitMode fitMode = VideoFitMode::fit;
};

struct AudioProperties {
    std::optional<double> volume;
    std::optional<double> audioFadeIn;
    std::optional<double> audioFadeOut;
    std::optional<SegmentFadeCurve> audioFadeCurve;
    // A video clip's own sound's role when it is not plain dialogue ("dialogue.D-1").
    std::optional<QString> audioRole;
};

struct OpacityProperties {
    std::optional<double> opacityFadeIn;
    std::optional<double> opacityFadeOut;
    std::optional<SegmentFadeCurve> opacityFadeCurve;
};

struct FadeValues {
    std::optional<double> fadeIn;
    std::optional<double> fadeOut;
    std::optional<SegmentFadeCurve> curve;
};

// What every segment of one clip shares.
struct ClipProperties {
    AssetModelType type = AssetModelType::video;
    QString trackName;
    std::optional<QUuid> assetKey;
    VisualProperties visual;
    AudioProperties audio;
    OpacityProperties opacity;
    QList<VideoFilterModel> filters;
};

using AssetMap = std::map<QString, AssetModel>;
using PlanLookup = QHash<QString, TrackPlan>;

// ---- driver ----
Output map(const FCPXMLImportModel &model, const QString &draftName, const FCPXMLNativeMappings &mappings = FCPXMLNativeMappings::native());
// The same, giving up the model: its story is released once the segments are built, so a large
// document's items and the draft's tracks are not held at once.
Output map(FCPXMLImportModel &&model, const QString &draftName, const FCPXMLNativeMappings &mappings = FCPXMLNativeMappings::native());
// The story's clips, titles and transitions in story order, each on its lane and storyline. A
// container's content takes the container's place; secondary storylines keep their own number.
QList<WorkItem> flatten(const QList<Item> &spine, Findings &findings);

// ---- segment assembly ----
SegmentModel makeSegment(const std::optional<SegmentCropRect> &zoomRectStart, const std::optional<SegmentCropRect> &zoomRectEnd,
                         std::optional<ZoomVelocity> velocity, const ClipProperties &clip, double targetStart, double duration,
                         double sourceStart, double speed);
BuiltSegment makeBuiltSegment(SegmentModel segment, const TrackPlan &plan, const WorkItem &workItem);
BuiltSegment retimeSpanSegment(const RetimeSpan &span, const ClipProperties &clip, const TrackPlan &plan, const WorkItem &workItem);
BuiltSegment keyframeSpanSegment(const FCPXMLKeyframeRecovery::Span &span, double sourceStart, double speed,
                                 const ClipProperties &clip, const TrackPlan &plan, const WorkItem &workItem);
QList<BuiltSegment> missingCaptionTrackFinding(Findings &findings);

// ---- assets and clips ----
AssetMap resolveAssets(const FCPXMLImportModel &model, Findings &findings);
QString assetKey(const QUrl &fileURL, QSet<QString> &givenOut);
std::optional<AssetModelType> clipMediaType(const Item &item, const FCPXMLImportModel &model);
// The audio role a clip's sound plays under, as Final Cut writes it: a built-in main role in lower
// case, dialogue (Final Cut's default) where the clip names none.
QString audioRoleOf(const Item &item);
QString planKey(AssetModelType type, qint64 lane);
// How much of its sound a clip's audio configuration switched off: all of it where every
// component it lists is off and, where its media say how many channels they hold, those
// components hold them all; otherwise a part, which a project (one level a clip) cannot hold.
enum class SwitchedOffSound { none, whole, part };
SwitchedOffSound switchedOffSound(const Item &item, std::optional<qint64> mediaChannels);
// What the import says of a clip whose audio configuration switched a part of its sound off.
QString partlySwitchedOff();
std::optional<QList<RetimeSpan>> retimeSpans(const Item &item, Findings &findings);
// `animationCarried`: the transform is animated and its animation is the zoom spans' (or nothing).
VisualProperties visualProperties(const Item &item, AssetModelType type, qint64 canvasWidth, qint64 canvasHeight,
                                  bool animationCarried, Findings &findings);
FadeValues fadeValues(const FCPXMLBoxedOptional<FCPXMLImportModel::FadeEnvelope> &envelope);
// The item's opacity fades: those written as fades, or the fades an opacity animation makes that
// rises from black at the clip's start and falls to black at its end; one the project cannot
// hold is reported, approximated or dropped.
OpacityProperties opacityProperties(const Item &item, Findings &findings);
QList<VideoFilterModel> convertFilters(const Item &item, const FCPXMLImportModel &model, const FCPXMLNativeMappings &mappings,
                                       Findings &findings);
QList<BuiltSegment> convertClip(const WorkItem &workItem, const FCPXMLImportModel &model, const AssetMap &assets,
                                const PlanLookup &plans, qint64 canvasWidth, qint64 canvasHeight,
                                const FCPXMLNativeMappings &mappings, Findings &findings);

// ---- tracks, titles, captions, transitions, overlaps ----
// Audio lanes whose clips share a Final Cut role are named after it; a lane of mixed roles, or of
// a role of the library's own, is said.
PlanLookup planTracks(const QList<WorkItem> &workItems, const FCPXMLImportModel &model, Findings &findings);
struct Color {
    QString hex;
    double alpha = 1;
};
std::optional<Color> parseColor(const std::optional<QString> &text);
// Where a title placed at (x, y) of a 1080-unit frame sits, in half canvas sizes from the centre.
std::pair<double, double> titleTransformPosition(const SegmentModel &segment, qint64 canvasWidth, qint64 canvasHeight, double x,
                                                 double y);
QList<BuiltSegment> convertTitle(const WorkItem &workItem, const FCPXMLImportModel &model, const PlanLookup &plans,
                                 qint64 canvasWidth, qint64 canvasHeight, Findings &findings);
QList<BuiltSegment> convertCaptions(const QList<WorkItem> &workItems, const PlanLookup &plans, Findings &findings);
void attachTransitions(const QList<WorkItem> &workItems, const FCPXMLImportModel &model, BuiltSegments &segments,
                       const FCPXMLNativeMappings &mappings, Findings &findings);
// Throws FCPXMLImportError::tooManyOverlaps past overlappingTrackLimit.
std::pair<BuiltSegments, QList<TrackPlan>> resolveOverlaps(BuiltSegments segments, Findings &findings);

// ---- values a project can export ----
// A document frame rate whose rounding lands in the export's range (1 to 2^31 - 1 fps).
bool exportableFrameRate(double exactFPS);
// Segments with negative, non-finite or overlarge times leave, each with a finding.
void dropUnexportableSegments(BuiltSegments &segments, qint64 fps, Findings &findings);
// The sequence's own duration when a project can export it; else none, with a finding.
std::optional<double> exportableSequenceDuration(const std::optional<double> &seconds, qint64 fps, Findings &findings);

// ---- what our own export wrote ----
// Segment ids, track names, z-indexes and captions drawn as titles back from the clips'
// "com.quorvel." metadata, where it fits the clip as drawn (the segment's type; one name and
// z-index for all clips of a track; no two tracks of a kind sharing a name; titles showing the
// caption's words at their times, within a frame); where it does not, the clip as drawn wins,
// with a finding.
void restoreIdentity(BuiltSegments &segments, QList<TrackPlan> &plans, const QList<WorkItem> &workItems, qint64 fps,
                     Findings &findings);

} // namespace FCPXMLToQrvymlMapper

} // namespace quorvel

// A work item is a reference and values that move as their bytes: lists of them grow by moving
// memory, as the reference forbids assigning one to another.
Q_DECLARE_TYPEINFO(quorvel::FCPXMLToQrvymlMapper::WorkItem, Q_RELOCATABLE_TYPE);
