/*
 * Writes a semantic plan into a spine as libxml2 nodes. One picture track supplies the direct
 * children of the spine, and the other tracks hang from those children, either clip by clip or,
 * where a track holds a transition, as one nested spine. The direct children are placed first and
 * recorded with their position and source start; the later passes read these records to choose a
 * parent and to turn timeline frames into that parent's own time. A plan without a frame of
 * duration and with nothing placed hangs its tracks from a single gap instead.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSemanticWriter.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLTimeValues.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLWriterNodes.h"

#include <QHash>

#include <algorithm>
#include <cstring>

namespace quorvel::FCPXMLSemanticWriter {

namespace {

using Track = FCPXMLSemanticPlan::Track;
using TimelineItem = FCPXMLSemanticPlan::TimelineItem;
using StoryElement = FCPXMLSemanticPlan::StoryElement;

// One element placed directly in the primary storyline, kept so later clips can connect to it.
struct PrimaryStorylineElement {
    // Borrowed: the node belongs to the spine's tree, so a record is useful only while that tree
    // lives.
    xmlNodePtr xml = nullptr;
    // Position on the project timeline, in project frames.
    qint64 offsetFrames = 0;
    // Where the element's own time begins, in project frames. Offsets of connected clips count
    // from here, so it is 0 for a gap.
    qint64 sourceStartFrames = 0;
    // The element covers offsetFrames up to, but not including, offsetFrames + durationFrames.
    qint64 durationFrames = 0;
    // The start as written where it lies off the project's frames: clips connected to the
    // element count their offsets from it.
    std::optional<FCPXMLFraction> exactSourceStart;
};

QString frameTime(qint64 frames, const FCPXMLSemanticPlan &plan)
{
    return fcpxmlTimeString(frames, plan.fps);
}

// `frames` after the parent's start, in the parent's source time.
QString connectedOffset(qint64 frames, const PrimaryStorylineElement &parent, const FCPXMLSemanticPlan &plan)
{
    using namespace FCPXMLFractions;
    // With a start of 201/2 frames and 24 frames to add, the sum is 249/2, written at 24 fps as
    // "83/16s". An absent exact start, or a sum that overflows, leaves this empty and the
    // whole-frame value of the next line is used.
    const auto exact = parent.exactSourceStart ? sum(*parent.exactSourceStart, whole(frames)) : std::nullopt;
    return sourceTimeString(exact, frames + parent.sourceStartFrames, plan.fps);
}

QString itemOffset(const TimelineItem &item, const FCPXMLSemanticPlan &plan)
{
    // A time already given as text is written as it stands; the frame count serves only when there
    // is none.
    return item.offsetTime ? *item.offsetTime : frameTime(item.offsetFrames, plan);
}

// The new gap is returned so that callers can hang clips from it. It gets no start attribute,
// which is why records of gaps carry a source start of 0.
xmlNodePtr appendGap(xmlNodePtr parent, const QString &name, const QString &offset, qint64 durationFrames, const FCPXMLSemanticPlan &plan)
{
    xmlNodePtr gap = appendElement(parent, "gap");
    setAttribute(gap, "name", name);
    setAttribute(gap, "offset", offset);
    setAttribute(gap, "duration", frameTime(durationFrames, plan));
    return gap;
}

// Returns nothing, unlike appendGap: a transition gets no record and so never becomes the parent
// of a connected clip.
void appendTransition(const TimelineItem &item, const FCPXMLSemanticPlan &plan, xmlNodePtr parent)
{
    xmlNodePtr transition = appendElement(parent, "transition");
    setAttribute(transition, "name", item.transitionName.value_or(QStringLiteral("Cross Dissolve")));
    setAttribute(transition, "offset", itemOffset(item, plan));
    setAttribute(transition, "duration", frameTime(item.durationFrames, plan));
    if (item.transitionMapping)
        appendTransitionFilters(*item.transitionMapping, transition);
}

// Decides how a connected track is written: a transition needs neighbours in a storyline, so a
// track that has one cannot be split into separate connected clips. An empty track has none.
bool hasTransition(const Track &track)
{
    return std::any_of(track.items.cbegin(), track.items.cend(),
                       [](const TimelineItem &item) { return item.kind == TimelineItem::Kind::transition; });
}

// Anchored items go after the parent's note, time map and adjustments, before its markers,
// filters and metadata, which the format wants last.
void insertAnchored(xmlNodePtr anchored, xmlNodePtr parent)
{
    static const char *const trailing[] = {"marker", "audio-channel-source", "video-filter", "filter-video", "filter-audio", "metadata",
                                           "reserved"};
    // Stopping at the first trailing element keeps successive calls in order: inserting A, then B,
    // into a parent holding a note and a marker gives note, A, B, marker.
    for (xmlNodePtr child = parent->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        for (const char *name : trailing) {
            if (std::strcmp(reinterpret_cast<const char *>(child->name), name) == 0) {
                xmlAddPrevSibling(child, anchored);
                return;
            }
        }
    }
    // Nothing trailing was found, as in a gap that has no children yet, so the end is the right
    // place.
    xmlAddChild(parent, anchored);
}

// The records come back in track order. Transitions, and story items without a story, leave no
// record, so the list can be empty even when the track has items.
QList<PrimaryStorylineElement> appendPrimaryStoryline(const FCPXMLSemanticPlan &plan, const Track &track, xmlNodePtr spine)
{
    QList<PrimaryStorylineElement> entries;
    for (const auto &item : track.items) {
        switch (item.kind) {
        case TimelineItem::Kind::gap:
            entries.append({appendGap(spine, QStringLiteral("Gap"), itemOffset(item, plan), item.durationFrames, plan), item.offsetFrames, 0,
                            item.durationFrames});
            break;
        case TimelineItem::Kind::story:
            if (item.story) {
                // xmlAddChild hands the node to the spine and returns it, so it can still be given
                // its offset and be recorded.
                xmlNodePtr element = xmlAddChild(spine, storyElementNode(*item.story, plan));
                setAttribute(element, "offset", itemOffset(item, plan));
                entries.append({element, item.offsetFrames, clipStartFrames(*item.story, plan), item.durationFrames,
                                exactClipStart(*item.story, plan)});
            }
            break;
        case TimelineItem::Kind::transition:
            appendTransition(item, plan, spine);
            break;
        }
    }
    return entries;
}

// A clip that ends one frame into its successor (a rounding left by a transition) ends at it.
void trimOneFrameOverlaps(QList<PrimaryStorylineElement> &entries, const FCPXMLSemanticPlan &plan)
{
    // A clip at 0 lasting 49 frames before one at 48 overlaps by 1 and is cut to 48. Larger
    // overlaps stay as they are, and a clip of one frame is left alone because the cut would bring
    // it to zero.
    for (qsizetype index = 0; index + 1 < entries.size(); ++index) {
        auto &entry = entries[index];
        const auto &next = entries.at(index + 1);
        if (entry.offsetFrames + entry.durationFrames - next.offsetFrames == 1 && entry.durationFrames > 1) {
            // The record and the written attribute change together, since primaryElement chooses
            // parents by the record: frame 48 now belongs to the second clip.
            entry.durationFrames = next.offsetFrames - entry.offsetFrames;
            setAttribute(entry.xml, "duration", frameTime(entry.durationFrames, plan));
        }
    }
}

// Tracks above the primary are renumbered from 1 without holes: if the primary has lane 1 and the
// others 2 and 4, those become 1 and 2. Negative lanes are kept. The primary and a track on lane 0
// get no entry.
QHash<QUuid, qint64> connectedLanes(const FCPXMLSemanticPlan &plan, const Track &primary)
{
    QList<Track> upper;
    QHash<QUuid, qint64> lanes;
    for (const auto &track : plan.tracks) {
        if (isUpperConnectedTrack(track, primary.id))
            upper.append(track);
        else if (track.lane < 0)
            lanes.insert(track.id, track.lane);
    }
    sortTracksByLane(upper);
    for (qsizetype index = 0; index < upper.size(); ++index)
        lanes.insert(upper.at(index).id, index + 1);
    return lanes;
}

// A track with transitions, as a storyline of its own connected at `offset` of its parent.
xmlNodePtr secondaryStoryline(const Track &track, const FCPXMLSemanticPlan &plan, qint64 lane, const QString &offset)
{
    // The node starts detached, and the caller has to attach it. Item offsets inside are written
    // on the project timeline, unshifted, so `offset` must be where timeline 0 falls in the
    // parent's time.
    xmlNodePtr storyline = newElement("spine");
    setAttribute(storyline, "name", track.name);
    setAttribute(storyline, "lane", QString::number(lane));
    setAttribute(storyline, "offset", offset);
    for (const auto &item : track.items) {
        switch (item.kind) {
        case TimelineItem::Kind::gap:
            appendGap(storyline, QStringLiteral("Gap"), itemOffset(item, plan), item.durationFrames, plan);
            break;
        case TimelineItem::Kind::story:
            if (!item.story)
                break;
            if (item.story->kind == StoryElement::Kind::caption) {
                // A storyline cannot hold a caption itself: it rides on a gap of its length.
                xmlNodePtr holder = appendGap(storyline, QStringLiteral("Caption"), itemOffset(item, plan), item.durationFrames, plan);
                xmlNodePtr caption = xmlAddChild(holder, storyElementNode(*item.story, plan));
                // Lane 1 connects the caption above its gap, and "0s" is the gap's own beginning,
                // since the gap has no start of its own.
                setAttribute(caption, "lane", QStringLiteral("1"));
                setAttribute(caption, "offset", QStringLiteral("0s"));
            } else {
                xmlNodePtr element = xmlAddChild(storyline, storyElementNode(*item.story, plan));
                setAttribute(element, "offset", itemOffset(item, plan));
            }
            break;
        case TimelineItem::Kind::transition:
            appendTransition(item, plan, storyline);
            break;
        }
    }
    return storyline;
}

// The end is exclusive: with elements covering 0 to 48 and 48 to 96, frame 48 finds the second. A
// frame that no element covers gets the last one. `entries` must not be empty, and the reference
// points into it.
const PrimaryStorylineElement &primaryElement(qint64 offsetFrames, const QList<PrimaryStorylineElement> &entries)
{
    for (const auto &entry : entries) {
        if (entry.offsetFrames <= offsetFrames && entry.offsetFrames + entry.durationFrames > offsetFrames)
            return entry;
    }
    return entries.last();
}

void appendConnectedClips(const Track &track, qint64 lane, const FCPXMLSemanticPlan &plan, const QList<PrimaryStorylineElement> &entries)
{
    // Gaps are skipped because each clip carries its own offset and needs no filler before it.
    for (const auto &item : track.items) {
        if (item.kind != TimelineItem::Kind::story || !item.story)
            continue;
        const PrimaryStorylineElement &parent = primaryElement(item.offsetFrames, entries);
        xmlNodePtr element = storyElementNode(*item.story, plan);
        setAttribute(element, "lane", QString::number(lane));
        // A clip at frame 60 under a parent at 48 whose source starts at 100 lies 12 frames in, so
        // it is written as 112 frames of the parent's time.
        setAttribute(element, "offset", connectedOffset(item.offsetFrames - parent.offsetFrames, parent, plan));
        insertAnchored(element, parent.xml);
    }
}

// A story without a layout preset counts as full frame, and so does a track without stories.
bool isFullFrame(const Track &track)
{
    return std::all_of(track.items.cbegin(), track.items.cend(), [](const TimelineItem &item) {
        return item.kind != TimelineItem::Kind::story || !item.story || !item.story->layoutPreset
               || *item.story->layoutPreset == VideoLayoutPreset::full;
    });
}

// Clips may touch or overlap by one frame (a rounding), never more.
bool hasNoOverlap(const Track &track)
{
    QList<TimelineItem> stories;
    for (const auto &item : track.items) {
        if (item.kind == TimelineItem::Kind::story)
            stories.append(item);
    }
    // Works on a sorted copy, because each clip is compared with the end of the one before it.
    // After an end at 48, a start at 47 passes and one at 46 fails.
    sortItemsByOffset(stories);
    qint64 end = 0;
    for (const auto &item : stories) {
        if (item.offsetFrames < end - 1)
            return false;
        end = item.offsetFrames + item.durationFrames;
    }
    return true;
}

bool isPictureTrack(const Track &track)
{
    return track.type && (*track.type == AssetModelType::video || *track.type == AssetModelType::image || *track.type == AssetModelType::sticker);
}

} // namespace

// The lowest lane that qualifies wins; tracks on the same lane keep the plan's order. An empty
// picture track qualifies too, and appendSpineContent then lays a gap in its place.
std::optional<FCPXMLSemanticPlan::Track> primaryTrack(const FCPXMLSemanticPlan &plan)
{
    QList<Track> candidates;
    for (const auto &track : plan.tracks) {
        if (track.lane >= 1 && isFullFrame(track) && isPictureTrack(track))
            candidates.append(track);
    }
    sortTracksByLane(candidates);
    for (const auto &track : candidates) {
        if (hasNoOverlap(track))
            return track;
    }
    return std::nullopt;
}

bool isUpperConnectedTrack(const FCPXMLSemanticPlan::Track &track, const QUuid &primaryID)
{
    return track.id != primaryID && track.lane > 0;
}

void appendSpineContent(const FCPXMLSemanticPlan &plan, const FCPXMLSemanticPlan::Track &primary, xmlNodePtr spine)
{
    QList<PrimaryStorylineElement> entries = appendPrimaryStoryline(plan, primary, spine);
    // Must come before any clip is connected, because the trimmed durations decide which element
    // is the parent.
    trimOneFrameOverlaps(entries, plan);
    if (entries.isEmpty()) {
        if (plan.durationFrames < 1) {
            // This connects the tracks itself, so going on would write them twice.
            appendTimelineGap(plan, spine);
            return;
        }
        // One gap as long as the plan gives the clips below a parent and keeps `entries` filled
        // for first() and last().
        entries.append({appendGap(spine, QStringLiteral("Gap"), QStringLiteral("0s"), plan.durationFrames, plan), 0, 0, plan.durationFrames});
    } else {
        // If the primary ends at 96 in a plan of 120 frames, a gap of 24 is added at 96, so that
        // clips starting after the last element have a parent at their own time.
        const qint64 end = entries.last().offsetFrames + entries.last().durationFrames;
        if (end < plan.durationFrames)
            entries.append({appendGap(spine, QStringLiteral("Gap"), frameTime(end, plan), plan.durationFrames - end, plan), end, 0,
                            plan.durationFrames - end});
    }
    const QHash<QUuid, qint64> lanes = connectedLanes(plan, primary);
    for (const auto &track : plan.tracks) {
        if (track.id == primary.id)
            continue;
        // A track missing from the map keeps the lane it has in the plan.
        const qint64 lane = lanes.value(track.id, track.lane);
        if (hasTransition(track)) {
            // The whole storyline hangs from one element. If that element sits at frame 12 with
            // its source starting at 100, timeline 0 is frame 88 of its time.
            const auto &first = entries.first();
            // The storyline's timeline 0, in the source time of the clip it hangs from.
            insertAnchored(secondaryStoryline(track, plan, lane, connectedOffset(-first.offsetFrames, first, plan)), first.xml);
        } else {
            appendConnectedClips(track, lane, plan, entries);
        }
    }
}

// Lanes are written as the plan has them, with no renumbering, since no track is taken out as
// primary. The gap sits at 0 and its own time begins at 0, so timeline offsets need no conversion.
void appendTimelineGap(const FCPXMLSemanticPlan &plan, xmlNodePtr spine)
{
    xmlNodePtr gap = newElement("gap");
    setAttribute(gap, "name", QStringLiteral("Quorvel Timeline"));
    setAttribute(gap, "offset", QStringLiteral("0s"));
    setAttribute(gap, "duration", frameTime(plan.durationFrames, plan));
    for (const auto &track : plan.tracks) {
        if (hasTransition(track)) {
            xmlAddChild(gap, secondaryStoryline(track, plan, track.lane, QStringLiteral("0s")));
            continue;
        }
        for (const auto &item : track.items) {
            if (item.kind != TimelineItem::Kind::story || !item.story)
                continue;
            xmlNodePtr element = xmlAddChild(gap, storyElementNode(*item.story, plan));
            setAttribute(element, "lane", QString::number(track.lane));
            setAttribute(element, "offset", frameTime(item.offsetFrames, plan));
        }
    }
    // Attaching the finished gap passes it, with the clips hung from it, to the spine's tree.
    xmlAddChild(spine, gap);
}

} // namespace quorvel::FCPXMLSemanticWriter
