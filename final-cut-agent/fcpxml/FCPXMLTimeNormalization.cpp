/*
 * Rewrites the times of an FCPXML document and renames its project, each as one parse, edit and
 * serialise cycle on an FCPXMLProtectedDocument. normalizeTimes settles on a frame duration, then
 * has an ElementNormalizer turn the authoring attributes of each element that has them into FCPXML
 * ones and log every conversion. Renaming sets the name of the first project and can also fit its
 * sequences to their storylines. Edits go straight into the shared tree through element handles,
 * so an exception discards the half-edited document and the caller gets no output.
 */
#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include "final-cut-agent/fcpxml/FCPXMLTextStyleWhitespace.h"

#include <QMap>

namespace quorvel {

namespace {

const QString durationSeconds = QStringLiteral("quorvel-duration-seconds");
const QString centeredCutSeconds = QStringLiteral("quorvel-centered-cut-seconds");
const QString offsetSeconds = QStringLiteral("quorvel-offset-seconds");

// Authoring attribute -> the FCPXML attribute it becomes; in ascending order of the authoring
// name, the order in which the plain conversions run.
const QMap<QString, QString> &authoringTimeAttributes()
{
    static const QMap<QString, QString> table = {
        {durationSeconds, QStringLiteral("duration")},
        {offsetSeconds, QStringLiteral("offset")},
        {QStringLiteral("quorvel-start-seconds"), QStringLiteral("start")},
        {QStringLiteral("quorvel-tc-start-seconds"), QStringLiteral("tcStart")},
        {QStringLiteral("quorvel-time-seconds"), QStringLiteral("time")},
        {QStringLiteral("quorvel-value-seconds"), QStringLiteral("value")},
    };
    return table;
}

// The centred cut stays out of the table because its target value is computed from two times, not
// converted from one.
bool isSupported(const QString &name)
{
    return name == centeredCutSeconds || authoringTimeAttributes().contains(name);
}

// Handles one element: construct it, then call run once. It keeps a reference to the caller's
// conversion list, which must outlive it.
class ElementNormalizer {
public:
    ElementNormalizer(FCPXMLElement element, const FCPXMLTimeValue &frameDuration,
                      QList<FCPXMLTimeNormalizationResult::Conversion> &conversions)
        : m_element(element), m_name(element.name()), m_frameDuration(frameDuration), m_conversions(conversions)
    {
    }

    // Replaces an authoring attribute by its target and records the conversion.
    FCPXMLTimeValue convert(const QString &source, const QString &target, std::optional<FCPXMLTimeValue> value = {})
    {
        const QByteArray sourceName = source.toUtf8();
        const QString input = m_element.attribute(sourceName.constData()).value_or(QString());
        // A caller that has already worked out the time passes it in. The log still records the
        // attribute's own text as input, so a centred cut shows the cut that was written next to
        // the offset that came out.
        if (!value)
            value = FCPXMLProfileService::parseAuthoringSeconds(input, m_frameDuration);
        const QString output = FCPXMLProfileService::formatFCPXMLTime(*value);
        // The target is written even if the element already has one, so the authoring value wins
        // over an existing FCPXML value.
        FCPXMLProfileService::setAttribute(target, output, m_element);
        m_element.removeAttribute(source);
        m_conversions.append({m_name, source, target, input, output});
        return *value;
    }

