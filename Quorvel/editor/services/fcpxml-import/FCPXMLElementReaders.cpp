/*
 * Turns the child elements and attributes of a story element into plain values of the import
 * model. Attribute text goes through strict number and time parsing, which gives nothing for text
 * it cannot read; each element reader then decides whether that means a default, a skipped entry
 * or no result at all. The readers share no state, and readTimeMap is the one that also reports
 * what it ignored, through the findings list its caller passes in.
 */
#include "Quorvel/editor/services/fcpxml-import/FCPXMLElementReaders.h"

#include "platform/foundation/NumberParsing.h"
#include "platform/foundation/XmlDocument.h"

#include <QRegularExpression>
#include <QStringList>

namespace quorvel::FCPXMLElementReaders {

using Model = FCPXMLImportModel;
using Severity = FCPXMLConversionFinding::Severity;

namespace {

// Tabs and the Unicode space separators count, the no-break space among them; line breaks do not.
bool isHorizontalBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedHorizontally(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalBlank(text.at(begin)))
        ++begin;
    while (end > begin && isHorizontalBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Splits at the plain space alone, so "1  2" gives two pieces, while two numbers with a tab
// between them stay one piece that decimalNumber then refuses.
QStringList spacePieces(const std::optional<QString> &text)
{
    return text ? text->split(u' ', Qt::SkipEmptyParts) : QStringList{};
}

// Pieces that are no number are left out and the later ones move up: "x 5 6" gives 5 and 6. A
// position in the result need not match the position in the text.
QList<double> numbersOf(const std::optional<QString> &text)
{
    QList<double> numbers;
    for (const QString &piece : spacePieces(text)) {
        if (const auto number = decimalNumber(piece))
            numbers.append(*number);
    }
    return numbers;
}

std::optional<QString> attr(xmlNodePtr element, const char *name) { return Xml::attribute(element, name); }

xmlNodePtr firstChild(xmlNodePtr element, const char *name)
{
    const auto children = Xml::childElements(element, name);
    return children.empty() ? nullptr : children.front();
}

} // namespace

TimeAttribute timeAttribute(xmlNodePtr element, const char *attribute)
{
    return {FCPXMLRationalTime::parse(attr(element, attribute))};
}

std::optional<double> decimalNumber(const std::optional<QString> &text)
{
    // The pattern settles what counts as a number before the conversion sees the text: "5.", ".5"
    // and "-1e3" pass, "5 " and "0x10" do not. Unlike $, \z also refuses a trailing line break.
    static const QRegularExpression pattern(QStringLiteral("\\A[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?\\z"));
    if (!text || !pattern.match(*text).hasMatch())
        return std::nullopt;
    return parseCLocaleDouble(*text);
}

std::optional<qint64> decimalInteger(const std::optional<QString> &text)
{
    return text ? parseDecimalInt64(*text) : std::nullopt;
}

std::optional<std::pair<double, double>> numberPair(const std::optional<QString> &text)
{
    const QList<double> numbers = numbersOf(text);
    if (numbers.isEmpty())
        return std::nullopt;
    // "1.5" gives (1.5, 1.5) and "1 2 3" gives (1, 2).
    return std::pair{numbers.at(0), numbers.size() > 1 ? numbers.at(1) : numbers.at(0)};
}

// Absent text and a written "0 0" look the same in this result; a caller that must tell them apart
// uses numberPair or tests the attribute first.
std::pair<double, double> parseNumberPair(const std::optional<QString> &text)
{
    return numberPair(text).value_or(std::pair{0.0, 0.0});
}

Model::AdjustTransform readAdjustTransform(xmlNodePtr element)
{
    Model::AdjustTransform transform;
    std::tie(transform.positionX, transform.positionY) = parseNumberPair(attr(element, "position"));
    // Assigned only when the attribute is there: parseNumberPair would turn a missing scale into
    // 0, 0, where the model's own default has to stay.
    if (const auto scale = attr(element, "scale"))
        std::tie(transform.scaleX, transform.scaleY) = parseNumberPair(scale);
    transform.rotation = decimalNumber(attr(element, "rotation")).value_or(0);
    for (xmlNodePtr param : Xml::childElements(element, "param")) {
        // Param names match in any case. Where two params share a name, the later one replaces the
        // keyframes of the earlier, even with an empty list.
        const QString lower = attr(param, "name").value_or(QString()).toLower();
        if (lower == u"position")
            transform.positionKeyframes = readTransformKeyframes(param);
        else if (lower == u"scale")
            transform.scaleKeyframes = readTransformKeyframes(param);
        else if (lower == u"rotation")
            transform.rotationKeyframes = readTransformKeyframes(param);
    }
    return transform;
}

// Reads the first keyframeAnimation child and keeps document order without sorting. Values stay
// text, since this one reader serves pairs (position, scale) as well as single numbers (rotation,
// amount).
QList<Model::TransformKeyframe> readTransformKeyframes(xmlNodePtr param)
{
    QList<Model::TransformKeyframe> keyframes;
    xmlNodePtr animation = firstChild(param, "keyframeAnimation");
    if (!animation)
        return keyframes;
    for (xmlNodePtr keyframe : Xml::childElements(animation, "keyframe")) {
        const auto time = FCPXMLRationalTime::parse(attr(keyframe, "time"));
        const auto value = attr(keyframe, "value");
        // A keyframe without a usable time or a value is passed over with no finding; a missing
        // interp or curve does not cost the keyframe.
        if (time && value)
            keyframes.append({*time, *value, attr(keyframe, "interp"), attr(keyframe, "curve")});
    }
    return keyframes;
}

std::optional<Model::AdjustCrop> readAdjustCrop(xmlNodePtr element)
{
    xmlNodePtr rect = nullptr;
    // The order of the names is the order of preference, whatever the mode attribute says: with a
    // crop-rect and a trim-rect both present, the crop-rect is read.
    for (const char *name : {"crop-rect", "trim-rect", "pan-rect"}) {
        if ((rect = firstChild(element, name)))
            break;
    }
    if (!rect)
        return std::nullopt;
    Model::AdjustCrop crop;
    crop.mode = attr(element, "mode").value_or(QStringLiteral("trim"));
    crop.left = decimalNumber(attr(rect, "left")).value_or(0);
    crop.top = decimalNumber(attr(rect, "top")).value_or(0);
    crop.right = decimalNumber(attr(rect, "right")).value_or(0);
    crop.bottom = decimalNumber(attr(rect, "bottom")).value_or(0);
    return crop;
}

std::optional<double> parseVolumeAmount(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString rest = trimmedHorizontally(*text);
    if (rest.isEmpty())
        return std::nullopt;
    // The suffix is dropped without converting anything: "-6dB", "-6DB" and "-6" all give -6. A
    // bare "dB" leaves empty text, which decimalNumber refuses.
    if (rest.toLower().endsWith(u"db"))
        rest.chop(2);
    return decimalNumber(rest);
}

std::optional<Model::FadeEnvelope> readFadeEnvelope(xmlNodePtr element)
{
    // Fades may sit in the element itself or in one of its params. The element goes first, so its
    // own fades win.
    std::vector<xmlNodePtr> places{element};
    for (xmlNodePtr param : Xml::childElements(element, "param"))
        places.push_back(param);
    xmlNodePtr fadeIn = nullptr;
    xmlNodePtr fadeOut = nullptr;
    for (xmlNodePtr place : places) {
        // Each fade is searched for separately, so the two may come from different places.
        if (!fadeIn)
            fadeIn = firstChild(place, "fadeIn");
        if (!fadeOut)
            fadeOut = firstChild(place, "fadeOut");
    }
    if (!fadeIn && !fadeOut)
        return std::nullopt;
    Model::FadeEnvelope envelope;
    if (fadeIn) {
        // An unusable duration leaves the seconds without a value, but the envelope is still
        // returned with its type.
        envelope.fadeInSeconds = timeAttribute(fadeIn, "duration").seconds();
        envelope.fadeInType = attr(fadeIn, "type");
    }
    if (fadeOut) {
        envelope.fadeOutSeconds = timeAttribute(fadeOut, "duration").seconds();
        envelope.fadeOutType = attr(fadeOut, "type");
    }
    return envelope;
}

QList<Model::TransformKeyframe> readAmountKeyframes(xmlNodePtr element)
{
    for (xmlNodePtr param : Xml::childElements(element, "param")) {
        if (attr(param, "name").value_or(QString()).compare(u"amount", Qt::CaseInsensitive) != 0)
            continue;
        // An "amount" param without usable keyframes does not end the search, as a later one may
        // be animated.
        if (QList<Model::TransformKeyframe> keyframes = readTransformKeyframes(param); !keyframes.isEmpty())
            return keyframes;
    }
    return {};
}

QList<Model::TimeMapPoint> readTimeMap(xmlNodePtr timeMap, const QString &itemPath, QList<FCPXMLConversionFinding> &findings,
                                       double itemStart, double itemDuration)
{
    QList<Model::TimeMapPoint> points;
    for (xmlNodePtr point : Xml::childElements(timeMap, "timept")) {
        const auto time = FCPXMLRationalTime::parse(attr(point, "time"));
        const auto value = FCPXMLRationalTime::parse(attr(point, "value"));
        if (time && value) {
            points.append({*time, *value, attr(point, "interp")});
            continue;
        }
        // The item's start and duration serve only to place this finding. Each malformed point
        // gets its own, and the other points are kept.
        findings.append({Severity::dropped, itemPath + QStringLiteral("/timeMap"), itemStart, itemDuration,
                         QStringLiteral("timept"), QStringLiteral("Malformed timept attribute; the point was ignored.")});
    }
    return points;
}

Model::VideoFilter readVideoFilter(xmlNodePtr element)
{
    Model::VideoFilter filter{attr(element, "ref"), attr(element, "name"), {}};
    for (xmlNodePtr param : Xml::childElements(element, "param")) {
        const auto name = attr(param, "name");
        const auto value = attr(param, "value");
        if (name && value)
            filter.params.insert(*name, *value);
    }
    return filter;
}

std::optional<Model::CaptionBlock> readCaptionBlock(xmlNodePtr element, const QString &path, double parentTimelineStart,
                                                    double parentSourceStart)
{
    QStringList pieces;
    for (xmlNodePtr text : Xml::childElements(element, "text"))
        pieces.append(Xml::text(text).trimmed());
    const QString text = pieces.join(u' ');
    const auto duration = timeAttribute(element, "duration").seconds();
    // A missing duration counts as 0 and fails here with zero and negative ones, so the
    // dereference of duration below has a value.
    if (text.isEmpty() || !(duration.value_or(0) > 0))
        return std::nullopt;
    // The offset is in the parent's source time. With a parent that starts at 3600 in its source
    // and at 10 on the timeline, an offset of 3605 lands at 3605 - 3600 + 10 = 15; without an
    // offset the caption starts with its parent, at 10.
    const double offset = timeAttribute(element, "offset").seconds().value_or(parentSourceStart);
    return Model::CaptionBlock{text, offset - parentSourceStart + parentTimelineStart, *duration, attr(element, "role"), path};
}

std::optional<Model::TextStyleInfo> readTitleTextStyle(xmlNodePtr title)
{
    xmlNodePtr textElement = firstChild(title, "text");
    const QString text = textElement ? Xml::text(textElement).trimmed() : QString();
    xmlNodePtr style = nullptr;
    // The first style definition goes before the first styled run inside the text, which is the
    // fallback. Further styles of a title with several are not read.
    if (xmlNodePtr definition = firstChild(title, "text-style-def"))
        style = firstChild(definition, "text-style");
    if (!style && textElement)
        style = firstChild(textElement, "text-style");
    if (!style && text.isEmpty())
        return std::nullopt;
    Model::TextStyleInfo info;
    info.text = text;
    for (xmlNodePtr param : Xml::childElements(title, "param")) {
        // The case matters here, unlike in readAdjustTransform. The last such param with at least
        // two numbers wins, and a single number is not doubled.
        if (attr(param, "name") != QStringLiteral("Position"))
            continue;
        const QList<double> numbers = numbersOf(attr(param, "value"));
        if (numbers.size() >= 2)
            info.positionParam = std::pair{numbers.at(0), numbers.at(1)};
    }
    if (style) {
        info.fontName = attr(style, "font");
        info.fontSize = decimalNumber(attr(style, "fontSize"));
        info.fontColor = attr(style, "fontColor");
        info.alignment = attr(style, "alignment");
        info.strokeColor = attr(style, "strokeColor");
        info.strokeWidth = decimalNumber(attr(style, "strokeWidth"));
        info.bold = attr(style, "bold") == QStringLiteral("1");
        info.italic = attr(style, "italic") == QStringLiteral("1");
    }
    return info;
}

} // namespace quorvel::FCPXMLElementReaders
