/*
 * Turns the flattened story items into planned tracks, title and caption segments and transitions,
 * then spreads overlapping segments over extra tracks. planTracks comes first: it gives lanes a
 * name and z-index under a planKey, and the converters look their track up by that same key,
 * returning nothing for a title whose lane has no plan. attachTransitions works on segments
 * already built, as it writes each transition into the clip that ends nearest the cut.
 * resolveOverlaps takes the built segments over, sorts them by start and settles their final track
 * names. What cannot be carried over exactly goes into the findings list that the functions share;
 * only too deep an overlap throws.
 */
#include "Quorvel/editor/services/fcpxml-import/FCPXMLToQrvymlMapper.h"

#include "Quorvel/editor/services/fcpxml-export/FCPXMLClipMetadata.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSegmentPlacement.h"
#include "platform/foundation/TextUtilities.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace quorvel::FCPXMLToQrvymlMapper {

using Kind = Item::Kind;
using Severity = FCPXMLConversionFinding::Severity;

namespace {

// Title sizes and positions in FCPXML are written for a frame this many units high.
constexpr double titleReferenceHeight = 1080;
// Segments that overlap by no more than this share a track.
constexpr double overlapTolerance = 1.0 / 60.0;

FCPXMLConversionFinding trackItemFinding(Severity severity, const Item &item, const QString &construct, const QString &disposition)
{
    return {severity, item.fcpxmlPath, item.absoluteStart, item.duration, construct, disposition};
}

// Numbers tracks by their place among the lanes, not by the lane itself, so gaps between lanes
// close up: lanes 0 and 5 with a zBase of 2 get z-indexes 2 and 3. The lane survives only in the
// key.
void addPlans(PlanLookup &lookup, AssetModelType type, const std::vector<qint64> &lanes, double zBase,
              const std::function<QString(qsizetype)> &nameOf)
{
    for (std::size_t k = 0; k < lanes.size(); ++k)
        lookup.insert(planKey(type, lanes[k]), {type, nameOf(qsizetype(k)), zBase + double(k)});
}

// The type is part of the key because tracks of different kinds may bear the same name without
// being the same track.
QString trackKey(AssetModelType type, const QString &name) { return toRaw(type) + QStringLiteral("::") + name; }

// The name of the n-th synthesized track of a planned track: "_b" ... "_h", then "_9", "_10", ...,
// passing over every number whose track is taken already (a planned "overlay_9" of its own lane,
// or a track synthesized before), so that no two tracks ever share a name.
QString synthesizedName(const TrackPlan &plan, qsizetype n, const QSet<QString> &takenKeys)
{
    // n is the number of tracks the planned one already spreads over, so it is at least 1 here: 1
    // gives "_b" and 7 gives "_h".
    if (n <= 7)
        return plan.name + u'_' + QChar(u'a' + char16_t(n));
    // Starts at n + 1 so that the numbers go on from the letters: n = 8 tries "_9". If "overlay_9"
    // is a planned track the result is "overlay_10", and the next call, with n = 9, finds that one
    // taken in turn and gives "overlay_11".
    for (qint64 number = n + 1;; ++number) {
        const QString name = plan.name + u'_' + QString::number(number);
        if (!takenKeys.contains(trackKey(plan.type, name)))
            return name;
    }
}

// The ends of each storyline's video segments, sorted, so that the segment ending nearest a cut
// is found by a search rather than by a walk over every segment for every transition.
class SpineVideoEnds {
public:
    // Stores positions in the list, so an instance is valid only as long as no segment is added,
    // removed or moved. Changing other fields of a segment than its start, duration or storyline
    // does no harm.
    explicit SpineVideoEnds(const BuiltSegments &segments)
    {
        for (qsizetype index = 0; index < std::ssize(segments); ++index) {
            const BuiltSegment &built = segments.at(index);
            const double end = built.segment.targetStart + built.segment.duration;
            // Ends that are NaN or infinite stay out: NaN has no place in an order, and both the
            // sort below and the search in nearest rely on one.
            if (built.isSpineVideo && std::isfinite(end))
                m_ends[built.storyline].push_back({end, index});
        }
        for (auto &[storyline, ends] : m_ends)
            std::sort(ends.begin(), ends.end());
    }