    // The duration goes first because the centred cut needs its converted value, and by then the
    // authoring attribute is gone. The table loop then handles the rest. It cannot overwrite the
    // offset of a centred cut, since an element with both attributes is refused.
    void run()
    {
        std::optional<FCPXMLTimeValue> duration;
        if (m_element.hasAttribute("quorvel-duration-seconds"))
            duration = convert(durationSeconds, QStringLiteral("duration"));
        if (m_element.hasAttribute("quorvel-centered-cut-seconds"))
            convertCenteredCut(duration);
        for (auto it = authoringTimeAttributes().cbegin(); it != authoringTimeAttributes().cend(); ++it) {
            if (it.key() != durationSeconds && m_element.hasAttribute(it.key().toUtf8().constData()))
                convert(it.key(), it.value());
        }
    }

private:
    // Places an item so that its middle falls on the cut: the offset is the cut minus half the
    // duration. With a cut at 10 s and a duration of 1 s, the offset is 9.5 s.
    void convertCenteredCut(const std::optional<FCPXMLTimeValue> &snappedDuration)
    {
        if (m_element.hasAttribute("quorvel-offset-seconds")) {
            throw FCPXMLProfileError::invalidAuthoringTimeValue(
                QLatin1Char('<') + m_name + QStringLiteral("> sets both ") + centeredCutSeconds
                + QStringLiteral(" and quorvel-offset-seconds, which both resolve to 'offset'. Provide only one."));
        }
        const FCPXMLTimeValue cut = FCPXMLProfileService::parseAuthoringSeconds(
            m_element.attribute("quorvel-centered-cut-seconds").value_or(QString()), m_frameDuration);
        // The freshly converted duration takes precedence; a duration already in FCPXML form is
        // the fallback and is used as written.
        std::optional<FCPXMLTimeValue> duration = snappedDuration;
        if (!duration) {
            if (const std::optional<QString> existing = m_element.attribute("duration"))
                duration = FCPXMLProfileService::parseFCPXMLTime(*existing);
        }
        if (!duration) {
            throw FCPXMLProfileError::invalidAuthoringTimeValue(
                centeredCutSeconds + QStringLiteral(" requires either quorvel-duration-seconds or an existing duration attribute."));
        }
        // subtractTime takes the amount to subtract first, so this is the cut minus half the
        // duration. Swapping the arguments would flip the sign of the offset.
        const FCPXMLTimeValue offset = FCPXMLProfileService::subtractTime(FCPXMLProfileService::halveTime(*duration), cut);
        convert(centeredCutSeconds, QStringLiteral("offset"), offset);
    }

