/*
 * Turns FCPXML text into a YAML draft of assets, tracks and steps. buildPreview parses the text,
 * labels the assets that have a source, then walks the first spine depth-first. The walk carries
 * start time and lane down the tree and collects clips and warnings in one shared PreviewContext.
 * Clips are sorted only after the walk, and both the track list and the steps are written from
 * that sorted list. Content that cannot be shown ends as a warning, while unreadable XML or a
 * missing root throws.
 */
#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/NumberParsing.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/XmlDocument.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

using Service = FCPXMLProfileService;

// The walk stops at these elements: they give one warning, and their children are not visited, so
// clips nested inside them never reach the preview.
bool isSkipped(const FCPXMLElement &element)
{
    for (const char *name : {"audition", "compound-clip", "mc-clip", "multicam", "ref-clip", "sync-clip", "transition"}) {
        if (element.isNamed(name))
            return true;
    }
    return false;
}

// Elements that may become a step. Anything else that is not skipped, such as a spine, only passes
// its start and lane on to its children.
bool isStepElement(const FCPXMLElement &element)
{
    for (const char *name : {"asset-clip", "video", "audio", "title", "caption"}) {
        if (element.isNamed(name))
            return true;
    }
    return false;
}

// One step of the preview.
struct PreviewClip {
    // The YAML key of the step, which kindOf later maps to the type of its track.
    QString operation;
    std::optional<QString> assetLabel;
    std::optional<QString> text;
    // Seconds from the start of the preview, with the offsets of all enclosing elements already
    // added.
    double start = 0;
    double duration = 0;
    qint64 lane = 0;
    // An empty value leaves its key out of the YAML, which differs from writing 0. The volume is a
    // linear factor, not decibels.
    std::optional<double> transformX, transformY, scaleX, scaleY, rotation, volume;
};

// Shared by the whole walk. The two tables are held by reference, so they must outlive the context
// and be complete before the walk begins.
struct PreviewContext {
    const Service::AssetTable &resources;
    const QHash<QString, QString> &assetLabels;
    double width = 0;
    double height = 0;
    QStringList warnings;
    std::vector<PreviewClip> clips;
};