    // The segment of the storyline (its index in the list) whose end is nearest the cut, and
    // that distance; on equal distances the one earliest in the list.
    std::optional<std::pair<qsizetype, double>> nearest(qint64 storyline, double cut) const
    {
        const auto found = m_ends.find(storyline);
        if (found == m_ends.end() || found->second.empty() || !std::isfinite(cut))
            return std::nullopt;
        const auto &ends = found->second;
        // The index -1 sorts before every real index, so the search stops at the first segment
        // ending at or after the cut, including those that end exactly on it.
        const auto above = std::lower_bound(ends.cbegin(), ends.cend(), std::pair{cut, qsizetype(-1)});
        double best = std::numeric_limits<double>::infinity();
        // As the ends are sorted, only the neighbours on either side of the cut can be nearest.
        // One side may be missing, but not both, since the list is not empty.
        if (above != ends.cend())
            best = distance(*above, cut);
        if (above != ends.cbegin())
            best = std::min(best, distance(*std::prev(above), cut));
        // Every end at that distance, on both sides (rounding can make neighbours tie).
        qsizetype chosen = std::numeric_limits<qsizetype>::max();
        // Ends of 4 and 6 around a cut at 5 both lie at distance 1; the lower list index wins,
        // whichever side it is on. Both walks stop at the first end farther away, so they touch
        // only the ties.
        for (auto it = above; it != ends.cend() && distance(*it, cut) == best; ++it)
            chosen = std::min(chosen, it->second);
        for (auto it = above; it != ends.cbegin() && distance(*std::prev(it), cut) == best; --it)
            chosen = std::min(chosen, std::prev(it)->second);
        return std::pair{chosen, best};
    }

private:
    static double distance(const std::pair<double, qsizetype> &end, double cut) { return std::fabs(end.first - cut); }

    std::map<qint64, std::vector<std::pair<double, qsizetype>>> m_ends;
};

// The audio roles of one lane's clips, in the order first met.
struct LaneRoles {
    QStringList roles;
    // Points into the import model, which must outlive this object. The findings about the lane
    // take their path and time from this clip.
    const Item *first = nullptr;

    void add(const Item &item)
    {
        if (!first)
            first = &item;
        const QString role = audioRoleOf(item);
        if (!roles.contains(role))
            roles.append(role);
    }
};

// The names of the audio tracks, one for each lane from the highest down: a lane whose clips
// all play under one role other than plain dialogue takes the role's name, so that its clips keep
// the role through the project and its FCPXML export (a second lane of the role takes a subrole
// of it); any other lane is named by its place (audio_main, audio_2, ...), which exports as a
// subrole of dialogue.
QStringList audioTrackNames(const std::vector<qint64> &lanes, const std::map<qint64, LaneRoles> &roles, Findings &findings)
{
    QStringList names;
    // Lanes arrive from the highest down, so the highest is "audio_main", the next "audio_2", and
    // so on. These are provisional: the loop below replaces some of them by role names.
    for (std::size_t k = 0; k < lanes.size(); ++k)
        names.append(k == 0 ? QStringLiteral("audio_main") : QStringLiteral("audio_") + QString::number(k + 1));
    // Every place name is reserved beforehand, even one that is replaced later, so a role that
    // happens to be called "audio_2" cannot collide with the track of another lane.
    QSet<QString> taken(names.cbegin(), names.cend());
    for (std::size_t k = 0; k < lanes.size(); ++k) {
        const auto found = roles.find(lanes[k]);
        if (found == roles.end() || !found->second.first)
            continue;
        const LaneRoles &lane = found->second;
        const Item &first = *lane.first;
        // Several roles cannot be kept by one track name, so the lane keeps its place name.
        if (lane.roles.size() > 1) {
            findings.append(trackItemFinding(Severity::approximated, first, QStringLiteral("audio roles ") + lane.roles.join(QStringLiteral(", ")),
                                             QStringLiteral("Clips of several audio roles share lane ") + QString::number(lanes[k])
                                                 + QStringLiteral("; their track is named ") + names.at(qsizetype(k))
                                                 + QStringLiteral(", which an FCPXML export files under dialogue.")));
            continue;
        }
        const QString role = lane.roles.first();
        if (role == u"dialogue")
            continue;
        // The first lane of a role gets the bare role. For a second lane, "music" becomes
        // "music.music-2", while a role that already has a subrole, such as "dialogue.D-1",
        // becomes "dialogue.D-1-2". The number rises until the name is free, so no two lanes end
        // up with one name.
        QString name = role;
        for (qint64 n = 2; taken.contains(name); ++n)
            name = (role.contains(u'.') ? role : role + u'.' + role) + u'-' + QString::number(n);
        taken.insert(name);
        names[qsizetype(k)] = name;
        // Asks about the finished name, suffix included, since that is what the track will be
        // called.
        if (!FCPXMLSemanticPlanning::finalCutAudioRole(name))
            findings.append(trackItemFinding(Severity::approximated, first, QStringLiteral("audio role '") + role + u'\'',
                                             QStringLiteral("A role of the library's own; it names the clips' track, which an FCPXML "
                                                            "export files under dialogue as dialogue.")
                                                 + FCPXMLSemanticPlanning::roleSafeName(name) + u'.'));
    }
    return names;
}

// Whether a segment overlaps one of the bucket's intervals by more than the tolerance: some
// interval that starts before the segment's end (a head of the list, as both come in start
// order) ends after the segment's start.
bool overlapsBucket(const TrackBucket &bucket, double start, double end)
{
    // An empty bucket has a latest end of minus infinity, so nothing overlaps it and its first
    // segment is accepted here.
    if (!(start < bucket.latestEnd - overlapTolerance))
        return false;
    // The binary search needs the intervals in ascending start order, which resolveOverlaps
    // provides by appending in sorted order. With intervals 0 to 5 and 5 to 8, a segment from 7 to
    // 9 has both in its head; their latest end is 8, and 7 lies before 8 - 1/60, so it overlaps.
    // One starting at 7.99 is within the tolerance and does not.
    const auto head = std::partition_point(bucket.intervals.cbegin(), bucket.intervals.cend(),
                                           [end](const auto &interval) { return interval.first + overlapTolerance < end; });
    const qsizetype count = head - bucket.intervals.cbegin();
    return count > 0 && start < bucket.latestEnds.at(count - 1) - overlapTolerance;
}

} // namespace

