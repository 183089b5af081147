#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"

#include "final-cut-agent/broker/BrokerNameFolding.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/TextUtilities.h"

#include <QStringList>

namespace quorvel {

namespace {

// The token is one line in square brackets with "::" between its fields, so a value may hold
// none of a line break, "]" or "::". "[" cannot end the token early and stays.
QString cleanedMentionValue(const QString &value)
{
    QString cleaned = value;
    cleaned.replace(QLatin1Char('\n'), QLatin1Char(' '));
    cleaned.replace(QLatin1Char('\r'), QLatin1Char(' '));
    cleaned.replace(QLatin1Char(']'), QLatin1Char(')'));
    while (cleaned.contains(QLatin1String("::")))
        cleaned.replace(QLatin1String("::"), QLatin1String(":"));
    return Text::trimmingWhitespaceAndNewlines(cleaned);
}

// The value trimmed, or nothing when it is absent or blank.
std::optional<QString> presentTrimmed(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    QString trimmed = Text::trimmingWhitespaceAndNewlines(*value);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// A resource that is the asset itself under another spelling adds nothing to the token.
bool differsFrom(const QString &trimmedValue, const std::optional<QString> &other)
{
    const QString otherTrimmed = Text::trimmingWhitespaceAndNewlines(other.value_or(QString()));
    return !BrokerNameFolding::equalIgnoringCaseAndDiacritics(trimmedValue, otherTrimmed);
}

QString secondsText(double seconds)
{
    return formatFixed(seconds, 3) + QLatin1Char('s');
}

QString rangeText(double start, double duration)
{
    return secondsText(start) + QLatin1Char('-') + secondsText(start + duration);
}

} // namespace

QString QuorvelFinalCutAgentBrokerService::timelineClipMentionSyntax(const QuorvelFinalCutMatchedTimelineSegment &segment,
                                                                     const QString &projectName)
{
    QStringList fields{
        QStringLiteral("FCP::TimelineClip"),
        QStringLiteral("moniker=") + cleanedMentionValue(segment.moniker),
        QStringLiteral("project=") + cleanedMentionValue(projectName),
        QStringLiteral("element=") + cleanedMentionValue(segment.elementName),
        QStringLiteral("kind=") + cleanedMentionValue(segment.elementKind),
        QStringLiteral("clip=") + cleanedMentionValue(segment.clipName),
    };
    if (const auto asset = presentTrimmed(segment.assetName))
        fields.append(QStringLiteral("asset=") + cleanedMentionValue(*asset));
    if (const auto assetUID = presentTrimmed(segment.assetUID))
        fields.append(QStringLiteral("asset_uid=") + cleanedMentionValue(*assetUID));
    if (const auto resource = presentTrimmed(segment.resourceName); resource && differsFrom(*resource, segment.assetName))
        fields.append(QStringLiteral("resource=") + cleanedMentionValue(*resource));
    if (const auto resourceUID = presentTrimmed(segment.resourceUID);
        resourceUID && differsFrom(*resourceUID, segment.assetUID))
        fields.append(QStringLiteral("resource_uid=") + cleanedMentionValue(*resourceUID));
    fields.append(QStringLiteral("timeline=") + rangeText(segment.timelineStartSeconds, segment.durationSeconds));
    fields.append(QStringLiteral("source=") + rangeText(segment.sourceStartSeconds, segment.durationSeconds));
    return QLatin1Char('[') + fields.join(QLatin1String("::")) + QLatin1Char(']');
}

} // namespace quorvel
