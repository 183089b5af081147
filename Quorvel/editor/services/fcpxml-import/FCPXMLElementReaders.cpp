#include "Quorvel/editor/services/fcpxml-import/FCPXMLElementReaders.h"

#include "platform/foundation/NumberParsing.h"
#include "platform/foundation/XmlDocument.h"

#include <QRegularExpression>
#include <QStringList>

namespace quorvel::FCPXMLElementReaders {

using Model = FCPXMLImportModel;
using Severity = FCPXMLConversionFinding::Severity;

namespace {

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

QStringList spacePieces(const std::optional<QString> &text)
{
    return text ? text->split(u' ', Qt::SkipEmptyParts) : QStringList{};
}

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

// Why a written time gives none.
QString unreadableTimeReason(const QString &written)
{
    static const QRegularExpression integer(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    const QString text = trimmedHorizontally(written);
    if (text.endsWith(u's')) {
        const QString rest = text.chopped(1);
        const qsizetype slash = rest.indexOf(u'/');
        if (slash >= 0 && integer.match(rest.left(slash)).hasMatch() && integer.match(rest.mid(slash + 1)).hasMatch())
            return parseDecimalInt64(rest.mid(slash + 1)) == 0 ? QStringLiteral("its denominator is 0")
                                                               : QStringLiteral("its numbers do not fit 64 bits");
        if (slash < 0 && decimalNumber(rest))
            return QStringLiteral("it is too large to count in microseconds");
    }
    return QStringLiteral("it is not a number of seconds such as 10s, 1.5s or 1001/30000s");
}

// A written value as a finding shows it: whole when short, else its head.
QString shownValue(const QString &written)
{
    constexpr qsizetype longest = 40;
    return written.size() <= longest ? written : written.left(longest) + QStringLiteral("...");
}

} // namespace

TimeAttribute timeAttribute(xmlNodePtr element, const char *attribute)
{
    const auto written = attr(element, attribute);
    if (!written)
        return {};
    if (const auto time = FCPXMLRationalTime::parse(written))
        return {time, std::nullopt};
    return {std::nullopt, written};
}

void reportUnreadableTime(const TimeAttribute &time, const char *attribute, const QString &path, std::optional<double> timelineStart,
                          const QString &instead, QList<FCPXMLConversionFinding> &findings, Severity severity)
{
    if (!time.unreadable)
        return;
    findings.append({severity, path, timelineStart, std::nullopt,
                     QString::fromLatin1(attribute) + QStringLiteral(" \"") + shownValue(*time.unreadable) + u'"',
                     QStringLiteral("Cannot be read as a time: ") + unreadableTimeReason(*time.unreadable) + QStringLiteral("; ")
                         + instead + u'.'});
}

std::optional<double> decimalNumber(const std::optional<QString> &text)
{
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
    return std::pair{numbers.at(0), numbers.size() > 1 ? numbers.at(1) : numbers.at(0)};
}

std::pair<double, double> parseNumberPair(const std::optional<QString> &text)
{
    return numberPair(text).value_or(std::pair{0.0, 0.0});
}

Model::AdjustTransform readAdjustTransform(xmlNodePtr element, const QString &path, double itemStart, QList<FCPXMLConversionFinding> &findings)
{
    Model::AdjustTransform transform;
    std::tie(transform.positionX, transform.positionY) = parseNumberPair(attr(element, "position"));
    if (const auto scale = attr(element, "scale"))
        std::tie(transform.scaleX, transform.scaleY) = parseNumberPair(scale);
    transform.rotation = decimalNumber(attr(element, "rotation")).value_or(0);
    for (xmlNodePtr param : Xml::childElements(element, "param")) {
        const auto name = attr(param, "name");
        if (!name)
            continue;
        const QString lower = name->toLower();
        const QString keyframesPath = path + QStringLiteral("/adjust-transform/") + *name;
        if (lower == u"position")
            transform.positionKeyframes = readTransformKeyframes(param, keyframesPath, itemStart, findings);
        else if (lower == u"scale")
            transform.scaleKeyframes = readTransformKeyframes(param, keyframesPath, itemStart, findings);
        else if (lower == u"rotation")
            transform.rotationKeyframes = readTransformKeyframes(param, keyframesPath, itemStart, findings);
    }
    return transform;
}

QList<Model::TransformKeyframe> readTransformKeyframes(xmlNodePtr param, const QString &path, double itemStart,
                                                       QList<FCPXMLConversionFinding> &findings)
{
    QList<Model::TransformKeyframe> keyframes;
    xmlNodePtr animation = firstChild(param, "keyframeAnimation");
    if (!animation)
        return keyframes;
    for (xmlNodePtr keyframe : Xml::childElements(animation, "keyframe")) {
        const TimeAttribute time = timeAttribute(keyframe, "time");
        reportUnreadableTime(time, "keyframe time", path, itemStart, QStringLiteral("the keyframe was ignored"), findings,
                             Severity::dropped);
        const auto value = attr(keyframe, "value");
        if (time.time && value)
            keyframes.append({*time.time, *value, attr(keyframe, "interp"), attr(keyframe, "curve")});
    }
    return keyframes;
}

std::optional<Model::AdjustCrop> readAdjustCrop(xmlNodePtr element)
{
    xmlNodePtr rect = nullptr;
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
    if (rest.toLower().endsWith(u"db"))
        rest.chop(2);
    return decimalNumber(rest);
}

std::optional<Model::FadeEnvelope> readFadeEnvelope(xmlNodePtr element, const QString &path, double itemStart,
                                                    QList<FCPXMLConversionFinding> &findings)
{
    std::vector<xmlNodePtr> places{element};
    for (xmlNodePtr param : Xml::childElements(element, "param"))
        places.push_back(param);
    xmlNodePtr fadeIn = nullptr;
    xmlNodePtr fadeOut = nullptr;
    for (xmlNodePtr place : places) {
        if (!fadeIn)
            fadeIn = firstChild(place, "fadeIn");
        if (!fadeOut)
            fadeOut = firstChild(place, "fadeOut");
    }
    QList<Model::TransformKeyframe> keyframes;
    for (xmlNodePtr param : Xml::childElements(element, "param")) {
        if (attr(param, "name").value_or(QString()).compare(u"amount", Qt::CaseInsensitive) == 0 && keyframes.isEmpty())
            keyframes = readTransformKeyframes(param, path + QStringLiteral("/amount"), itemStart, findings);
    }
    if (!fadeIn && !fadeOut && keyframes.isEmpty())
        return std::nullopt;
    Model::FadeEnvelope envelope;
    envelope.keyframes = std::move(keyframes);
    const QString ignored = QStringLiteral("the fade was ignored");
    if (fadeIn) {
        const TimeAttribute duration = timeAttribute(fadeIn, "duration");
        reportUnreadableTime(duration, "fadeIn duration", path, itemStart, ignored, findings, Severity::dropped);
        envelope.fadeInSeconds = duration.seconds();
        envelope.fadeInType = attr(fadeIn, "type");
    }
    if (fadeOut) {
        const TimeAttribute duration = timeAttribute(fadeOut, "duration");
        reportUnreadableTime(duration, "fadeOut duration", path, itemStart, ignored, findings, Severity::dropped);
        envelope.fadeOutSeconds = duration.seconds();
        envelope.fadeOutType = attr(fadeOut, "type");
    }
    return envelope;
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
                                                    double parentSourceStart, QList<FCPXMLConversionFinding> &findings)
{
    QStringList pieces;
    for (xmlNodePtr text : Xml::childElements(element, "text"))
        pieces.append(Xml::text(text).trimmed());
    const QString text = pieces.join(u' ');
    const TimeAttribute duration = timeAttribute(element, "duration");
    const TimeAttribute offset = timeAttribute(element, "offset");
    const double start = offset.seconds().value_or(parentSourceStart) - parentSourceStart + parentTimelineStart;
    if (text.isEmpty())
        return std::nullopt;
    reportUnreadableTime(duration, "duration", path, start, QStringLiteral("the caption was dropped"), findings, Severity::dropped);
    if (!(duration.seconds().value_or(0) > 0))
        return std::nullopt;
    reportUnreadableTime(offset, "offset", path, start, QStringLiteral("the caption was placed at the start of its clip"), findings);
    return Model::CaptionBlock{text, start, *duration.seconds(), attr(element, "role"), path};
}

std::optional<Model::TextStyleInfo> readTitleTextStyle(xmlNodePtr title)
{
    xmlNodePtr textElement = firstChild(title, "text");
    const QString text = textElement ? Xml::text(textElement).trimmed() : QString();
    xmlNodePtr style = nullptr;
    if (xmlNodePtr definition = firstChild(title, "text-style-def"))
        style = firstChild(definition, "text-style");
    if (!style && textElement)
        style = firstChild(textElement, "text-style");
    if (!style && text.isEmpty())
        return std::nullopt;
    Model::TextStyleInfo info;
    info.text = text;
    for (xmlNodePtr param : Xml::childElements(title, "param")) {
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