// Lowers only the part before the first dot, and only if it is a built-in role: "Dialogue.D-1"
// becomes "dialogue.D-1". Other roles keep their spelling, so two that differ in case count as two
// roles when a lane's roles are gathered.
QString audioRoleOf(const Item &item)
{
    QString role = item.audioRole.value_or(QStringLiteral("dialogue"));
    const qsizetype dot = role.indexOf(u'.');
    const QString main = (dot < 0 ? role : role.left(dot)).toLower();
    if (FCPXMLSemanticPlanning::finalCutAudioRole(main))
        role.replace(0, dot < 0 ? role.size() : dot, main);
    return role;
}

// Stacks the tracks by kind: audio below zero, then video from 0, images, titles and captions on
// top. With two video lanes, one image lane, one title lane and captions, the z-indexes are 0 and
// 1, then 2, 3 and 4. The sets keep each lane once and in ascending order, which the numbering
// depends on.
PlanLookup planTracks(const QList<WorkItem> &workItems, const FCPXMLImportModel &model, Findings &findings)
{
    std::set<qint64> video, audio, image, title;
    std::map<qint64, LaneRoles> audioRoles;
    bool captionsWanted = false;
    for (const WorkItem &workItem : workItems) {
        const Item &item = workItem.item;
        if (item.kind == Kind::assetClip || item.kind == Kind::video || item.kind == Kind::audio) {
            const auto type = clipMediaType(item, model);
            // A clip whose media type cannot be told plans no track.
            if (!type)
                continue;
            (*type == AssetModelType::image ? image : *type == AssetModelType::audio ? audio : video).insert(workItem.effectiveLane);
            if (*type == AssetModelType::audio)
                audioRoles[workItem.effectiveLane].add(item);
        } else if (item.kind == Kind::title) {
            title.insert(workItem.effectiveLane);
        }
        captionsWanted = captionsWanted || !item.captionBlocks.isEmpty();
    }

    PlanLookup lookup;
    const std::vector<qint64> videoLanes(video.begin(), video.end());
    const bool laneZeroIsVideo = video.contains(0);
    addPlans(lookup, AssetModelType::video, videoLanes, 0, [&](qsizetype k) {
        if (k == 0 || (k == 1 && !laneZeroIsVideo))
            return QStringLiteral("main");
        return k == 1 ? QStringLiteral("overlay") : QStringLiteral("overlay_") + QString::number(k);
    });
    // Read backwards, so that the highest audio lane comes first and gets the main name.
    const std::vector<qint64> audioLanes(audio.rbegin(), audio.rend());
    const QStringList audioNames = audioTrackNames(audioLanes, audioRoles, findings);
    // Audio counts down from -1: lanes 0, -1 and -2 get -1, -2 and -3. Index k must mean the same
    // lane in audioLanes and audioNames, so both keep one order.
    for (std::size_t k = 0; k < audioLanes.size(); ++k)
        lookup.insert(planKey(AssetModelType::audio, audioLanes[k]), {AssetModelType::audio, audioNames.at(qsizetype(k)), -double(k + 1)});
    // At least 1 even without any video, which keeps z-index 0 for video alone.
    const double z0 = double(std::max<std::size_t>(video.size(), 1));
    addPlans(lookup, AssetModelType::image, {image.begin(), image.end()}, z0, [](qsizetype k) {
        return k == 0 ? QStringLiteral("images") : QStringLiteral("images_") + QString::number(k + 1);
    });
    addPlans(lookup, AssetModelType::text, {title.begin(), title.end()}, z0 + double(image.size()), [](qsizetype k) {
        return k == 0 ? QStringLiteral("titles") : QStringLiteral("titles_") + QString::number(k + 1);
    });
    // Captions share one track whatever lane their clips are on, so its key has the fixed lane 0;
    // convertCaptions looks it up under the same key.
    if (captionsWanted)
        lookup.insert(planKey(AssetModelType::caption, 0),
                      {AssetModelType::caption, QStringLiteral("captions"), z0 + double(image.size()) + double(title.size())});
    return lookup;
}

