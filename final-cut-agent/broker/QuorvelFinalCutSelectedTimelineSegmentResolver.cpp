#include "final-cut-agent/broker/QuorvelFinalCutSelectedTimelineSegmentResolver.h"

#include "final-cut-agent/broker/BrokerNameFolding.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/NumberParsing.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/XmlDocument.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace quorvel {

namespace {

using Resolver = QuorvelFinalCutSelectedTimelineSegmentResolver;
using ResolverError = Resolver::ResolverError;
using Segment = QuorvelFinalCutMatchedTimelineSegment;
using Candidate = QuorvelFinalCutVisualTimelineCandidate;

QString trimmed(const QString &text)
{
    return Text::trimmingWhitespaceAndNewlines(text);
}

struct ReferencedResource {
    QString id;
    std::optional<QString> name;
    std::optional<QString> uid;
    std::optional<QString> sourceURLString;
    bool isMediaAsset = false;
};

struct StoryElementDefinition {
    QString elementName;
    QString kindLabel;
};

struct StoryElementCandidate {
    StoryElementDefinition definition;
    QString displayName;
    QString moniker;
    QStringList comparableNames;
    std::optional<ReferencedResource> mediaAsset;
    std::optional<ReferencedResource> referencedResource;
    double timelineStartSeconds = 0;
    double sourceStartSeconds = 0;
    double durationSeconds = 0;
    qint64 lane = 0;
    int documentOrder = 0;
    bool isInsideNestedSpine = false;
};

const QHash<QString, QString> &knownDefinitions()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("asset-clip"), QStringLiteral("Media Clip")},
        {QStringLiteral("title"), QStringLiteral("Title")},
        {QStringLiteral("clip"), QStringLiteral("Clip")},
        {QStringLiteral("ref-clip"), QStringLiteral("Reference Clip")},
        {QStringLiteral("sync-clip"), QStringLiteral("Synchronized Clip")},
        {QStringLiteral("mc-clip"), QStringLiteral("Multicam Clip")},
        {QStringLiteral("video"), QStringLiteral("Video")},
        {QStringLiteral("audio"), QStringLiteral("Audio")},
        {QStringLiteral("caption"), QStringLiteral("Caption")},
        {QStringLiteral("gap"), QStringLiteral("Gap")},
        {QStringLiteral("transition"), QStringLiteral("Transition")},
        {QStringLiteral("audition"), QStringLiteral("Audition")},
        {QStringLiteral("adjustment-clip"), QStringLiteral("Adjustment Clip")},
    };
    return table;
}

// Structure, resources and parameters: never something a user selects on the timeline.
const QSet<QString> &excludedElementNames()
{
    static const QSet<QString> names{
        QStringLiteral("adjust-crop"),   QStringLiteral("adjust-transform"), QStringLiteral("asset"),
        QStringLiteral("chapter-marker"), QStringLiteral("conform-rate"),    QStringLiteral("effect"),
        QStringLiteral("event"),         QStringLiteral("fcpxml"),           QStringLiteral("filter-audio"),
        QStringLiteral("filter-video"),  QStringLiteral("format"),           QStringLiteral("keyword"),
        QStringLiteral("library"),       QStringLiteral("marker"),           QStringLiteral("mask-shape"),
        QStringLiteral("media"),         QStringLiteral("media-rep"),        QStringLiteral("metadata"),
        QStringLiteral("note"),          QStringLiteral("param"),            QStringLiteral("project"),
        QStringLiteral("resources"),     QStringLiteral("sequence"),         QStringLiteral("spine"),
        QStringLiteral("text"),          QStringLiteral("text-style"),       QStringLiteral("text-style-def"),
        QStringLiteral("timeMap"),       QStringLiteral("timept"),
    };
    return names;
}

// "mc-source" reads "Mc Source Element". A piece's first character is the one a reader sees: a
// letter beyond the Basic Multilingual Plane, or with its accent, is upper-cased whole.
QString genericKindLabel(const QString &elementName)
{
    QStringList words;
    for (const QString &piece : elementName.split(QLatin1Char('-'), Qt::SkipEmptyParts)) {
        const QString first = Text::graphemePrefix(piece, 1);
        words.append(first.toUpper() + piece.mid(first.size()));
    }
    return words.isEmpty() ? QStringLiteral("Timeline Element") : words.join(QLatin1Char(' ')) + QStringLiteral(" Element");
}

