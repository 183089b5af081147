/*
 * Turns the bytes of an FCPXML document into an FCPXMLImportModel. The read function first weighs
 * the document against the machine's memory, then parses it into a tree, collects the resources by
 * id, picks one project and walks that project's primary storyline. The order matters: the
 * sequence's format is looked up among the resources already read, and the storyline is placed
 * relative to a tcStart that must be stored before the walk. Oddities that can be passed over are
 * collected in parseFindings, while a document that cannot be used at all ends the reading with an
 * FCPXMLImportError.
 */
#include "Quorvel/editor/services/fcpxml-import/FCPXMLImportModel.h"

#include "Quorvel/editor/services/fcpxml-import/FCPXMLDocumentCensus.h"
#include "Quorvel/editor/services/fcpxml-import/FCPXMLElementReaders.h"
#include "Quorvel/editor/services/fcpxml-import/FCPXMLMediaFiles.h"

#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/NumberParsing.h"
#include "platform/foundation/XmlDocument.h"

#include <QStringList>
#include <QUrl>

#include <cmath>

namespace quorvel {

using namespace FCPXMLElementReaders;
using Model = FCPXMLImportModel;

// ---- times ----

std::optional<FCPXMLRationalTime> FCPXMLRationalTime::parse(const std::optional<QString> &text)
{
    // An absent attribute is accepted here, so callers can pass an attribute lookup straight in
    // without testing it first.
    if (!text)
        return std::nullopt;
    qsizetype begin = 0;
    qsizetype end = text->size();
    // Tabs and Unicode space separators, the no-break space among them, count as blank. A line
    // feed is a control character and is not trimmed, so "5s" followed by one fails the test for
    // the final "s" below.
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (begin < end && blank(text->at(begin)))
        ++begin;
    while (end > begin && blank(text->at(end - 1)))
        --end;
    // The emptiness test has to come first: with nothing left after trimming, there may be no
    // character at end - 1 to look at.
    if (end == begin || text->at(end - 1) != u's')
        return std::nullopt;
    const QString rest = text->mid(begin, end - begin - 1);
    const qsizetype slash = rest.indexOf(u'/');
    if (slash < 0) {
        // Whole seconds are tried before decimals, so "5s" becomes 5/1 and not 5000000/1000000.
        // The two would be equal in seconds but not under operator==, and a large count keeps its
        // exact value by not passing through a double.
        if (const auto whole = parseDecimalInt64(rest))
            return FCPXMLRationalTime{*whole, 1};
        const auto number = decimalNumber(rest);
        if (!number)
            return std::nullopt;
        // Kept to the microsecond; a count that does not fit 64 bits has no rational form.
        const double micro = std::round(*number * 1000000.0);
        // The limit sits just below 2^63 (about 9.223e18), because converting a double outside the
        // range of qint64 is undefined. "1.5s" passes as 1500000/1000000.
        if (!std::isfinite(micro) || std::fabs(micro) >= 9.2e18)
            return std::nullopt;
        return FCPXMLRationalTime{static_cast<qint64>(micro), 1000000};
    }
    const auto numerator = parseDecimalInt64(rest.left(slash));
    const auto denominator = parseDecimalInt64(rest.mid(slash + 1));
    // A zero denominator is turned away here because seconds() divides by it without a test.
    if (!numerator || !denominator || *denominator == 0)
        return std::nullopt;
    return FCPXMLRationalTime{*numerator, *denominator};
}

// ---- errors ----

FCPXMLImportError::FCPXMLImportError(Kind kind, const QString &description)
    : QuorvelError(description.toStdString())
    , m_kind(kind)
{
}

// Serves both for text the parser rejects and for well-formed XML whose root is something other
// than fcpxml.
FCPXMLImportError FCPXMLImportError::notXML(const QString &text)
{
    return {Kind::notXML, QStringLiteral("Input is not parseable XML: ") + text};
}

FCPXMLImportError FCPXMLImportError::multipleProjects(const QStringList &names)
{
    return {Kind::multipleProjects,
            QStringLiteral("The FCPXML library contains multiple projects; pass --project <name> to choose one. Available: ")
                + names.join(QStringLiteral(", "))};
}

FCPXMLImportError FCPXMLImportError::projectNotFound(const QString &requested, const QStringList &available)
{
    return {Kind::projectNotFound,
            QStringLiteral("Project '") + requested + QStringLiteral("' not found. Available: ") + available.join(QStringLiteral(", "))};
}

FCPXMLImportError FCPXMLImportError::noSequence(const QString &projectName)
{
    return {Kind::noSequence, QStringLiteral("Project '") + projectName + QStringLiteral("' has no <sequence>.")};
}

// One kind covers several causes: no format attribute, an id that no format resource has, or a
// format lacking a size or a non-zero frame duration.
FCPXMLImportError FCPXMLImportError::missingSequenceFormat(const QString &projectName)
{
    return {Kind::missingSequenceFormat,
            QStringLiteral("Project '") + projectName
                + QStringLiteral("': the sequence's format resource is missing or has no usable frameDuration/width/height.")};
}

FCPXMLImportError FCPXMLImportError::noProject()
{
    return {Kind::noProject, QStringLiteral("The FCPXML document contains no <project> element.")};
}

FCPXMLImportError FCPXMLImportError::frameRateOutOfRange(const QString &projectName, const QString &formatID, double exactFPS)
{
    // Six significant digits keep fractional rates readable: 30000/1001 is printed as 29.97.
    return {Kind::frameRateOutOfRange,
            QStringLiteral("Project '") + projectName + QStringLiteral("': the sequence's format resources/format[") + formatID
                + QStringLiteral("] runs at ") + QString::number(exactFPS, 'g', 6)
                + QStringLiteral(" fps, outside the 1 to 2147483647 fps a project can export.")};
}

FCPXMLImportError FCPXMLImportError::documentTooLarge(const FCPXMLDocumentCensus &census, qint64 machineMemory)
{
    return {Kind::documentTooLarge,
            QStringLiteral("Reading the FCPXML document would take more than this machine's %1 of memory: it holds at least %2 "
                           "elements, attributes and texts, and project '%3' at least %4 clips, titles, gaps, transitions and "
                           "captions.")
                .arg(MachineMemory::describe(machineMemory))
                .arg(census.nodes)
                .arg(census.largestProject.isEmpty() ? QStringLiteral("(unnamed)") : census.largestProject)
                .arg(census.storyElements)};
}

FCPXMLImportError FCPXMLImportError::tooManySegments(const QString &projectName, qint64 segments, qint64 machineMemory)
{
    // The arg calls bind to the second literal only, before the strings are joined. A percent sign
    // in the project's name is therefore never taken for a placeholder.
    return {Kind::tooManySegments, QStringLiteral("Project '") + projectName
                                       + QStringLiteral("' would make at least %1 segments (a retimed or keyframed clip makes one "
                                                        "for each of its spans), more than this machine's %2 of memory holds.")
                                             .arg(segments)
                                             .arg(MachineMemory::describe(machineMemory))};
}

FCPXMLImportError FCPXMLImportError::tooManyOverlaps(const QString &fcpxmlPath, qint64 limit)
{
    return {Kind::tooManyOverlaps, QStringLiteral("The clip at ") + fcpxmlPath
                                       + QStringLiteral(" overlaps clips of its lane on %1 tracks already; an import spreads a lane "
                                                        "over at most that many.")
                                             .arg(limit)};
}

// ---- document ----

namespace {

std::optional<QString> modelAttr(xmlNodePtr element, const char *name) { return Xml::attribute(element, name); }

// The file of the asset's first media representation; documents of version 1.8 and older name it
// on the asset itself.
std::optional<QString> mediaPath(xmlNodePtr asset)
{
    // Only the first media-rep counts. If it exists but has no src, the asset's own src is not
    // consulted and the asset ends up without a path.
    const auto reps = Xml::childElements(asset, "media-rep");
    const auto src = reps.empty() ? modelAttr(asset, "src") : modelAttr(reps.front(), "src");
    if (!src)
        return std::nullopt;
    // A src that does not convert to a file path is kept as written, so the reference can still be
    // shown or matched later.
    return FCPXMLMediaFiles::fileURLPath(*src).value_or(*src);
}

// Reads the first resources section only. The maps are filled by assignment, so of two resources
// of one type with the same id, the later one in the document wins.
void readResources(xmlNodePtr root, Model &model)
{
    const auto sections = Xml::childElements(root, "resources");
    if (sections.empty())
        return;
    for (xmlNodePtr element : Xml::childElements(sections.front())) {
        const QString name = Xml::name(element);
        const auto id = modelAttr(element, "id");
        if (name == u"format") {
            // Without an id nothing could refer to the format, so it is dropped without a finding;
            // assets and effects are treated alike.
            if (id)
                model.formatsByID[*id] = {*id, modelAttr(element, "name"), FCPXMLRationalTime::parse(modelAttr(element, "frameDuration")),
                                          decimalInteger(modelAttr(element, "width")), decimalInteger(modelAttr(element, "height"))};
        } else if (name == u"asset") {
            if (!id)
                continue;
            const TimeAttribute duration = timeAttribute(element, "duration");
            const TimeAttribute start = timeAttribute(element, "start");
            // A missing start counts as 0, while a missing duration stays empty so that unknown
            // can be told from zero. The flags are true only for a literal "1"; an absent
            // attribute or any other text reads as false.
            model.assetsByID[*id] = {*id,
                                     modelAttr(element, "name"),
                                     mediaPath(element),
                                     duration.seconds(),
                                     start.seconds().value_or(0),
                                     modelAttr(element, "hasVideo") == QStringLiteral("1"),
                                     modelAttr(element, "hasAudio") == QStringLiteral("1"),
                                     modelAttr(element, "format"),
                                     decimalInteger(modelAttr(element, "audioChannels"))};
        } else if (name == u"effect") {
            if (id)
                model.effectsByID[*id] = {*id, modelAttr(element, "name"), modelAttr(element, "uid")};
        } else if (name != u"media") {
            // The finding carries no start or duration because a resource has no place on the
            // timeline. A media element gets no finding, although nothing is stored for it here.
            model.parseFindings.append({FCPXMLConversionFinding::Severity::info,
                                        QStringLiteral("resources/") + (name.isEmpty() ? QStringLiteral("?") : name),
                                        std::nullopt, std::nullopt, name.isEmpty() ? QStringLiteral("unknown resource") : name,
                                        QStringLiteral("Unrecognized resource element; ignored.")});
        }
    }
}

// Every "project" below node, depth first, each before its own descendants.
void collectProjects(xmlNodePtr node, std::vector<xmlNodePtr> &projects)
{
    // The descent goes through every element, so projects are found at whatever depth they are
    // nested, and their order is that of the document.
    for (xmlNodePtr child : Xml::childElements(node)) {
        if (Xml::name(child) == u"project")
            projects.push_back(child);
        collectProjects(child, projects);
    }
}

// With a selection, the first project of exactly that name is returned, however many there are.
// Without one, the document must hold a single project, since picking one of several would be a
// guess.
xmlNodePtr chooseProject(xmlNodePtr root, const std::optional<QString> &selection)
{
    std::vector<xmlNodePtr> projects;
    collectProjects(root, projects);
    if (projects.empty())
        throw FCPXMLImportError::noProject();
    QStringList names;
    // The placeholder is for the error messages only. The comparison below uses the raw attribute,
    // so asking for "(unnamed)" does not match a project that has no name.
    for (xmlNodePtr project : projects)
        names.append(modelAttr(project, "name").value_or(QStringLiteral("(unnamed)")));
    if (selection) {
        for (xmlNodePtr project : projects) {
            if (modelAttr(project, "name") == selection)
                return project;
        }
        throw FCPXMLImportError::projectNotFound(*selection, names);
    }
    if (projects.size() > 1)
        throw FCPXMLImportError::multipleProjects(names);
    return projects.front();
}

// Places the children of the first spine one after another. A sequence without a spine is not an
// error; it leaves the storyline empty.
void readSpine(xmlNodePtr sequence, Model &model)
{
    const auto spines = Xml::childElements(sequence, "spine");
    if (spines.empty())
        return;
    const double tcStart = model.sequence.tcStartSeconds;
    // The cursor runs in the sequence's own timecode, whereas an item's absoluteStart counts from
    // tcStart. That is why tcStart is added back when the cursor advances.
    double cursor = tcStart;
    qsizetype index = 0;
    const auto elements = Xml::childElements(spines.front());
    // One allocation for a long storyline: growing it step by step holds two copies at once.
    model.sequence.spine.reserve(qsizetype(elements.size()));
    for (xmlNodePtr element : elements) {
        const QString name = Xml::name(element);
        // The index advances for every child, including those that yield no item, so the path
        // names the element's true position: "spine[2]/title" is the third child of the spine.
        const QString path = QStringLiteral("spine[%1]/").arg(index++) + (name.isEmpty() ? QStringLiteral("?") : name);
        auto item = parseStoryItem(element, path, model.parseFindings, 0, tcStart, cursor);
        if (!item)
            continue;
        // The cursor moves to the item's end: with tcStart 3600, an item at 0 lasting 10 puts it
        // at 3610. A transition overlaps its neighbours instead of taking up time, so counting it
        // would push each later item that relies on the cursor too far along.
        if (item->kind != Model::StoryItem::Kind::transition)
            cursor = tcStart + item->absoluteStart + item->duration;
        model.sequence.spine.append(std::move(*item));
    }
}

} // namespace

Model FCPXMLImportModel::read(const QByteArray &xmlData, const std::optional<QString> &projectSelection)
{
    XmlDocument document;
    try {
        // These checks work on the raw bytes and must precede the parse, whose tree is the cost
        // they guard against. They sit inside the try so that an XmlError from any of them is
        // reported as notXML; documentTooLarge is of another type and passes the catch untouched.
        checkXmlAttributeCounts(xmlData);
        const qint64 memory = MachineMemory::physicalBytes();
        const FCPXMLDocumentCensus census = FCPXMLDocumentCensus::take(xmlData, memory);
        if (census.estimatedMemory() > memory)
            throw FCPXMLImportError::documentTooLarge(census, memory);
        // Blank nodes are kept so that text made only of spaces stays in the tree for the readers.
        document = XmlDocument::parse(xmlData, XmlParseOptions{.keepBlankNodes = true, .loadDtd = false});
    } catch (const XmlError &error) {
        throw FCPXMLImportError::notXML(error.description());
    }
    xmlNodePtr root = document.root();
    if (!root || Xml::name(root) != u"fcpxml")
        throw FCPXMLImportError::notXML(QStringLiteral("root element is not <fcpxml>"));

    Model model;
    // Must run before the format lookup below, which finds nothing until formatsByID is filled.
    readResources(root, model);
    xmlNodePtr project = chooseProject(root, projectSelection);
    model.project.name = modelAttr(project, "name").value_or(QStringLiteral("(unnamed)"));
    // The event is taken only from the direct parent. A project placed straight under some other
    // element leaves eventName empty.
    if (project->parent && project->parent->type == XML_ELEMENT_NODE && Xml::name(project->parent) == u"event")
        model.project.eventName = modelAttr(project->parent, "name");

    const auto sequences = Xml::childElements(project, "sequence");
    if (sequences.empty())
        throw FCPXMLImportError::noSequence(model.project.name);
    xmlNodePtr sequence = sequences.front();

    const auto formatID = modelAttr(sequence, "format");
    // A sequence without a format attribute takes the same route as one with an unknown id: both
    // give end(), which the next test catches before the iterator is dereferenced.
    const auto format = formatID ? model.formatsByID.find(*formatID) : model.formatsByID.end();
    if (format == model.formatsByID.end() || !format->second.width || !format->second.height || !format->second.frameDuration
        || format->second.frameDuration->numerator == 0)
        throw FCPXMLImportError::missingSequenceFormat(model.project.name);
    model.sequence.formatID = format->first;
    model.sequence.width = *format->second.width;
    model.sequence.height = *format->second.height;
    // The rate is the inverse of the frame duration, so 1001/30000s gives 30000/1001, about 29.97
    // fps. The numerator has just been checked, as a zero would divide here.
    model.sequence.exactFPS = double(format->second.frameDuration->denominator) / double(format->second.frameDuration->numerator);
    const TimeAttribute tcStart = timeAttribute(sequence, "tcStart");
    // readSpine takes its origin from this field, so it has to be set before that call; otherwise
    // a sequence starting at 3600 would be laid out as if it began at 0.
    model.sequence.tcStartSeconds = tcStart.seconds().value_or(0);
    readSpine(sequence, model);
    const TimeAttribute duration = timeAttribute(sequence, "duration");
    // Left empty when the sequence states no duration; it is not worked out from the storyline.
    model.sequence.durationSeconds = duration.seconds();
    return model;
}

} // namespace quorvel
