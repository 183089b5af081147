/*
 * Gives imported segments and tracks back the identity that Quorvel metadata in the document
 * records: segment ids, whole captions, track names and z-indexes. restoreIdentity drives it all,
 * looking metadata up by each segment's FCPXML path. Captions come first, because rebuilding them
 * removes and appends segments; ids and track labels are then worked out by index on the settled
 * list. Track names are decided beside the plans and written into plans and segments at the very
 * end, since until then the old type and name are the key that joins the two. Metadata that does
 * not fit is reported as a finding and the import's own values stay.
 */
#include "Quorvel/editor/services/fcpxml-import/FCPXMLToQrvymlMapper.h"

#include "Quorvel/editor/services/fcpxml-import/FCPXMLElementReaders.h"

#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

namespace quorvel::FCPXMLToQrvymlMapper {

namespace {

using Severity = FCPXMLConversionFinding::Severity;
using Metadata = QMap<QString, QString>;

// These keys are looked up by their exact text, so changing one leaves the metadata of documents
// already written with it unrecognised.
const QString segmentIDKey = QStringLiteral("com.quorvel.segment-id");
const QString segmentTypeKey = QStringLiteral("com.quorvel.segment-type");
const QString trackNameKey = QStringLiteral("com.quorvel.track-name");
const QString trackZIndexKey = QStringLiteral("com.quorvel.track-z-index");
const QString yamlStepKey = QStringLiteral("com.quorvel.yaml-step");
const QString wordStartKey = QStringLiteral("com.quorvel.caption-word-start-index");
const QString wordEndKey = QStringLiteral("com.quorvel.caption-word-end-index");

FCPXMLConversionFinding identityFinding(const BuiltSegment &built, const QString &construct, const QString &disposition)
{
    return {Severity::approximated, built.fcpxmlPath, built.segment.targetStart, built.segment.duration, construct, disposition};
}

// The type is part of the key, so tracks of different kinds may share a name without being taken
// for one another.
QString trackIdentity(AssetModelType type, const QString &name) { return toRaw(type) + QStringLiteral("::") + name; }

// The metadata list runs parallel to the segments, one entry for each index, null where a segment
// has none.
void restoreSegmentIDs(BuiltSegments &segments, const QList<const Metadata *> &metadata, Findings &findings)
{
    QSet<QUuid> given;
    for (qsizetype index = 0; index < std::ssize(segments); ++index) {
        const Metadata *pairs = metadata.at(index);
        if (!pairs || !pairs->contains(segmentIDKey))
            continue;
        BuiltSegment &built = segments[index];
        const QUuid id(pairs->value(segmentIDKey));
        const QString writtenType = pairs->value(segmentTypeKey);
        // Text that is no UUID parses to the null id, so a malformed id and a type that differs
        // from the built segment's end in the same finding.
        if (id.isNull() || writtenType != toRaw(built.segment.type)) {
            findings.append(identityFinding(built, QStringLiteral("segment id ") + pairs->value(segmentIDKey),
                                            QStringLiteral("The Quorvel metadata names a ") + writtenType
                                                + QStringLiteral(" segment, which this clip is not; it keeps a new id.")));
            continue;
        }
        // A clip cut into several segments (a retime, a zoom) gives its id to the first of them.
        if (given.contains(id))
            continue;
        // Recorded only after the type check, so a clip turned away above does not use up the id
        // for a later one that fits.
        given.insert(id);
        built.segment.id = id;
    }
}

// The caption a written step describes, read as the project format reads it; none when the text
// is no caption step.
std::optional<SegmentModel> captionOfStep(const QString &stepJSON)
{
    try {
        // A JSON object is a YAML flow mapping.
        const DraftDocument document = YAMLImportLogic::decodeDraftDocument(QStringLiteral("steps:\n  - add_caption: ") + stepJSON
                                                                            + u'\n');
        const auto steps = YAMLImportLogic::makeSteps(document, {}, {});
        // Exactly one caption segment with at least one word is accepted, so callers may use the
        // caption and its words without checking again.
        if (steps.segments.size() != 1 || steps.segments.first().type != AssetModelType::caption
            || !steps.segments.first().caption || steps.segments.first().caption->words.isEmpty())
            return std::nullopt;
        return steps.segments.first();
    } catch (const std::exception &) {
        // Text that cannot be decoded is an ordinary outcome: the titles stay titles and the
        // import goes on.
        return std::nullopt;
    }
}

// Whether a title shows the words the caption's metadata says it does, when it says.
bool titleFitsCaption(const BuiltSegment &title, const Metadata &pairs, const SegmentModel &caption, double frame)
{
    const auto first = FCPXMLElementReaders::decimalInteger(pairs.value(wordStartKey));
    const auto last = FCPXMLElementReaders::decimalInteger(pairs.value(wordEndKey));
    const QList<CaptionWordModel> &words = caption.caption->words;
    // The word indexes start at 0 and the last one is included. A missing or unreadable index
    // means no fit, and the range check has to come before the loop below uses them as positions.
    if (!first || !last || *first < 0 || *first > *last || *last >= words.size())
        return false;
    QStringList texts;
    for (qint64 index = *first; index <= *last; ++index)
        texts.append(words.at(index).text);
    // Word times count from the start of the caption, and the title may be off by one frame, with
    // 1e-9 for rounding. At 25 fps a frame is 0.04: for a caption at 10 whose word starts at 1.5,
    // the title is expected at 11.5; 11.54 fits and 11.58 does not.
    return title.segment.text && title.segment.text->trimmed() == texts.join(u' ')
           && std::fabs(title.segment.targetStart - (caption.targetStart + words.at(*first).start)) <= frame + 1e-9;
}

// Captions our export drew as one title per render group come back whole: words with their
// timings, groups, style and the time after the last word, where every title fits.
void restoreCaptions(BuiltSegments &segments, QList<TrackPlan> &plans, const QHash<QString, const Metadata *> &metadataByPath,
                     qint64 fps, Findings &findings)
{
    // An ordered map, so captions are appended and findings reported in the same order on every
    // run.
    std::map<QString, QList<qsizetype>> titlesByID;
    for (qsizetype index = 0; index < std::ssize(segments); ++index) {
        const Metadata *pairs = metadataByPath.value(segments.at(index).fcpxmlPath, nullptr);
        if (pairs && segments.at(index).segment.type == AssetModelType::text && pairs->value(segmentTypeKey) == u"caption"
            && pairs->contains(yamlStepKey))
            titlesByID[pairs->value(segmentIDKey)].append(index);
    }
    QSet<qsizetype> replaced;
    QList<BuiltSegment> captions;
    // A rate of zero or less counts as 1 fps, which avoids a division by zero.
    const double frame = 1.0 / double(std::max<qint64>(fps, 1));
    for (const auto &[id, titles] : titlesByID) {
        const BuiltSegment &firstTitle = segments.at(titles.first());
        const Metadata &firstPairs = *metadataByPath.value(firstTitle.fcpxmlPath);
        auto caption = captionOfStep(firstPairs.value(yamlStepKey));
        // All or nothing: every title with this id must carry the same step text and show its own
        // words at their time. Without a readable caption all_of is not reached, so the lambda may
        // dereference it.
        const bool fits = caption && std::all_of(titles.cbegin(), titles.cend(), [&](qsizetype index) {
            const Metadata &pairs = *metadataByPath.value(segments.at(index).fcpxmlPath);
            return pairs.value(yamlStepKey) == firstPairs.value(yamlStepKey)
                   && titleFitsCaption(segments.at(index), pairs, *caption, frame);
        });
        if (!fits) {
            findings.append(identityFinding(firstTitle, QStringLiteral("caption ") + id,
                                            QStringLiteral("The Quorvel caption metadata does not fit these titles; they stay titles.")));
            continue;
        }
        const QString trackName = firstPairs.value(trackNameKey, caption->trackName);
        caption->trackName = trackName;
        const auto plan = std::find_if(plans.cbegin(), plans.cend(), [&](const TrackPlan &candidate) {
            return candidate.type == AssetModelType::caption && candidate.name == trackName;
        });
        // A new caption track takes the z-index of the first title's track. If a caption track of
        // this name is already planned, that plan is used as it is, so a second caption on the
        // same track joins the first.
        TrackPlan captionPlan{AssetModelType::caption, trackName, firstTitle.trackPlan.zIndex};
        if (plan == plans.cend())
            plans.append(captionPlan);
        else
            captionPlan = *plan;
        // The caption takes the path of its first title, which is how restoreSegmentIDs and the
        // track labels find its metadata afterwards.
        captions.append({SegmentModel::make(std::move(*caption)), captionPlan, false, firstTitle.fcpxmlPath});
        for (const qsizetype index : titles)
            replaced.insert(index);
    }
    if (replaced.isEmpty())
        return;
    // Compacted where they are, in their order, the captions after them.
    qsizetype kept = 0;
    // Kept segments move down over the replaced ones. With five segments and 1 and 2 replaced, 3
    // moves to 1 and 4 to 2, leaving kept at 3. The test for kept != index avoids moving a segment
    // onto itself.
    for (qsizetype index = 0; index < std::ssize(segments); ++index) {
        if (replaced.contains(index))
            continue;
        if (kept != index)
            segments[kept] = std::move(segments[index]);
        ++kept;
    }
    // Cuts off the moved-from tail before the captions are added.
    segments.resize(kept);
    segments.insert(segments.end(), std::make_move_iterator(captions.begin()), std::make_move_iterator(captions.end()));
}

// What the segments of one track say together. Sets are used so that a size of 1 means agreement;
// firstSegment stays -1 until a segment is seen and later gives a finding its place on the
// timeline.
struct TrackLabels {
    QSet<QString> names;
    QSet<double> zIndexes;
    bool allLabelled = true;
    qsizetype firstSegment = -1;
};

} // namespace

void restoreIdentity(BuiltSegments &segments, QList<TrackPlan> &plans, const QList<WorkItem> &workItems, qint64 fps,
                     Findings &findings)
{
    QHash<QString, const Metadata *> metadataByPath;
    // Iterated by reference because the map keeps pointers into the work items, which must stay
    // unchanged until this function returns.
    for (const WorkItem &workItem : workItems) {
        if (!workItem.item.quorvelMetadata.isEmpty())
            metadataByPath.insert(workItem.item.fcpxmlPath, &workItem.item.quorvelMetadata);
    }
    // A document without Quorvel metadata leaves segments and plans as they were, with no
    // findings.
    if (metadataByPath.isEmpty())
        return;
    restoreCaptions(segments, plans, metadataByPath, fps, findings);
    // Built only now, since restoreCaptions shifts the indexes this list relies on.
    QList<const Metadata *> metadata;
    metadata.reserve(std::ssize(segments));
    for (const BuiltSegment &built : segments)
        metadata.append(metadataByPath.value(built.fcpxmlPath, nullptr));
    restoreSegmentIDs(segments, metadata, findings);

    // What the segments of each track say about it; a track takes the name and z-index only
    // when every one of its segments names the same.
    std::map<QString, TrackLabels> labels;
    for (qsizetype index = 0; index < std::ssize(segments); ++index) {
        TrackLabels &track = labels[trackIdentity(segments.at(index).segment.type, segments.at(index).segment.trackName)];
        if (track.firstSegment < 0)
            track.firstSegment = index;
        const Metadata *pairs = metadata.at(index);
        const auto zIndex = pairs ? FCPXMLElementReaders::decimalNumber(pairs->value(trackZIndexKey)) : std::nullopt;
        // A segment lacking either a track name or a finite z-index leaves the whole track
        // unlabelled, so neither value is restored for it.
        if (!pairs || !pairs->contains(trackNameKey) || !zIndex || !std::isfinite(*zIndex)) {
            track.allLabelled = false;
            continue;
        }
        track.names.insert(pairs->value(trackNameKey));
        track.zIndexes.insert(*zIndex);
    }

    // Both lists run parallel to plans. The plans keep their given names meanwhile, because the
    // labels and the segments are still found by them.
    QList<QString> finalNames;
    QList<bool> isUserName; // restored from our own metadata, as the user named the track
    for (const TrackPlan &plan : plans) {
        const auto track = labels.find(trackIdentity(plan.type, plan.name));
        // Differing z-indexes do not stand in the way of the name. A plan with no segments left
        // has no labels and keeps what it has.
        const bool agreed = track != labels.end() && track->second.allLabelled && track->second.names.size() == 1;
        finalNames.append(agreed ? *track->second.names.cbegin() : plan.name);
        isUserName.append(agreed);
        // A track whose segments offer no usable label is passed over quietly; a finding is due
        // only when some of them do but no agreement results.
        if (track != labels.end() && !agreed && !track->second.names.isEmpty())
            findings.append(identityFinding(segments.at(track->second.firstSegment), QStringLiteral("track ") + plan.name,
                                            QStringLiteral("The clips of this track name different Quorvel tracks, or not all of "
                                                           "them name one; the track keeps the name it was given.")));
    }
    // Two tracks of one kind never share a name. A name the user gave is kept: a generated name
    // that meets one moves on to the next free number. Where two restored names clash, the
    // renamed tracks keep the names they were given (those are unique, so this ends).
    const auto freeGeneratedName = [&](qsizetype index) {
        QSet<QString> taken;
        for (qsizetype other = 0; other < plans.size(); ++other)
            taken.insert(trackIdentity(plans.at(other).type, finalNames.at(other)));
        // Counts up from the plan's given name: "A" becomes "A_2", or "A_3" if that is taken by a
        // track of the same type.
        for (qint64 number = 2;; ++number) {
            const QString name = plans.at(index).name + u'_' + QString::number(number);
            if (!taken.contains(trackIdentity(plans.at(index).type, name)))
                return name;
        }
    };
    // Each pass handles one clash and then starts over with fresh owners, because a new name may
    // meet a track that was already checked.
    for (bool clashed = true; clashed;) {
        clashed = false;
        QHash<QString, qsizetype> owners;
        for (qsizetype index = 0; index < plans.size() && !clashed; ++index) {
            const QString identity = trackIdentity(plans.at(index).type, finalNames.at(index));
            const auto owner = owners.constFind(identity);
            if (owner == owners.cend()) {
                owners.insert(identity, index);
                continue;
            }
            clashed = true;
            // One name is restored and the other generated. If a track given "A" meets one
            // restored as "A", the first becomes "A_2", whichever comes first in plans.
            if (isUserName.at(*owner) != isUserName.at(index)) {
                const qsizetype generated = isUserName.at(index) ? *owner : index;
                const QString name = freeGeneratedName(generated);
                findings.append({Severity::approximated, QStringLiteral("tracks"), std::nullopt, std::nullopt,
                                 QStringLiteral("track ") + finalNames.at(generated),
                                 QStringLiteral("Another track already has this name; the track is named ") + name + u'.'});
                finalNames[generated] = name;
                continue;
            }
            // Both names are restored, so each track that was renamed goes back to its given name
            // and counts as generated from then on. With "A" restored as "A" and "B" restored as
            // "A", only the second changes, back to "B".
            for (const qsizetype clash : {*owner, index}) {
                if (finalNames.at(clash) != plans.at(clash).name) {
                    findings.append({Severity::approximated, QStringLiteral("tracks"), std::nullopt, std::nullopt,
                                     QStringLiteral("track ") + finalNames.at(clash),
                                     QStringLiteral("Another track already has this name; the track keeps the name ")
                                         + plans.at(clash).name + u'.'});
                    finalNames[clash] = plans.at(clash).name;
                    isUserName[clash] = false;
                }
            }
        }
    }

    QHash<QString, TrackPlan> restored;
    for (qsizetype index = 0; index < plans.size(); ++index) {
        TrackPlan &plan = plans[index];
        const auto track = labels.find(trackIdentity(plan.type, plan.name));
        // Taken before the plan is renamed below, since the segments still carry the old name and
        // are matched by it.
        const QString oldIdentity = trackIdentity(plan.type, plan.name);
        // Decided apart from the name: a track that kept its given name still takes the z-index if
        // all its segments agree on it.
        if (track != labels.end() && track->second.allLabelled && track->second.zIndexes.size() == 1)
            plan.zIndex = *track->second.zIndexes.cbegin();
        plan.name = finalNames.at(index);
        restored.insert(oldIdentity, plan);
    }
    for (BuiltSegment &built : segments) {
        const auto plan = restored.constFind(trackIdentity(built.segment.type, built.segment.trackName));
        if (plan == restored.cend())
            continue;
        // Name and plan are set together, so that the segment's track name and its copy of the
        // plan stay in step.
        built.segment.trackName = plan->name;
        built.trackPlan = *plan;
    }
}

} // namespace quorvel::FCPXMLToQrvymlMapper