// Reads red, green, blue and an optional alpha as fractions of 1, parted by spaces: "1 0.5 0 0.8"
// gives #FF8000 with alpha 0.8. A missing alpha means opaque. Fewer than three readable numbers
// give no colour, and callers then leave the segment's colour as it is.
std::optional<Color> parseColor(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QList<double> numbers;
    for (const QString &piece : text->split(u' ', Qt::SkipEmptyParts)) {
        bool ok = false;
        const double number = piece.toDouble(&ok);
        if (ok)
            numbers.append(number);
    }
    if (numbers.size() < 3)
        return std::nullopt;
    int components[3];
    for (int i = 0; i < 3; ++i) {
        const double c = numbers.at(i);
        // Written as a negation so that NaN becomes 0 too. Values above 1 become 255, so the
        // conversion to int only sees numbers that fit.
        components[i] = !(c > 0) ? 0 : c > 1 ? 255 : int(std::round(255 * c));
    }
    const double alpha = numbers.size() > 3 ? std::clamp(numbers.at(3), 0.0, 1.0) : 1.0;
    // The clamp lets NaN through, hence the check here, which makes such an alpha opaque.
    return Color{QString::asprintf("#%02X%02X%02X", components[0], components[1], components[2]), std::isnan(alpha) ? 1.0 : alpha};
}

std::pair<double, double> titleTransformPosition(const SegmentModel &segment, qint64 canvasWidth, qint64 canvasHeight, double x,
                                                 double y)
{
    return FCPXMLSemanticPlanning::titleLayoutMetrics(segment, canvasWidth, canvasHeight, x, y);
}