std::optional<StoryElementDefinition> definitionOf(const QString &elementName)
{
    if (excludedElementNames().contains(elementName))
        return std::nullopt;
    const auto known = knownDefinitions().constFind(elementName);
    return StoryElementDefinition{elementName, known != knownDefinitions().constEnd() ? *known : genericKindLabel(elementName)};
}

bool isElement(xmlNodePtr node)
{
    return node && node->type == XML_ELEMENT_NODE;
}

void collectDescendants(xmlNodePtr node, std::vector<xmlNodePtr> &into)
{
    for (xmlNodePtr child = node->children; child; child = child->next) {
        if (!isElement(child))
            continue;
        into.push_back(child);
        collectDescendants(child, into);
    }
}

// Every element below node at any depth, each before its own descendants.
std::vector<xmlNodePtr> descendantElements(xmlNodePtr node)
{
    std::vector<xmlNodePtr> elements;
    collectDescendants(node, elements);
    return elements;
}

std::vector<xmlNodePtr> elementsNamed(const std::vector<xmlNodePtr> &elements, const QString &name)
{
    std::vector<xmlNodePtr> named;
    std::copy_if(elements.begin(), elements.end(), std::back_inserter(named),
                 [&](xmlNodePtr element) { return Xml::name(element) == name; });
    return named;
}

double timeAttribute(xmlNodePtr element, const char *name)
{
    return Resolver::parseFCPXMLTime(Xml::attribute(element, name).value_or(QStringLiteral("0s")));
}

QHash<QString, ReferencedResource> resourceIndex(xmlNodePtr root)
{
    const std::vector<xmlNodePtr> elements = descendantElements(root);
    QHash<QString, ReferencedResource> index;
    for (const char *kind : {"asset", "effect", "media"}) {
        for (xmlNodePtr element : elementsNamed(elements, QString::fromLatin1(kind))) {
            const QString id = trimmed(Xml::attribute(element, "id").value_or(QString()));
            if (id.isEmpty())
                continue;
            if (index.contains(id))
                throw ResolverError(QStringLiteral("Project FCPXML contains duplicate resource id ") + id
                                    + QStringLiteral(". Quorvel cannot safely match the selected timeline segment."));
            ReferencedResource resource{id, Xml::attribute(element, "name"), Xml::attribute(element, "uid"), std::nullopt,
                                        qstrcmp(kind, "asset") == 0};
            if (resource.isMediaAsset) {
                const auto reps = elementsNamed(descendantElements(element), QStringLiteral("media-rep"));
                if (!reps.empty())
                    resource.sourceURLString = Xml::attribute(reps.front(), "src");
            }
            index.insert(id, resource);
        }
    }
    return index;
}

xmlNodePtr projectElement(const QString &projectName, xmlNodePtr root)
{
    std::vector<xmlNodePtr> matches;
    for (xmlNodePtr project : elementsNamed(descendantElements(root), QStringLiteral("project"))) {
        if (trimmed(Xml::attribute(project, "name").value_or(QString())) == projectName)
            matches.push_back(project);
    }
    if (matches.size() > 1)
        throw ResolverError(QStringLiteral("Project FCPXML contains %1 projects named ").arg(matches.size()) + projectName
                            + QStringLiteral(". Quorvel cannot disambiguate the selected timeline segment."));
    if (matches.empty())
        throw ResolverError(QStringLiteral("Project FCPXML does not contain project ") + projectName
                            + QStringLiteral(". Quorvel cannot safely match the selected timeline segment."));
    return matches.front();
}

// Connected clips and the contents of clips sit at their parent's place on the timeline.
double timelineStartSeconds(xmlNodePtr element)
{
    const double offset = timeAttribute(element, "offset");
    xmlNodePtr parent = element->parent;
    if (!isElement(parent))
        return offset;
    const QString parentName = Xml::name(parent);
    if (parentName == QLatin1String("spine") || parentName == QLatin1String("sequence")
        || parentName == QLatin1String("project") || !definitionOf(parentName))
        return offset;
    return offset + timelineStartSeconds(parent) - timeAttribute(parent, "start");
}

