/*
 * Checks that the children of timeline elements come in the order Final Cut expects, and counts
 * timeline elements. Each checked parent has a rule that maps child names to ranks, built from
 * rows whose position is the rank. elementOrderErrors compares the ranks of successive children
 * and childOrderRank hands out the same ranks, so both follow one table. That table is built on
 * first use and does not change afterwards.
 */
#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include <QHash>

namespace quorvel {

namespace {

using Group = QStringList;

// Names in one Group share a rank, so their order inside the Group is not checked. Several rules
// reuse these groups, and a name added to one reaches each parent whose rule includes it.
const Group timing = {QStringLiteral("conform-rate"), QStringLiteral("timeMap")};
const Group videoAdjustments = {
    QStringLiteral("object-tracker"),      QStringLiteral("adjust-crop"),           QStringLiteral("adjust-corners"),
    QStringLiteral("adjust-conform"),      QStringLiteral("adjust-transform"),      QStringLiteral("adjust-blend"),
    QStringLiteral("adjust-stabilization"), QStringLiteral("adjust-rollingShutter"), QStringLiteral("adjust-360-transform"),
    QStringLiteral("adjust-reorient"),     QStringLiteral("adjust-orientation"),    QStringLiteral("adjust-cinematic"),
    QStringLiteral("adjust-colorConform"), QStringLiteral("adjust-stereo-3D"),
};
const Group childClips = {
    QStringLiteral("audio"),    QStringLiteral("video"),     QStringLiteral("clip"),       QStringLiteral("title"),
    QStringLiteral("caption"),  QStringLiteral("mc-clip"),   QStringLiteral("ref-clip"),   QStringLiteral("sync-clip"),
    QStringLiteral("asset-clip"), QStringLiteral("audition"), QStringLiteral("spine"),     QStringLiteral("live-drawing"),
};
const Group markers = {QStringLiteral("marker"),  QStringLiteral("chapter-marker"),  QStringLiteral("rating"),
                       QStringLiteral("keyword"), QStringLiteral("analysis-marker"), QStringLiteral("hidden-clip-marker")};
const Group videoFilters = {QStringLiteral("filter-video"), QStringLiteral("filter-video-mask")};

Group one(const char *name)
{
    return {QString::fromLatin1(name)};
}

// For each checked parent: child name -> rank, and the order a message asks for.
struct OrderRule {
    // A child name without a rank is not checked. requiredOrder is message text that nothing
    // derives from the ranks, so a change to one calls for a look at the other.
    QHash<QString, int> ranks;
    QString requiredOrder;
};

// The row index becomes the rank. If a name stood in two rows, the later rank would replace the
// earlier, so a name should appear once per rule.
OrderRule makeRule(const std::vector<Group> &rows, const char *requiredOrder)
{
    OrderRule rule;
    for (int rank = 0; rank < int(rows.size()); ++rank) {
        for (const QString &name : rows[size_t(rank)])
            rule.ranks.insert(name, rank);
    }
    rule.requiredOrder = QString::fromLatin1(requiredOrder);
    return rule;
}

// The ranks come out as note 0, timing 1, video adjustments 2, adjust-volume 3, adjust-panner 4,
// child clips 5, markers 6, the source element 7, video filters 8, filter-audio 9 and metadata 10.
// Only the source element's name varies between the clip kinds that use this layout.
std::vector<Group> clipRows(const char *sourceElement)
{
    return {one("note"),  timing,  videoAdjustments, one("adjust-volume"), one("adjust-panner"), childClips,
            markers,      one(sourceElement), videoFilters, one("filter-audio"), one("metadata")};
}

// Returns a reference to one static table. Callers compare constFind from one call with cend from
// another, which is valid only because both calls reach the same container.
const QHash<QString, OrderRule> &orderRules()
{
    static const QHash<QString, OrderRule> rules = [] {
        const char *clipOrder = "<note> before timing, adjustment, child clip, marker, filter, and metadata nodes";
        QHash<QString, OrderRule> table;
        table.insert(QStringLiteral("asset-clip"), makeRule(clipRows("audio-channel-source"), clipOrder));
        table.insert(QStringLiteral("clip"), makeRule(clipRows("audio-channel-source"), clipOrder));
        table.insert(QStringLiteral("ref-clip"),
                     makeRule(clipRows("audio-role-source"),
                              "<note> before timing, adjustment, child clip, marker, audio-role-source, filter, and metadata nodes"));
        table.insert(QStringLiteral("sync-clip"),
                     makeRule(clipRows("sync-source"),
                              "<note> before timing, adjustment, child clip, marker, sync-source, filter, and metadata nodes"));
        // mc-source has rank 4 here and stands before the child clips, unlike the source element
        // in clipRows, which follows the markers.
        table.insert(QStringLiteral("mc-clip"),
                     makeRule({one("note"), timing, one("adjust-volume"), one("adjust-panner"), one("mc-source"),
                               childClips, markers, one("filter-audio"), one("metadata")},
                              "<note> before timing, audio adjustment, mc-source, child clip, marker, filter, and metadata nodes"));
        table.insert(QStringLiteral("audio"),
                     makeRule({one("note"), timing, one("adjust-volume"), childClips, markers, one("filter-audio")},
                              "<note> before timing, volume, child clip, marker, and filter nodes"));
        table.insert(QStringLiteral("video"),
                     makeRule({one("param"), one("note"), timing, videoAdjustments, childClips, markers, videoFilters,
                               one("reserved")},
                              "<param> before <note>, then timing, adjustment, child clip, marker, filter, and reserved nodes"));
        // Three kinds of children precede the note, which has rank 3 here instead of 0 as in the
        // clip layouts.
        table.insert(QStringLiteral("title"),
                     makeRule({one("param"), one("text"), one("text-style-def"), one("note"), videoAdjustments,
                               childClips, markers, videoFilters, one("metadata")},
                              "<param>, <text>, and <text-style-def> before <note>, then adjustment, child clip, marker, filter, and metadata nodes"));
        table.insert(QStringLiteral("caption"),
                     makeRule({one("text"), one("text-style-def"), one("note")}, "<text> before <text-style-def> before <note>"));
        table.insert(QStringLiteral("gap"), makeRule({one("note"), childClips, markers, one("metadata")},
                                                     "<note> before child clip, marker, and metadata nodes"));
        table.insert(QStringLiteral("sequence"), makeRule({one("note"), one("spine"), one("metadata")},
                                                          "<note> before <spine> before <metadata>"));
        return table;
    }();
    return rules;
}

// Not the same set as childClips: gap and transition count as timeline elements here, while spine
// does not.
const QSet<QString> &timelineElementNames()
{
    static const QSet<QString> names = {
        QStringLiteral("asset-clip"), QStringLiteral("video"),         QStringLiteral("audio"),
        QStringLiteral("title"),      QStringLiteral("caption"),       QStringLiteral("gap"),
        QStringLiteral("audition"),   QStringLiteral("compound-clip"), QStringLiteral("mc-clip"),
        QStringLiteral("multicam"),   QStringLiteral("ref-clip"),      QStringLiteral("sync-clip"),
        QStringLiteral("transition"),
    };
    return names;
}

} // namespace

// The result is empty both when the parent has no rule and when the child has no rank in it. Ranks
// compare only within one parent: marker is 6 under asset-clip but 2 under gap.
std::optional<int> FCPXMLProfileService::childOrderRank(const QString &parent, const QString &child)
{
    const auto rule = orderRules().constFind(parent);
    if (rule == orderRules().cend())
        return std::nullopt;
    const auto rank = rule->ranks.constFind(child);
    if (rank == rule->ranks.cend())
        return std::nullopt;
    return *rank;
}

QStringList FCPXMLProfileService::elementOrderErrors(FCPXMLElement root)
{
    QStringList errors;
    for (const FCPXMLElement &element : allElements(root)) {
        const QString parentName = element.name();
        const auto rule = orderRules().constFind(parentName);
        if (rule == orderRules().cend())
            continue;
        // Starts below rank 0, so the first ranked child passes whatever its rank.
        int lastRank = -1;
        QString lastName;
        for (const FCPXMLElement &child : element.childElements()) {
            const QString childName = child.name();
            const auto rank = rule->ranks.constFind(childName);
            // Unranked children are skipped without touching lastRank or lastName, so the message
            // names the last ranked sibling, not necessarily the one directly before.
            if (rank == rule->ranks.cend())
                continue;
            // The strict comparison allows repeats and any order within a Group. In an asset-clip,
            // marker (6) followed by adjust-volume (3) is an error, while marker followed by
            // keyword (both 6) is not.
            if (*rank < lastRank) {
                errors << QLatin1Char('<') + parentName + QLatin1Char('>') + elementAttributeSummary(element)
                              + QStringLiteral(" has child <") + childName + QStringLiteral("> after <") + lastName
                              + QStringLiteral(">. Final Cut requires ") + rule->requiredOrder + QLatin1Char('.');
                break; // one error per element: the first violation
            }
            lastRank = *rank;
            lastName = childName;
        }
    }
    return errors;
}

// Each match counts on its own, containers included: an audition and two asset-clips in the list
// make 3.
qint64 FCPXMLProfileService::timelineElementCount(FCPXMLElement root)
{
    qint64 count = 0;
    for (const FCPXMLElement &element : allElements(root)) {
        if (timelineElementNames().contains(element.name()))
            ++count;
    }
    return count;
}

} // namespace quorvel