// Returns one segment, or none when the title has no text or its lane has no plan. The plan must
// come from planTracks run over the same work items, or the lane will not be found.
QList<BuiltSegment> convertTitle(const WorkItem &workItem, const FCPXMLImportModel &model, const PlanLookup &plans,
                                 qint64 canvasWidth, qint64 canvasHeight, Findings &findings)
{
    const Item &item = workItem.item;
    if (!item.textStyle || item.textStyle->text.isEmpty()) {
        findings.append(trackItemFinding(Severity::dropped, item, QStringLiteral("title"), QStringLiteral("Title has no extractable text; dropped.")));
        return {};
    }
    const auto plan = plans.constFind(planKey(AssetModelType::text, workItem.effectiveLane));
    if (plan == plans.cend())
        return {};
    if (item.ref) {
        const auto effect = model.effectsByID.find(*item.ref);
        // Only a known effect with another name is reported. A title without a reference, or whose
        // effect is unlisted or unnamed, is converted without this finding.
        if (effect != model.effectsByID.end() && effect->second.name && *effect->second.name != u"Basic Title")
            findings.append(trackItemFinding(Severity::approximated, item, QStringLiteral("title template '") + *effect->second.name + u'\'',
                                        QStringLiteral("Converted text, timing, and style as a plain text segment; the Motion "
                                                       "template's look is not reproduced.")));
    }
    const auto &style = *item.textStyle;
    SegmentModel segment;
    segment.id = QUuid::createUuid();
    segment.type = AssetModelType::text;
    segment.trackName = plan->name;
    segment.targetStart = item.absoluteStart;
    segment.duration = item.duration;
    segment = SegmentModel::make(std::move(segment));
    segment.text = style.text;
    if (style.fontName)
        segment.fontName = style.fontName;
    // Scales from the 1080-unit frame to the canvas: size 60 becomes 120 on a canvas 2160 high.
    // Without a usable canvas height the size stays as written rather than shrinking to zero or
    // turning negative.
    if (style.fontSize)
        segment.fontSize = canvasHeight < 1 ? *style.fontSize : *style.fontSize * double(canvasHeight) / titleReferenceHeight;
    if (const auto color = parseColor(style.fontColor)) {
        segment.fontColorHex = color->hex;
        segment.fontAlpha = color->alpha;
    }
    // A missing alignment, or any other than left and right, is centred.
    const QString alignment = style.alignment.value_or(QString()).toLower();
    if (alignment == u"left")
        segment.textAlignment = SegmentTextAlignment::left;
    else if (alignment == u"right")
        segment.textAlignment = SegmentTextAlignment::right;
    else
        segment.textAlignment = SegmentTextAlignment::center;
    // The stroke's width counts only along with a readable colour, and only its magnitude is kept:
    // -3 gives a border of 3.
    if (const auto stroke = parseColor(style.strokeColor)) {
        segment.borderColorHex = stroke->hex;
        segment.borderAlpha = stroke->alpha;
        if (style.strokeWidth)
            segment.borderWidth = std::fabs(*style.strokeWidth);
    }
    // Comes after the text, font and border are set, because the segment is handed over as filled
    // so far; anything assigned further down would not be seen by the layout.
    if (style.positionParam)
        std::tie(segment.transform.transformX, segment.transform.transformY) =
            titleTransformPosition(segment, canvasWidth, canvasHeight, style.positionParam->first, style.positionParam->second);
    const OpacityProperties opacity = opacityProperties(item, findings);
    segment.opacityFadeIn = opacity.opacityFadeIn;
    segment.opacityFadeOut = opacity.opacityFadeOut;
    segment.opacityFadeCurve = opacity.opacityFadeCurve;
    // The storyline stays at its default of 0, the primary one. That has no effect on transitions,
    // as SpineVideoEnds skips segments not marked as spine video.
    return {BuiltSegment{std::move(segment), *plan, false, item.fcpxmlPath}};
}