// The primary storyline is the spine directly in the sequence; any other spine is nested.
bool isInsideNestedSpine(xmlNodePtr element)
{
    for (xmlNodePtr ancestor = element->parent; isElement(ancestor); ancestor = ancestor->parent) {
        if (Xml::name(ancestor) != QLatin1String("spine"))
            continue;
        if (!isElement(ancestor->parent) || Xml::name(ancestor->parent) != QLatin1String("sequence"))
            return true;
    }
    return false;
}

std::optional<QString> firstTextContent(xmlNodePtr element)
{
    for (xmlNodePtr text : elementsNamed(descendantElements(element), QStringLiteral("text"))) {
        const QString value = trimmed(Xml::text(text));
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}

QStringList comparableNames(const QList<std::optional<QString>> &names)
{
    QStringList kept;
    QSet<QString> seen;
    for (const auto &name : names) {
        if (!name)
            continue;
        const QString value = trimmed(*name);
        if (value.isEmpty() || seen.contains(BrokerNameFolding::folded(value)))
            continue;
        seen.insert(BrokerNameFolding::folded(value));
        kept.append(value);
    }
    return kept;
}

QString moniker(const QString &kindLabel, const QString &displayText)
{
    const QString text = trimmed(displayText);
    return text.isEmpty() ? kindLabel : kindLabel + QStringLiteral(": ") + text;
}

std::optional<StoryElementCandidate> storyElementCandidate(xmlNodePtr element, const StoryElementDefinition &definition,
                                                           const QString &projectName,
                                                           const QHash<QString, ReferencedResource> &resources,
                                                           int documentOrder)
{
    const std::optional<QString> durationText = Xml::attribute(element, "duration");
    if (!durationText)
        return std::nullopt;
    const QString name = trimmed(Xml::attribute(element, "name").value_or(QString()));
    const std::optional<QString> ref = Xml::attribute(element, "ref");
    StoryElementCandidate candidate;
    candidate.definition = definition;
    // A decimal integer as written, sign and all; anything else (" 2", "1.0") is the storyline.
    candidate.lane = parseDecimalInt64(Xml::attribute(element, "lane").value_or(QStringLiteral("0"))).value_or(0);
    candidate.documentOrder = documentOrder;
    if (ref) {
        const auto found = resources.constFind(trimmed(*ref));
        if (found != resources.constEnd()) {
            candidate.referencedResource = *found;
            if (found->isMediaAsset)
                candidate.mediaAsset = *found;
        }
    }
    try {
        candidate.sourceStartSeconds = timeAttribute(element, "start");
        candidate.durationSeconds = Resolver::parseFCPXMLTime(*durationText);
        candidate.timelineStartSeconds = timelineStartSeconds(element);
    } catch (const ResolverError &error) {
        const QString line = QStringLiteral("[FinalCutSelectedTimelineSegmentResolver] Skipping ") + definition.elementName
                             + QLatin1Char(' ') + (name.isEmpty() ? QStringLiteral("(unnamed)") : name)
                             + QStringLiteral(" in project ") + projectName
                             + QStringLiteral(": unparseable FCPXML time value (") + error.description()
                             + QStringLiteral(").\n");
        std::fputs(line.toUtf8().constData(), stdout);
        return std::nullopt;
    }
    const std::optional<QString> resourceName =
        candidate.referencedResource ? candidate.referencedResource->name : std::nullopt;
    const std::optional<QString> text = firstTextContent(element);
    candidate.comparableNames = comparableNames({name, resourceName, text, Resolver::titleBaseName(name)});
    if (candidate.comparableNames.isEmpty())
        return std::nullopt;
    candidate.displayName = candidate.comparableNames.first();
    for (const auto &shown : {std::optional<QString>(name), text, resourceName,
                              std::optional<QString>(candidate.comparableNames.first())}) {
        if (shown && !trimmed(*shown).isEmpty()) {
            candidate.displayName = trimmed(*shown);
            break;
        }
    }
    const QString monikerText =
        Resolver::titleBaseName(candidate.displayName).value_or(text.value_or(candidate.displayName));
    candidate.moniker = moniker(definition.kindLabel, monikerText);
    candidate.isInsideNestedSpine = isInsideNestedSpine(element);
    return candidate;
}

std::vector<StoryElementCandidate> storyElementCandidates(xmlNodePtr project, const QString &projectName,
                                                          const QHash<QString, ReferencedResource> &resources)
{
    const std::vector<xmlNodePtr> elements = descendantElements(project);
    std::vector<StoryElementCandidate> candidates;
    for (int order = 0; order < int(elements.size()); ++order) {
        const auto definition = definitionOf(Xml::name(elements[order]));
        if (!definition)
            continue;
        if (auto candidate = storyElementCandidate(elements[order], *definition, projectName, resources, order))
            candidates.push_back(std::move(*candidate));
    }
    return candidates;
}

bool isMatch(const StoryElementCandidate &candidate, const QSet<int> &used, const QString &searchableName)
{
    if (used.contains(candidate.documentOrder))
        return false;
    const QString searched = BrokerNameFolding::folded(trimmed(searchableName));
    if (searched.isEmpty())
        return false;
    return std::any_of(candidate.comparableNames.begin(), candidate.comparableNames.end(),
                       [&](const QString &name) { return BrokerNameFolding::folded(trimmed(name)) == searched; });
}

// How far a lane lies from the storyline, for every lane number (the lowest one included).
quint64 laneDistance(qint64 lane)
{
    return lane < 0 ? quint64(-(lane + 1)) + 1 : quint64(lane);
}

// Nearest to the expected start, then the primary storyline, then nearest in length, then the
// lane nearest the storyline and the earlier element.
bool matchOrder(const StoryElementCandidate &a, const StoryElementCandidate &b, double expectedStart,
                double expectedDuration)
{
    const double startA = std::abs(a.timelineStartSeconds - expectedStart);
    const double startB = std::abs(b.timelineStartSeconds - expectedStart);
    if (startA != startB)
        return startA < startB;
    if ((a.lane == 0) != (b.lane == 0))
        return a.lane == 0;
    const double lengthA = std::abs(a.durationSeconds - expectedDuration);
    const double lengthB = std::abs(b.durationSeconds - expectedDuration);
    if (lengthA != lengthB)
        return lengthA < lengthB;
    if (laneDistance(a.lane) != laneDistance(b.lane))
        return laneDistance(a.lane) < laneDistance(b.lane);
    return a.documentOrder < b.documentOrder;
}

Segment segmentFrom(const StoryElementCandidate &chosen)
{
    Segment segment;
    segment.clipName = chosen.displayName;
    segment.elementName = chosen.definition.elementName;
    segment.elementKind = chosen.definition.kindLabel;
    segment.moniker = chosen.moniker;
    if (chosen.mediaAsset) {
        segment.assetName = chosen.mediaAsset->name;
        segment.assetUID = chosen.mediaAsset->uid;
        segment.assetSourceURLString = chosen.mediaAsset->sourceURLString;
    }
    if (chosen.referencedResource) {
        segment.resourceName = chosen.referencedResource->name;
        segment.resourceUID = chosen.referencedResource->uid;
    }
    segment.timelineStartSeconds = chosen.timelineStartSeconds;
    segment.sourceStartSeconds = chosen.sourceStartSeconds;
    segment.durationSeconds = chosen.durationSeconds;
    return segment;
}

struct SequenceTiming {
    double start = 0;
    double duration = 0;
};

SequenceTiming sequenceTiming(xmlNodePtr project)
{
    const auto sequences = elementsNamed(descendantElements(project), QStringLiteral("sequence"));
    const std::optional<QString> duration = sequences.empty() ? std::nullopt : Xml::attribute(sequences.front(), "duration");
    if (!duration)
        throw ResolverError(QStringLiteral("Project FCPXML did not contain a timed sequence for clip matching."));
    const SequenceTiming timing{timeAttribute(sequences.front(), "start"), Resolver::parseFCPXMLTime(*duration)};
    if (!std::isfinite(timing.duration) || timing.duration <= 0)
        throw ResolverError(QStringLiteral("Project FCPXML sequence duration is not usable for clip matching."));
    return timing;
}

} // namespace

