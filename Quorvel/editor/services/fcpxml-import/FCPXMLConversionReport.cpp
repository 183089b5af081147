/*
 * Turns a conversion's findings into JSON, reads them back and renders them as text. Writing and
 * reading share the four severity words: rawValue produces them and severityFromRaw searches
 * through rawValue, so both directions stay in step. The two timeline times may be absent on
 * either side, while the other keys are required. Reading is all or nothing: the first malformed
 * entry throws and no partial report is returned.
 */
#include "Quorvel/editor/services/fcpxml-import/FCPXMLConversionReport.h"

#include "platform/foundation/FoundationJson.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/NumberFormat.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quorvel {

using Severity = FCPXMLConversionFinding::Severity;
using nlohmann::json;

namespace {

// The values severityFromRaw can recognise. A severity named in rawValue's switch but absent here
// would be written by jsonData and then refused by fromJson.
constexpr Severity severityOrder[] = {Severity::info, Severity::approximated, Severity::dropped, Severity::failed};

// Walks the whole list on every call; no count is stored, so findings can change without anything
// else being updated.
qsizetype countOf(const QList<FCPXMLConversionFinding> &findings, Severity severity)
{
    return std::count_if(findings.cbegin(), findings.cend(),
                         [severity](const FCPXMLConversionFinding &finding) { return finding.severity == severity; });
}

// The returned reference points into object, which has to outlive it; fromJson keeps its document
// alive while it walks the list.
const json &member(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        throw FCPXMLReportDecodingError(QStringLiteral("The report has no \"%1\" key.").arg(QLatin1String(key)));
    return *it;
}

QString stringMember(const json &object, const char *key)
{
    const json &value = member(object, key);
    if (!value.is_string())
        throw FCPXMLReportDecodingError(QStringLiteral("The report's \"%1\" is not a string.").arg(QLatin1String(key)));
    return QString::fromStdString(value.get<std::string>());
}

// Only an absent key means "no time". A key holding null is refused like any other non-number,
// while an integer such as 3 is accepted and becomes 3.0.
std::optional<double> timeMember(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (!it->is_number())
        throw FCPXMLReportDecodingError(QStringLiteral("The report's \"%1\" is not a number.").arg(QLatin1String(key)));
    return it->get<double>();
}

} // namespace

QString FCPXMLConversionFinding::rawValue(Severity severity)
{
    switch (severity) {
    case Severity::info: return QStringLiteral("info");
    case Severity::approximated: return QStringLiteral("approximated");
    case Severity::dropped: return QStringLiteral("dropped");
    case Severity::failed: return QStringLiteral("failed");
    }
    // Reached only by a value outside the enumerators, for example one made by a cast.
    return {};
}

std::optional<Severity> FCPXMLConversionFinding::severityFromRaw(const QString &rawValue)
{
    // The match is exact: "dropped" is found, "Dropped" is not.
    for (const Severity candidate : severityOrder) {
        if (FCPXMLConversionFinding::rawValue(candidate) == rawValue)
            return candidate;
    }
    return std::nullopt;
}

FCPXMLReportDecodingError::FCPXMLReportDecodingError(const QString &description)
    : QuorvelError(description.toStdString())
{
}

qsizetype FCPXMLConversionReport::droppedCount() const { return countOf(findings, Severity::dropped); }

qsizetype FCPXMLConversionReport::approximatedCount() const { return countOf(findings, Severity::approximated); }

QByteArray FCPXMLConversionReport::jsonData() const
{
    json list = json::array();
    for (const FCPXMLConversionFinding &finding : findings) {
        json entry{{"severity", FCPXMLConversionFinding::rawValue(finding.severity).toStdString()},
                   {"fcpxmlPath", finding.fcpxmlPath.toStdString()},
                   {"construct", finding.construct.toStdString()},
                   {"disposition", finding.disposition.toStdString()}};
        // An absent time leaves its key out, which timeMember reads back as absent; a null in its
        // place would be refused there.
        for (const auto &[key, value] : {std::pair{"timelineStart", finding.timelineStart},
                                         std::pair{"timelineDuration", finding.timelineDuration}}) {
            if (!value)
                continue;
            if (!std::isfinite(*value))
                throw std::invalid_argument("Unable to encode a non-finite time of a conversion finding as JSON.");
            entry[key] = *value;
        }
        list.push_back(std::move(entry));
    }
    return coding::writeFoundationJson(json{{"findings", std::move(list)}});
}

FCPXMLConversionReport FCPXMLConversionReport::fromJson(const QByteArray &bytes)
{
    json document;
    try {
        document = coding::readJson(bytes);
    } catch (const std::exception &error) {
        // Rewraps the reader's exception so that callers meet malformed JSON and a malformed
        // report as the same error type.
        throw FCPXMLReportDecodingError(QString::fromUtf8(error.what()));
    }
    if (!document.is_object())
        throw FCPXMLReportDecodingError(QStringLiteral("The report is not a JSON object."));
    const json &list = member(document, "findings");
    if (!list.is_array())
        throw FCPXMLReportDecodingError(QStringLiteral("The report's \"findings\" is not an array."));
    FCPXMLConversionReport report;
    for (const json &entry : list) {
        if (!entry.is_object())
            throw FCPXMLReportDecodingError(QStringLiteral("A finding is not a JSON object."));
        const QString raw = stringMember(entry, "severity");
        const auto severity = FCPXMLConversionFinding::severityFromRaw(raw);
        if (!severity)
            throw FCPXMLReportDecodingError(QStringLiteral("Unknown finding severity \"%1\".").arg(raw));
        // Filled by position, in the order the struct declares its fields. Path, construct and
        // disposition are all strings, so swapping two of them would still compile. Braced values
        // are evaluated left to right, so with several keys missing the error names the first in
        // this order.
        report.findings.append({*severity, stringMember(entry, "fcpxmlPath"), timeMember(entry, "timelineStart"),
                                timeMember(entry, "timelineDuration"), stringMember(entry, "construct"),
                                stringMember(entry, "disposition")});
    }
    return report;
}

QString FCPXMLConversionReport::summaryText() const
{
    QStringList lines;
    // One pass over the findings per severity keeps report order within each group. This list is
    // separate from severityOrder, and a severity left out of it would get no lines in the
    // summary.
    for (const Severity severity : {Severity::failed, Severity::dropped, Severity::approximated, Severity::info}) {
        for (const FCPXMLConversionFinding &finding : findings) {
            if (finding.severity != severity)
                continue;
            QString location = finding.fcpxmlPath;
            // Without a start the brackets hold the path alone; a duration is never printed. A
            // start of 1.5 gives " @1.50s".
            if (finding.timelineStart)
                location += QStringLiteral(" @") + formatFixed(*finding.timelineStart, 2) + u's';
            lines.append(u'[' + FCPXMLConversionFinding::rawValue(severity) + QStringLiteral("] ") + finding.construct
                         + QStringLiteral(" (") + location + QStringLiteral("): ") + finding.disposition);
        }
    }
    return lines.join(u'\n');
}

} // namespace quorvel