// Builds one caption segment for each role, with the role's blocks as render groups inside it. All
// roles are given the same track name, so roles that run at the same time overlap here;
// resolveOverlaps is what parts such segments.
QList<BuiltSegment> convertCaptions(const QList<WorkItem> &workItems, const PlanLookup &plans, Findings &findings)
{
    std::map<QString, QList<FCPXMLImportModel::CaptionBlock>> groups;
    for (const WorkItem &workItem : workItems) {
        for (const auto &block : workItem.item.captionBlocks)
            groups[block.role.value_or(QStringLiteral("captions"))].append(block);
    }
    if (groups.empty())
        return {};
    const auto plan = plans.constFind(planKey(AssetModelType::caption, 0));
    if (plan == plans.cend())
        return missingCaptionTrackFinding(findings);

    QList<BuiltSegment> built;
    for (auto &[role, blocks] : groups) {
        // Stable, so blocks that start together keep their story order, which fixes the order of
        // the words as well.
        std::stable_sort(blocks.begin(), blocks.end(), [](const auto &a, const auto &b) { return a.absoluteStart < b.absoluteStart; });
        const double groupStart = blocks.first().absoluteStart;
        const double groupEnd = blocks.last().absoluteStart + blocks.last().duration;
        // As a negation this also catches NaN times, besides groups that last no time.
        if (!(groupStart < groupEnd))
            continue;
        QList<CaptionWordModel> words;
        QList<CaptionRenderGroupModel> renderGroups;
        for (const auto &block : blocks) {
            const QStringList pieces = block.text.split(u' ', Qt::SkipEmptyParts);
            if (pieces.isEmpty())
                continue;
            // A word weighs its characters as people count them (an emoji or an accented letter
            // written with a combining mark is one).
            const auto weight = [](const QString &word) { return double(std::max<qsizetype>(Text::graphemeCount(word), 1)); };
            double total = 0;
            for (const QString &piece : pieces)
                total += weight(piece);
            total = std::max(total, 1.0);
            // Word times count from the start of the segment, not of the timeline: a block at 12
            // in a group starting at 10 begins at 2.
            double cursor = block.absoluteStart - groupStart;
            // Render groups refer to words by index in the list shared by all blocks, first and
            // last included. A block of three words after four earlier ones covers 4 to 6.
            const qint64 first = words.size();
            for (const QString &piece : pieces) {
                const double end = cursor + block.duration * weight(piece) / total;
                words.append({piece, cursor, end, std::nullopt, std::nullopt});
                cursor = end;
            }
            renderGroups.append({QUuid::createUuid(), first, qint64(words.size()) - 1, CaptionRenderGroupAlignment::center});
        }
        // Reached when every block of the role was empty or held only spaces.
        if (words.isEmpty())
            continue;
        findings.append({Severity::info, blocks.first().fcpxmlPath, groupStart, groupEnd - groupStart,
                         QStringLiteral("caption role '") + role + QStringLiteral("' (") + QString::number(blocks.size())
                             + QStringLiteral(" blocks)"),
                         QStringLiteral("Block timing is exact; per-word timings inside each block are synthesized by character "
                                        "weight. One render group per block preserves the display grouping.")});
        SegmentModel segment;
        segment.id = QUuid::createUuid();
        segment.type = AssetModelType::caption;
        segment.trackName = plan->name;
        segment.targetStart = groupStart;
        segment.duration = groupEnd - groupStart;
        CaptionTranscriptModel caption;
        // Must stay ahead of the next line: once the words are moved away, their count can no
        // longer be read from the list.
        caption.renderGroups = sanitizeCaptionRenderGroups(renderGroups, words.size());
        caption.words = std::move(words);
        segment.caption = std::move(caption);
        built.append({SegmentModel::make(std::move(segment)), *plan, false, blocks.first().fcpxmlPath});
    }
    return built;
}

// A transition is stored on the outgoing clip, the one that ends at the cut, with the mapped name
// and the item's duration.
void attachTransitions(const QList<WorkItem> &workItems, const FCPXMLImportModel &model, BuiltSegments &segments,
                       const FCPXMLNativeMappings &mappings, Findings &findings)
{
    // Built once for all transitions. The loop only sets the transition field of segments, so the
    // ends and indexes held here stay right throughout.
    const SpineVideoEnds ends(segments);
    for (const WorkItem &workItem : workItems) {
        const Item &item = workItem.item;
        if (item.kind != Kind::transition)
            continue;
        const auto *filter = item.videoFilters.isEmpty() ? nullptr : &item.videoFilters.first();
        // The effect named by the first video filter goes before the item's own reference. If
        // neither leads to a listed effect, the uid stays empty and the lookup has the name and
        // parameters to go by.
        const auto effectID = filter && filter->effectID ? filter->effectID : item.ref;
        std::optional<QString> uid;
        if (effectID) {
            const auto effect = model.effectsByID.find(*effectID);
            if (effect != model.effectsByID.end())
                uid = effect->second.uid;
        }
        const QMap<QString, QString> parameters = filter ? filter->params : QMap<QString, QString>{};
        const QString construct = QStringLiteral("transition '") + item.name.value_or(QStringLiteral("?")) + u'\'';
        const auto mapped = mappings.transitionMapping ? mappings.transitionMapping(uid, item.name, parameters) : std::nullopt;
        if (!mapped) {
            findings.append(trackItemFinding(Severity::dropped, item, construct,
                                        QStringLiteral("No Quorvel transition maps to this effect; the cut plays without a transition.")));
            continue;
        }
        // The transition is taken as centred on the cut: one starting at 9.5 and lasting 1 second
        // has its cut at 10.
        const double cut = item.absoluteStart + item.duration * 0.5;
        // A transition on a connected clip has no storyline and so no neighbour to search for; it
        // ends in the dropped finding below.
        const auto nearest = workItem.storyline ? ends.nearest(*workItem.storyline, cut) : std::nullopt;
        // The clip's end may miss the cut by the transition's duration, but by no less than half a
        // second: 0.2 seconds allows 0.5, and 2 seconds allow 2.
        const double tolerance = item.duration <= 0.5 ? 0.5 : item.duration;
        if (nearest && nearest->second <= tolerance) {
            segments[nearest->first].segment.transition = SegmentTransitionModel{*mapped, item.duration};
            continue;
        }
        findings.append(trackItemFinding(Severity::dropped, item, construct,
                                    QStringLiteral("No outgoing clip ends at this transition's cut point; the transition was dropped.")));
    }
}