// Rounds to three decimals, then drops trailing zeros: 1.0 / 3 gives "0.333", and 1.5 is first
// formatted as "1.500" and cut to "1.5".
QString previewNumber(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    const double rounded = std::round(value * 1000) / 1000;
    if (rounded == std::trunc(rounded)) {
        // The bound lies just below the qint64 maximum, so the cast cannot overflow. Going through
        // an integer also turns a negative zero, as from -0.0001, into "0".
        if (std::fabs(rounded) < 9.2e18)
            return QString::number(qint64(rounded));
        return formatShortest(rounded);
    }
    QString text = formatFixed(rounded, 3);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// Negative lanes are named by their magnitude. It is computed as -(lane + 1), then plus 1 as
// unsigned, so the smallest qint64 is never negated directly; lane -1 gives 0, then 1, hence
// "fcp_audio_lane_1".
QString previewTrackName(qint64 lane)
{
    if (lane == 0)
        return QStringLiteral("fcp_primary");
    if (lane > 0)
        return QStringLiteral("fcp_lane_") + QString::number(lane);
    // The magnitude of the smallest lane fits only unsigned.
    return QStringLiteral("fcp_audio_lane_") + QString::number(quint64(-(lane + 1)) + 1);
}

// A YAML double-quoted scalar; line breaks and control characters are escaped so that a
// value can never end its line or start a key of its own.
QString quoted(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        // Works on single UTF-16 units. The halves of a surrogate pair match none of the escapes
        // below, so characters outside the basic plane pass through unchanged.
        const char16_t u = c.unicode();
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('"'))
            out += QStringLiteral("\\\"");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F))
            out += QStringLiteral("\\x") + QStringLiteral("%1").arg(uint(u), 2, 16, QLatin1Char('0')).toUpper();
        else if (u == 0x2028 || u == 0x2029 || u == 0xFEFF)
            out += QStringLiteral("\\u") + QStringLiteral("%1").arg(uint(u), 4, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

struct Transform {
    std::optional<double> x, y, scaleX, scaleY, rotation;
};

// Each value is read on its own, so an unreadable position still leaves scale and rotation usable.
// Without an adjust-transform every field stays empty.
Transform previewTransform(FCPXMLElement element, double width, double height)
{
    Transform transform;
    const FCPXMLElement adjustment = Service::firstElement("adjust-transform", element);
    if (!adjustment)
        return transform;
    if (const auto position = Service::parseNumberPair(adjustment.attribute("position").value_or(QString()))) {
        // Position is expressed in halves of the canvas, with the vertical sign reversed. The
        // lower bound of 1 prevents a division by zero on an empty canvas.
        transform.x = position->x / std::max(width / 2, 1.0);
        transform.y = -position->y / std::max(height / 2, 1.0);
    }
    if (const auto scale = Service::parseNumberPair(adjustment.attribute("scale").value_or(QString()))) {
        transform.scaleX = scale->x / 100;
        transform.scaleY = scale->y / 100;
    }
    transform.rotation = parseCLocaleDouble(adjustment.attribute("rotation").value_or(QString()));
    return transform;
}

// Tries the first non-blank text-style, then the element's own text, then its name attribute, and
// at last the fixed word "Title".
QString previewText(FCPXMLElement element)
{
    if (const FCPXMLElement style = Service::firstElement("text-style", element)) {
        const QString text = Text::trimmingWhitespaceAndNewlines(style.textContent());
        if (!text.isEmpty())
            return text;
    }
    if (element.hasTextNode())
        return Text::trimmingWhitespaceAndNewlines(element.textContent());
    return element.attribute("name").value_or(QStringLiteral("Title"));
}

// Builds one step, or adds a warning and returns nothing. The caller goes on to the element's
// children in both cases, so a rejected clip does not hide what is attached to it.
std::optional<PreviewClip> previewClip(FCPXMLElement element, const QString &name, qint64 lane, double start,
                                       PreviewContext &context)
{
    const QString at = QLatin1Char('<') + name + QStringLiteral("> at ") + previewNumber(start);
    const std::optional<double> duration = Service::fcpxmlTimeSeconds(element.attribute("duration"));
    // The negated comparison also rejects NaN, which a test for <= 0 would let through.
    if (!duration || !(*duration > 0)) {
        context.warnings << at + QStringLiteral("s has no positive duration and was skipped.");
        return std::nullopt;
    }
    PreviewClip clip;
    clip.start = start;
    clip.duration = *duration;
    clip.lane = lane;
    // Text elements return before the resource lookup, because a title's ref names an effect and
    // would not be found among the assets.
    if (element.isNamed("title") || element.isNamed("caption")) {
        clip.operation = element.isNamed("title") ? QStringLiteral("add_text") : QStringLiteral("add_caption");
        clip.text = previewText(element);
        return clip;
    }
    const std::optional<QString> ref = element.attribute("ref");
    if (!ref || !context.resources.contains(*ref)) {
        context.warnings << at + QStringLiteral("s has no resolvable resource and was skipped.");
        return std::nullopt;
    }
    // A known resource can still lack a label: buildPreview gives none to an asset without a src.
    if (!context.assetLabels.contains(*ref)) {
        context.warnings << QStringLiteral("Resource ") + *ref + QStringLiteral(" has no preview asset label and was skipped.");
        return std::nullopt;
    }
    const Service::Resource &resource = context.resources[*ref];
    // The order of the tests matters. An audio element gives add_audio even when its asset also
    // has video; an asset-clip whose asset has both picture and sound, and is no still, falls
    // through to add_video.
    if (element.isNamed("audio") || (resource.hasAudio && !resource.hasVideo))
        clip.operation = QStringLiteral("add_audio");
    else if (resource.isStill || element.isNamed("video"))
        clip.operation = QStringLiteral("add_image");
    else
        clip.operation = QStringLiteral("add_video");
    clip.assetLabel = context.assetLabels.value(*ref);
    const Transform transform = previewTransform(element, context.width, context.height);
    clip.transformX = transform.x;
    clip.transformY = transform.y;
    clip.scaleX = transform.scaleX;
    clip.scaleY = transform.scaleY;
    clip.rotation = transform.rotation;
    if (const FCPXMLElement volume = Service::firstElement("adjust-volume", element)) {
        QString amount = volume.attribute("amount").value_or(QString());
        amount.remove(QStringLiteral("dB"));
        // Decibels become an amplitude factor: "0dB" gives 1, and "-6dB" gives 10^(-0.3), about
        // 0.501. An unreadable amount leaves the volume unset.
        if (const std::optional<double> decibels = parseCLocaleDouble(amount))
            clip.volume = std::pow(10.0, *decibels / 20);
    }
    return clip;
}

// Lane and start are passed by value, so a change made for one element reaches its descendants but
// not its siblings.
void walkPreviewElement(FCPXMLElement element, qint64 lane, double start, PreviewContext &context)
{
    // A missing or unreadable offset counts as 0, which puts the element at its parent's start.
    const double offset = Service::fcpxmlTimeSeconds(element.attribute("offset")).value_or(0);
    // An element without a readable lane of its own keeps the lane of its parent.
    if (const std::optional<qint64> ownLane = parseDecimalInt64(element.attribute("lane").value_or(QString())))
        lane = *ownLane;
    const QString name = element.name();
    if (isSkipped(element)) {
        // The text holds no position, so repeated elements of one name collapse into a single
        // warning when buildPreview removes duplicates.
        context.warnings << QLatin1Char('<') + name + QStringLiteral("> is skipped by the MVP preview adapter.");
        return;
    }
    // Offsets add up along the path: a clip at 5 s with a child at offset 2 s puts the child at 7
    // s.
    const double ownStart = start + offset;
    if (isStepElement(element)) {
        if (std::optional<PreviewClip> clip = previewClip(element, name, lane, ownStart, context))
            context.clips.push_back(std::move(*clip));
    }
    for (const FCPXMLElement &child : element.childElements())
        walkPreviewElement(child, lane, ownStart, context);
}

// Both text operations share one kind, and any operation not tested here counts as video.
QString kindOf(const QString &operation)
{
    if (operation == QStringLiteral("add_audio"))
        return QStringLiteral("audio");
    if (operation == QStringLiteral("add_text") || operation == QStringLiteral("add_caption"))
        return QStringLiteral("text");
    if (operation == QStringLiteral("add_image"))
        return QStringLiteral("image");
    return QStringLiteral("video");
}

// The six spaces place the key inside the current step's mapping, level with the keys buildPreview
// writes itself.
void appendOptional(QStringList &lines, const char *key, const std::optional<double> &value)
{
    if (value)
        lines << QStringLiteral("      ") + QLatin1String(key) + QStringLiteral(": ") + previewNumber(*value);
}

} // namespace