double QuorvelFinalCutSelectedTimelineSegmentResolver::parseFCPXMLTime(const QString &text)
{
    QString value = trimmed(text);
    if (value.endsWith(QLatin1Char('s')))
        value.chop(1);
    if (value.isEmpty())
        throw ResolverError(QStringLiteral("Encountered an empty FCPXML time value."));
    const int slash = value.indexOf(QLatin1Char('/'));
    QStringList parts;
    for (const QString &part : {slash < 0 ? value : value.left(slash), slash < 0 ? QString() : value.mid(slash + 1)}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    if (parts.size() == 2) {
        const auto numerator = parseCLocaleDouble(parts[0]);
        const auto denominator = parseCLocaleDouble(parts[1]);
        if (!numerator || !denominator || *denominator == 0)
            throw ResolverError(QStringLiteral("Could not parse FCPXML rational time value: ") + text);
        return *numerator / *denominator;
    }
    // As the C library reads it: "inf", "nan" and a number past the largest double read too; a
    // sequence of such a length is refused for matching, and a clip at such a time matches no
    // expected place better than another.
    const auto number = parseCLocaleDouble(value);
    if (!number)
        throw ResolverError(QStringLiteral("Could not parse FCPXML time value: ") + text);
    return *number;
}

std::optional<QString> QuorvelFinalCutSelectedTimelineSegmentResolver::titleBaseName(const QString &name)
{
    if (trimmed(name).isEmpty())
        return std::nullopt;
    for (const char *suffix : {" - Basic Title", " - Custom", " - Title"}) {
        const int at = name.lastIndexOf(QLatin1String(suffix), -1, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        const QString base = trimmed(name.left(at));
        return base.isEmpty() ? std::nullopt : std::optional<QString>(base);
    }
    return std::nullopt;
}

QList<QuorvelFinalCutMatchedTimelineSegment> QuorvelFinalCutSelectedTimelineSegmentResolver::resolve(
    const QList<QuorvelFinalCutVisualTimelineCandidate> &candidates, const QString &projectXMLPath,
    const QString &projectName)
{
    if (!QFileInfo::exists(projectXMLPath))
        throw ResolverError(QStringLiteral("Final Cut clip mentions need a readable fresh Project FCPXML export."));
    if (candidates.isEmpty())
        throw ResolverError(QStringLiteral("Choose at least one Final Cut timeline clip."));
    // A project export is read whole while this machine's memory holds it, as the library it was
    // cut from was.
    XmlParseOptions options;
    options.maxFileBytes = MachineMemory::physicalBytes() / 16;
    const XmlDocument document = XmlDocument::parseFile(projectXMLPath, options);
    xmlNodePtr root = document.root();
    if (!root)
        throw ResolverError(QStringLiteral("Project FCPXML did not contain an XML root element."));
    const auto resources = resourceIndex(root);
    xmlNodePtr project = projectElement(projectName, root);
    const std::vector<StoryElementCandidate> elements = storyElementCandidates(project, projectName, resources);
    const SequenceTiming sequence = sequenceTiming(project);

    QSet<int> used;
    QList<Segment> segments;
    for (const Candidate &selected : candidates) {
        std::vector<const StoryElementCandidate *> matches;
        for (const auto &element : elements) {
            if (isMatch(element, used, selected.searchableName))
                matches.push_back(&element);
        }
        if (matches.empty())
            throw ResolverError(QStringLiteral("Could not match visible Final Cut clip ") + selected.searchableName
                                + QStringLiteral(" to the fresh FCPXML project. Reopen the @ picker and try again."));
        if (std::any_of(matches.begin(), matches.end(), [](const auto *match) { return match->isInsideNestedSpine; }))
            throw ResolverError(QStringLiteral(
                "Current Selection includes a clip inside a nested storyline, which this initial mention flow does not "
                "support yet. Select a top-level or connected timeline clip."));
        const double expectedStart = sequence.start + sequence.duration * selected.normalizedTimelineStart;
        const double expectedDuration = sequence.duration * selected.normalizedDuration;
        const StoryElementCandidate &chosen = **std::min_element(
            matches.begin(), matches.end(),
            [&](const auto *a, const auto *b) { return matchOrder(*a, *b, expectedStart, expectedDuration); });
        used.insert(chosen.documentOrder);
        segments.append(segmentFrom(chosen));
    }
    return segments;
}

} // namespace quorvel
