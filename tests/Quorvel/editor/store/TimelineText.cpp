/*
 * Turns the compact timeline notation into track models and back, so tests can state and compare
 * whole timelines as strings. Parsing gives each clip a random id and records it in two maps,
 * label to id and id to label; rendering and the label lookups go through those maps. Ids
 * therefore resolve only against the object that parsed the text, and a clip created later by an
 * edit shows as "?".
 */
#include "TimelineText.h"

#include "platform/foundation/StringEnum.h"

#include <QRegularExpression>

using namespace quorvel;

namespace {

// Twelve significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3, so rendered timelines
// can be compared as plain strings.
QString number(double value)
{
    return QString::number(value, 'g', 12);
}

} // namespace

TimelineText TimelineText::parse(const QString &text)
{
    TimelineText timeline;
    for (const QString &trackText : text.split(QLatin1Char('|'))) {
        const qsizetype colon = trackText.indexOf(QLatin1Char(':'));
        const QStringList head = trackText.left(colon).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        std::optional<AssetModelType> type;
        if (head.value(0) != QStringLiteral("-"))
            type = fromRaw<AssetModelType>(head.value(0));
        QString name = head.value(1);
        std::optional<double> zIndex;
        if (const qsizetype at = name.indexOf(QLatin1Char('@')); at >= 0) {
            zIndex = name.mid(at + 1).toDouble();
            name = name.left(at);
        }
        TrackRowModel track = TrackRowModel::make(QUuid::createUuid(), type, name, zIndex);
        const QStringList clips = trackText.mid(colon + 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Clips are read as label and span pairs, so a last label without a span is skipped.
        for (qsizetype i = 0; i + 1 < clips.size(); i += 2) {
            const QString &spanText = clips[i + 1];
            // For "-2-3" the search from index 1 finds the second dash, giving start -2 and end 3.
            const qsizetype dash = spanText.indexOf(QLatin1Char('-'), 1); // a start may be negative
            const QStringList span{spanText.left(dash), spanText.mid(dash + 1)};
            SegmentModel fields;
            fields.id = QUuid::createUuid();
            fields.type = type.value_or(AssetModelType::video);
            fields.trackName = name;
            fields.targetStart = span.value(0).toDouble();
            fields.duration = span.value(1).toDouble() - fields.targetStart;
            // The source end equals the clip's length, not its end on the timeline: 4-8 gets
            // duration 4 and source end 4.
            fields.sourceEnd = fields.duration;
            track.segments.append(SegmentModel::make(fields));
            // If a label is repeated, it resolves to the last clip that used it, while both ids
            // still map back to it.
            timeline.ids.insert(clips[i], fields.id);
            timeline.labels.insert(fields.id, clips[i]);
        }
        timeline.tracks.append(track);
    }
    return timeline;
}

QUuid TimelineText::trackID(const QString &name) const
{
    for (const TrackRowModel &track : tracks)
        if (track.trackName == name)
            return track.id;
    return {};
}

// Looks in the tracks held here, so the clip is returned as parsed, without edits made to a store
// since. An unknown label yields a default segment.
SegmentModel TimelineText::segment(const QString &label) const
{
    for (const TrackRowModel &track : tracks)
        for (const SegmentModel &segment : track.segments)
            if (segment.id == id(label))
                return segment;
    return {};
}

QString TimelineText::render(const QList<TrackRowModel> &rendered) const
{
    QStringList parts;
    for (const TrackRowModel &track : rendered) {
        QList<SegmentModel> ordered = track.segments;
        sortSegmentsForTimeline(ordered);
        QStringList clips;
        for (const SegmentModel &segment : ordered)
            clips.append(labels.value(segment.id, QStringLiteral("?")) + QLatin1Char(' ') + number(segment.targetStart)
                         + QLatin1Char('-') + number(segment.targetEnd()));
        // Trimming drops the space after the colon when a track has no clips, leaving just "B:".
        parts.append((track.trackName + QStringLiteral(": ") + clips.join(QLatin1Char(' '))).trimmed());
    }
    return parts.join(QStringLiteral(" | "));
}

QStringList TimelineText::labelsOf(const QList<QUuid> &list) const
{
    QStringList result;
    for (const QUuid &id : list)
        result.append(labels.value(id, QStringLiteral("?")));
    // Sorting makes the result independent of the order in which a set hands out its ids.
    result.sort();
    return result;
}