FCPXMLProfilePreviewResult FCPXMLProfileService::buildPreview(const QString &xml)
{
    // An unpaired surrogate has no UTF-8 form, so such text is refused before the conversion could
    // alter it.
    if (!xml.isValidUtf16())
        throw FCPXMLProfileError::invalidXML(QStringLiteral("Input could not be encoded as UTF-8."));
    XmlDocument document;
    try {
        document = XmlDocument::parse(xml.toUtf8(), XmlParseOptions{.keepBlankNodes = false});
    } catch (const XmlError &error) {
        // Parser errors are rethrown as the service's own error, so callers handle one type for
        // unreadable input.
        throw FCPXMLProfileError::invalidXML(error.description());
    }
    const FCPXMLElement root(document.root());
    if (!root)
        throw FCPXMLProfileError::missingRoot();

    const AssetTable resources = assetResources(root);
    const SequenceCanvas canvas = sequenceCanvas(root);
    QHash<QString, QString> assetLabels;
    QStringList assetLines;
    QStringList warnings;
    // A QMap iterates in key order, so labels follow the sorted ids and not the document: r1, r10,
    // r2 become asset_1, asset_2, asset_3.
    for (const Resource &resource : resources) {
        if (!resource.src || resource.src->isEmpty()) {
            warnings << QStringLiteral("Resource ") + resource.id + QStringLiteral(" has no original-media src and was skipped in preview assets.");
            continue;
        }
        // Numbered by the labels given so far, so a resource skipped above leaves no gap.
        const QString label = QStringLiteral("asset_") + QString::number(assetLabels.size() + 1);
        assetLabels.insert(resource.id, label);
        const QUrl url(*resource.src);
        // Only a valid file URL becomes a local path, with percent escapes decoded; any other src
        // is kept as written.
        const QString path = url.isValid() && url.scheme() == QStringLiteral("file") ? url.toLocalFile() : *resource.src;
        assetLines << QStringLiteral("  ") + label + QStringLiteral(": ") + quoted(path);
    }

    PreviewContext context{resources, assetLabels, double(canvas.width), double(canvas.height), {}, {}};
    if (const FCPXMLElement spine = firstElement("spine", root))
        walkPreviewElement(spine, 0, 0, context);
    // Orders by start, then lane. The stable sort keeps clips equal in both in the order the walk
    // found them, so the same document gives the same YAML.
    std::stable_sort(context.clips.begin(), context.clips.end(), [](const PreviewClip &a, const PreviewClip &b) {
        return a.start < b.start || (a.start == b.start && a.lane < b.lane);
    });
    // One track per used lane, in ascending order. insert replaces, so the last clip of a lane in
    // sorted order decides its kind.
    QMap<qint64, QString> trackKinds;
    for (const PreviewClip &clip : context.clips)
        trackKinds.insert(clip.lane, kindOf(clip.operation));

    QStringList lines = {QStringLiteral("draft:"), QStringLiteral("  width: ") + QString::number(canvas.width),
                         QStringLiteral("  height: ") + QString::number(canvas.height),
                         QStringLiteral("  fps: ") + QString::number(canvas.frameRate), QString(), QStringLiteral("assets:")};
    // Empty sections are written as {} or [], since a bare key would read as null in YAML.
    lines << (assetLines.isEmpty() ? QStringList{QStringLiteral("  {}")} : assetLines);
    lines << QString() << QStringLiteral("tracks:");
    if (trackKinds.isEmpty())
        lines << QStringLiteral("  []");
    for (auto it = trackKinds.cbegin(); it != trackKinds.cend(); ++it) {
        lines << QStringLiteral("  - add_track:") << QStringLiteral("      type: ") + it.value()
              << QStringLiteral("      name: ") + previewTrackName(it.key())
              << QStringLiteral("      z_index: ") + QString::number(it.key());
    }
    lines << QString() << QStringLiteral("steps:");
    if (context.clips.empty())
        lines << QStringLiteral("  []");
    for (const PreviewClip &clip : context.clips) {
        lines << QStringLiteral("  - ") + clip.operation + QLatin1Char(':');
        // A step has either a resource or a text, as previewClip returns text clips before it sets
        // a label.
        if (clip.assetLabel)
            lines << QStringLiteral("      resource: $assets.") + *clip.assetLabel;
        if (clip.text)
            lines << QStringLiteral("      text: ") + quoted(*clip.text);
        lines << QStringLiteral("      start: ") + previewNumber(clip.start)
              << QStringLiteral("      duration: ") + previewNumber(clip.duration)
              << QStringLiteral("      track_name: ") + previewTrackName(clip.lane);
        appendOptional(lines, "transform_x", clip.transformX);
        appendOptional(lines, "transform_y", clip.transformY);
        appendOptional(lines, "scale_x", clip.scaleX);
        appendOptional(lines, "scale_y", clip.scaleY);
        appendOptional(lines, "rotation", clip.rotation);
        appendOptional(lines, "volume", clip.volume);
    }

    FCPXMLProfilePreviewResult result;
    result.yaml = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    result.warnings = sortedUniqueTexts(warnings + context.warnings);
    result.segmentCount = qint64(context.clips.size());
    return result;
}

QString FCPXMLProfileService::previewNumber(double value)
{
    // The namespace qualifier is required: the bare name would find this member first and recurse
    // without end.
    return quorvel::previewNumber(value);
}

QString FCPXMLProfileService::previewTrackName(qint64 lane)
{
    return quorvel::previewTrackName(lane);
}

} // namespace quorvel