    FCPXMLElement m_element;
    QString m_name;
    FCPXMLTimeValue m_frameDuration;
    QList<FCPXMLTimeNormalizationResult::Conversion> &m_conversions;
};

} // namespace

FCPXMLTimeNormalizationResult FCPXMLProfileService::normalizeTimes(const QString &xml, std::optional<qint64> fps)
{
    FCPXMLProtectedDocument document(xml);
    const FCPXMLElement root = document.root();
    if (!root)
        throw FCPXMLProfileError::missingRoot();

    std::optional<FCPXMLTimeValue> frameDuration;
    // A given rate overrides what the document's sequence says; 25 becomes a frame duration of
    // 1/25 s.
    if (fps) {
        if (*fps < 1)
            throw FCPXMLProfileError::invalidAuthoringTimeValue(QStringLiteral("fps must be a positive integer."));
        frameDuration = FCPXMLTimeValue{1, *fps};
    } else {
        // No frame duration is not an error yet. It becomes one at the first element with
        // authoring attributes, so a document without them passes even when no rate can be found.
        frameDuration = sequenceFrameDuration(root);
    }

    FCPXMLTimeNormalizationResult result;
    for (const FCPXMLElement &element : allElements(root)) {
        QStringList authoring;
        for (const FCPXMLElement::Attribute &attribute : element.attributes()) {
            if (attribute.name.startsWith(QStringLiteral("quorvel-")))
                authoring << attribute.name;
        }
        if (authoring.isEmpty())
            continue;
        // All names are checked before the element is touched, and an unknown name is reported
        // ahead of a missing frame rate.
        for (const QString &name : authoring) {
            if (!isSupported(name))
                throw FCPXMLProfileError::invalidAuthoringTimeAttribute(name);
        }
        if (!frameDuration) {
            // Sorting makes the attribute named in the error independent of the order in the
            // document.
            authoring.sort();
            throw FCPXMLProfileError::unresolvedAuthoringTimeFPS(authoring.first());
        }
        ElementNormalizer(element, *frameDuration, result.conversions).run();
    }
    result.xml = document.serialize(QStringLiteral("Could not encode normalized XML as UTF-8."));
    return result;
}

namespace {

// Where the last item of a sequence's primary storyline ends (its offset plus its duration,
// in the sequence's time); absent for an empty storyline or an item without both times.
std::optional<FCPXMLTimeValue> spineEnd(FCPXMLElement spine)
{
    std::optional<FCPXMLTimeValue> end;
    for (const FCPXMLElement item : spine.childElements()) {
        const auto offset = item.trimmedAttribute("offset");
        const auto duration = item.trimmedAttribute("duration");
        // A single item without both times makes the end unknown, so the whole result is given up
        // instead of using the items seen so far.
        if (!offset || !duration)
            return std::nullopt;
        const FCPXMLTimeValue length = FCPXMLProfileService::parseFCPXMLTime(*duration);
        // offset + duration, as offset - (-duration).
        const FCPXMLTimeValue itemEnd =
            FCPXMLProfileService::subtractTime({-length.numerator, length.denominator}, FCPXMLProfileService::parseFCPXMLTime(*offset));
        // Keeps the latest end, which need not be that of the last item in document order. With
        // ends at 12 s and then 10 s the difference is -2, so 12 s stays.
        if (!end || FCPXMLProfileService::subtractTime(*end, itemEnd).numerator > 0)
            end = itemEnd;
    }
    return end;
}

// A sequence lasts as long as its primary storyline: an edit that drops or shortens clips
// leaves no empty tail behind them. Times that do not parse leave the sequence as it was.
void fitSequenceToSpine(FCPXMLElement sequence)
{
    const std::vector<FCPXMLElement> spines = sequence.childElements("spine");
    if (spines.empty())
        return;
    try {
        const std::optional<FCPXMLTimeValue> end = spineEnd(spines.front());
        if (!end)
            return;
        // Item offsets count from the sequence's start timecode, so that start has to be taken off
        // the end. With tcStart at 3600s and an end at 3612 s the duration is 12 s; without
        // tcStart the count begins at zero.
        const FCPXMLTimeValue start =
            FCPXMLProfileService::parseFCPXMLTime(sequence.trimmedAttribute("tcStart").value_or(QStringLiteral("0s")));
        const FCPXMLTimeValue duration = FCPXMLProfileService::subtractTime(start, *end);
        // A zero or negative length leaves the existing duration in place.
        if (duration.numerator > 0)
            FCPXMLProfileService::setAttribute(QStringLiteral("duration"), FCPXMLProfileService::formatFCPXMLTime(duration),
                                               sequence);
    } catch (const FCPXMLProfileError &) {
    }
}

// Shared by both public variants. Only the first project is renamed, and only sequences directly
// inside it are fitted. The output is in the serialiser's canonical form, so its layout can differ
// from the input even where no value changed.
QString renamed(const QString &xml, const QString &projectName, bool fitSequences)
{
    FCPXMLProtectedDocument document(xml);
    const FCPXMLElement project = FCPXMLProfileService::firstElement("project", document.root());
    if (!project)
        throw FCPXMLProfileError::invalidXML(QStringLiteral("Cannot rename proposal because no <project> exists."));
    FCPXMLProfileService::setAttribute(QStringLiteral("name"), projectName, project);
    if (fitSequences) {
        for (const FCPXMLElement sequence : project.childElements("sequence"))
            fitSequenceToSpine(sequence);
    }
    return document.serialize(QStringLiteral("Could not encode renamed proposal as UTF-8."));
}

} // namespace

// Leaves sequence durations as they are, unlike fittedProposal.
QString FCPXMLProfileService::renamedProposal(const QString &xml, const QString &projectName)
{
    return renamed(xml, projectName, false);
}

QString FCPXMLProfileService::fittedProposal(const QString &xml, const QString &projectName)
{
    return renamed(xml, projectName, true);
}

} // namespace quorvel