// Places each segment, in start order, on the first track of its planned group where it fits, and
// opens a new track only if none does. The returned segments are sorted by start, and the plans
// list only tracks that received a segment.
std::pair<BuiltSegments, QList<TrackPlan>> resolveOverlaps(BuiltSegments segments, Findings &findings)
{
    const auto earlier = [](const BuiltSegment &a, const BuiltSegment &b) { return a.segment.targetStart < b.segment.targetStart; };
    // Sorting needs a buffer of half the list; a spine read in order needs none.
    if (!std::is_sorted(segments.cbegin(), segments.cend(), earlier))
        std::stable_sort(segments.begin(), segments.end(), earlier);
    QHash<QString, QList<TrackBucket>> bucketsByKey;
    std::map<QString, TrackPlan> finalPlans;
    QSet<QString> takenKeys;
    // All planned names are gathered before any segment is placed, so a synthesized name also
    // avoids tracks whose first segment comes later in time.
    for (const BuiltSegment &built : std::as_const(segments))
        takenKeys.insert(trackKey(built.trackPlan.type, built.trackPlan.name));
    // Segments keep their sorted order and are placed where they are: a large document holds
    // too many to copy into a second list.
    for (BuiltSegment &built : segments) {
        const double start = built.segment.targetStart;
        const double end = start + built.segment.duration;
        QList<TrackBucket> &buckets = bucketsByKey[trackKey(built.trackPlan.type, built.trackPlan.name)];
        // The first bucket is the planned track itself. Being empty it accepts the segment, so a
        // synthesized track appears only from the second bucket on.
        if (buckets.isEmpty())
            buckets.append(TrackBucket{built.trackPlan, {}});
        TrackBucket *taken = nullptr;
        for (TrackBucket &bucket : buckets) {
            if (!overlapsBucket(bucket, start, end)) {
                taken = &bucket;
                break;
            }
        }
        if (!taken) {
            const qsizetype n = buckets.size();
            // Checked before the new track is made, so n is at most 99 below.
            if (n >= overlappingTrackLimit)
                throw FCPXMLImportError::tooManyOverlaps(built.fcpxmlPath, overlappingTrackLimit);
            const QString name = synthesizedName(built.trackPlan, n, takenKeys);
            takenKeys.insert(trackKey(built.trackPlan.type, name));
            // Each extra track lies 0.01 above the last: a track at 1 spreads to 1.01, 1.02 and so
            // on. With n at most 99 the highest is 1.99, still under the next planned track at 2.
            buckets.append(TrackBucket{{built.trackPlan.type, name, built.trackPlan.zIndex + double(n) * 0.01}, {}});
            // The pointer is taken after the append, which may move the buckets in memory; one
            // taken before it could dangle.
            taken = &buckets.last();
            findings.append({Severity::approximated, built.fcpxmlPath, start, built.segment.duration,
                             QStringLiteral("overlapping segments on one lane"),
                             QStringLiteral("qrvyml forbids temporal overlap within one track; the segment moved to synthesized track '")
                                 + name + QStringLiteral("'.")});
        }
        // The interval and its running latest end are added together, because overlapsBucket uses
        // a position in one list to read the other.
        taken->intervals.append({start, end});
        taken->latestEnd = std::max(taken->latestEnd, end);
        taken->latestEnds.append(taken->latestEnd);
        built.segment.trackName = taken->plan.name;
        // Keyed by type and name, so a track is listed once however many segments it holds. The
        // resulting list follows the keys, not the z-indexes.
        finalPlans[trackKey(taken->plan.type, taken->plan.name)] = taken->plan;
    }
    QList<TrackPlan> plans;
    for (const auto &[key, plan] : finalPlans)
        plans.append(plan);
    return {std::move(segments), std::move(plans)};
}

} // namespace quorvel::FCPXMLToQrvymlMapper
