#include "Quorvel/editor/document/canvas-geometry/SegmentTextLayoutMetrics.h"

#include "Quorvel/editor/document/canvas-geometry/CaptionRenderWindow.h"
#include "Quorvel/editor/document/canvas-geometry/GeometryDebugLog.h"
#include "shared/timeline-model/SegmentModel.h"

#include <QFontMetricsF>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <limits>

namespace quorvel {

namespace SegmentTextLayoutMetrics {

namespace {

QString measuredText(const QString &text)
{
    return text.isEmpty() ? QStringLiteral(" ") : cutText(text);
}

// The positions in `text` where a grapheme ends, from the first to the text's end.
QList<qsizetype> graphemeEnds(const QString &text)
{
    QList<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        ends.append(at);
    return ends;
}

// The longest grapheme-whole prefix of `line` that fits `maxWidth` with "…" after it, found by
// binary search over the prefixes' widths (a prefix is never wider than a longer one), then "…".
QString withEllipsis(const QString &line, const LayoutFont &font, double maxWidth)
{
    const QChar ellipsis(0x2026);
    const QList<qsizetype> ends = graphemeEnds(line);
    // The answer is the number of graphemes kept: 0 (the "…" alone) … all of them.
    qsizetype low = 0, high = ends.size();
    while (low < high) {
        const qsizetype middle = low + (high - low + 1) / 2;
        if (lineWidth(line.left(ends.at(middle - 1)) + ellipsis, font) <= maxWidth)
            low = middle;
        else
            high = middle - 1;
    }
    return (low > 0 ? line.left(ends.at(low - 1)) : QString()) + ellipsis;
}

// The size of the lines of `text` laid out at `width` that fit in `height`, the way a frame of
// that size would show them (at least the first line).
QSizeF suggestedSize(const QString &text, const LayoutFont &font, double width, double height)
{
    QString paragraph = measuredText(text);
    paragraph.replace(QLatin1Char('\n'), QChar::LineSeparator);
    // Laid out at the font's whole size in a box scaled to it, and measured back at the wanted size.
    width = font.toLayout(width);
    height = font.toLayout(height);
    QTextLayout layout(paragraph, font.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double usedWidth = 0, usedHeight = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const double lineHeightValue = line.height();
        if (usedHeight > 0 && usedHeight + lineHeightValue > height)
            break;
        usedWidth = std::max(usedWidth, line.naturalTextWidth());
        usedHeight += lineHeightValue;
    }
    layout.endLayout();
    return {font.fromLayout(usedWidth), font.fromLayout(usedHeight)};
}

constexpr double unbounded = 1e7; // wider than any draft; a Qt line width must stay finite

} // namespace

QString cutText(const QString &text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    // The character after the cut decides whether the cut falls between graphemes.
    const QString head = text.left(length + 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
    finder.setPosition(length);
    const qsizetype end = finder.isAtBoundary() ? length : finder.toPreviousBoundary();
    return text.left(std::max<qsizetype>(0, end));
}

LayoutFont font(const std::optional<QString> &name, double size)
{
    const double wanted = std::max(1.0, size);
    // A size past any int stays finite and whole; Qt clamps what its engines cannot make.
    const double whole = std::clamp(std::round(wanted), 1.0, double(std::numeric_limits<int>::max()));
    LayoutFont result{QFont(name && !name->isEmpty() ? *name : QStringLiteral("Helvetica Neue")), wanted / whole};
    result.font.setPixelSize(int(whole));
    return result;
}

double lineWidth(const QString &text, const LayoutFont &font)
{
    return font.fromLayout(QFontMetricsF(font.font).horizontalAdvance(text));
}

double lineHeight(const LayoutFont &font)
{
    const QFontMetricsF metrics(font.font);
    return font.fromLayout(metrics.ascent() + metrics.descent() + metrics.leading());
}

double ascent(const LayoutFont &font)
{
    return font.fromLayout(QFontMetricsF(font.font).ascent());
}

QSizeF naturalSize(const QString &text, const LayoutFont &font, double fontSize)
{
    double widest = 0, height = 0;
    for (const QString &line : measuredText(text).split(QLatin1Char('\n'))) {
        widest = std::max(widest, lineWidth(line, font));
        height += lineHeight(font);
    }
    if (!(height > 0))
        height = std::max(1.0, lineHeight(font));
    const double width = widest > 0 ? widest : std::max(1.0, fontSize);
    return {std::max(1.0, width + horizontalPadding), std::max(1.0, height + verticalPadding)};
}

QSizeF measuredSize(const QString &text, const std::optional<QString> &fontName, std::optional<double> boxWidth,
                    std::optional<double> boxHeight, double fontSize)
{
    const LayoutFont f = font(fontName, fontSize);
    if (!boxWidth && !boxHeight)
        return naturalSize(text, f, fontSize);
    const double cw = boxWidth ? std::max(1.0, *boxWidth - horizontalPadding) : unbounded;
    const double ch = boxHeight ? std::max(1.0, *boxHeight - verticalPadding) : std::numeric_limits<double>::max();
    const QSizeF s = suggestedSize(text, f, cw, ch);
    if (!boxWidth)
        return {std::max(1.0, s.width() + horizontalPadding), std::max(*boxHeight, s.height() + verticalPadding)};
    if (!boxHeight)
        return {std::max(*boxWidth, s.width() + horizontalPadding), std::max(1.0, s.height() + verticalPadding)};
    return {std::min(*boxWidth, s.width() + horizontalPadding), std::min(*boxHeight, s.height() + verticalPadding)};
}

QSizeF contentSize(const QString &text, const std::optional<QString> &fontName, std::optional<double> boxWidth,
                   std::optional<double> boxHeight, double fontSize)
{
    if (boxWidth && boxHeight)
        return {std::max(1.0, *boxWidth), std::max(1.0, *boxHeight)};
    const QSizeF measured = measuredSize(text, fontName, boxWidth, boxHeight, fontSize);
    if (boxHeight)
        return {std::max(1.0, measured.width()), std::max(1.0, *boxHeight)};
    if (boxWidth)
        return {std::max(1.0, *boxWidth), std::max(1.0, measured.height())};
    return measured;
}

double defaultBoxWidth(const std::optional<QString> &fontName, double fontSize)
{
    return 40 * lineWidth(QStringLiteral("M"), font(fontName, fontSize)) + horizontalPadding;
}

QSizeF boxSize(const std::optional<QString> &fontName, std::optional<double> boxWidth, std::optional<double> boxHeight,
               double fontSize)
{
    const double width = boxWidth ? *boxWidth : defaultBoxWidth(fontName, fontSize);
    const double height = boxHeight ? *boxHeight : 3 * lineHeight(font(fontName, fontSize)) + verticalPadding;
    return {std::max(1.0, width), std::max(1.0, height)};
}

WrappedTextResult wrap(const QString &text, const std::optional<QString> &fontName, bool truncate, double fontSize,
                       double boxWidth, double boxHeight, double extraLineSpacing)
{
    const LayoutFont f = font(fontName, fontSize);
    QString normalized = measuredText(text);
    bool truncated = normalized.size() < text.size();
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const double maxWidth = std::max(1.0, boxWidth - horizontalPadding);
    const double maxHeight = std::max(1.0, boxHeight - verticalPadding);
    const double lineHeightValue = lineHeight(f) + extraLineSpacing;

    QStringList lines;
    const auto boxIsFull = [&] { return lineHeightValue * double(lines.size() + 1) > maxHeight; };
    // The line being filled is normalized[lineStart, lineEnd); none while lineStart < 0. Words are
    // joined by the single blanks between them, so every line is a piece of the text.
    qsizetype lineStart = -1, lineEnd = -1;
    const auto fitsUpTo = [&](qsizetype end) { return lineWidth(normalized.mid(lineStart, end - lineStart), f) <= maxWidth; };
    const auto endLine = [&] {
        lines.append(normalized.mid(lineStart, lineEnd - lineStart));
        lineStart = -1;
    };

    bool boxFull = false;
    for (qsizetype paragraph = 0; !boxFull && paragraph <= normalized.size();) {
        qsizetype paragraphEnd = normalized.indexOf(QLatin1Char('\n'), paragraph);
        if (paragraphEnd < 0)
            paragraphEnd = normalized.size();
        if (paragraph > 0) { // after a line break
            if (lineStart >= 0)
                endLine();
            if (boxIsFull()) {
                boxFull = true;
                break;
            }
        }
        // The paragraph's words as [start, end) ranges, one between every two blanks (so two
        // blanks make an empty word).
        QList<std::pair<qsizetype, qsizetype>> words;
        for (qsizetype from = paragraph;;) {
            const qsizetype blank = QStringView(normalized).mid(from, paragraphEnd - from).indexOf(u' ');
            const qsizetype to = blank < 0 ? paragraphEnd : from + blank;
            words.append({from, to});
            if (to == paragraphEnd)
                break;
            from = to + 1;
        }
        for (qsizetype i = 0; i < words.size() && !boxFull;) {
            if (lineStart < 0) {
                // A line starts at its first word that is not empty, however wide that word is.
                if (words[i].first == words[i].second) {
                    ++i;
                    continue;
                }
                lineStart = words[i].first;
                lineEnd = words[i].second;
                ++i;
                boxFull = boxIsFull();
                continue;
            }
            // The words that still fit, found by doubling the number tried and then halving the
            // gap, so a line costs a few measurements however many words it holds.
            qsizetype fitting = i - 1, failing = words.size();
            for (qsizetype step = 1; fitting + step < failing; step *= 2) {
                if (!fitsUpTo(words[fitting + step].second)) {
                    failing = fitting + step;
                    break;
                }
                fitting += step;
            }
            while (failing - fitting > 1) {
                const qsizetype middle = fitting + (failing - fitting) / 2;
                if (fitsUpTo(words[middle].second))
                    fitting = middle;
                else
                    failing = middle;
            }
            lineEnd = words[fitting].second;
            i = fitting + 1;
            if (i < words.size()) {
                endLine();
                boxFull = boxIsFull();
            }
        }
        paragraph = paragraphEnd + 1;
    }
    if (!boxFull && lineStart >= 0) {
        if (!boxIsFull())
            endLine();
        else
            boxFull = true;
    }
    truncated = truncated || boxFull;

    if (truncated && truncate && !lines.isEmpty() && !lines.last().isEmpty())
        lines.last() = withEllipsis(lines.last(), f, maxWidth);
    return {lines.isEmpty() ? QStringLiteral(" ") : lines.join(QLatin1Char('\n')), truncated};
}

double scaledFontSize(double fontSize, QSizeF draftSize, QSizeF canvasSize)
{
    return draftSize.height() > 0 ? fontSize * canvasSize.height() / draftSize.height() : fontSize;
}

double scaledHorizontalPadding(QSizeF draftSize, QSizeF canvasSize)
{
    return scaledFontSize(horizontalPadding / 2, draftSize, canvasSize);
}

double scaledVerticalPadding(QSizeF draftSize, QSizeF canvasSize)
{
    return scaledFontSize(verticalPadding / 2, draftSize, canvasSize);
}

} // namespace SegmentTextLayoutMetrics

using namespace SegmentTextLayoutMetrics;

std::optional<QString> textFontName(const SegmentModel &segment)
{
    if (segment.type != AssetModelType::caption)
        return segment.fontName;
    if (segment.fontName && !segment.fontName->isEmpty())
        return segment.fontName;
    return QStringLiteral(".SFNS-Regular");
}

QString captionDisplayText(const SegmentModel &segment)
{
    const QString text = segment.text.value_or(QString()).trimmed();
    if (!text.isEmpty())
        return text;
    if (segment.type == AssetModelType::caption && segment.caption) {
        const QString transcript = segment.caption->fullText().trimmed();
        if (!transcript.isEmpty())
            return transcript;
    }
    return QStringLiteral("Text");
}

WrappedTextResult displayLabel(const SegmentModel &segment)
{
    if (segment.type != AssetModelType::text) {
        const QString text = segment.text.value_or(QString());
        return {text.isEmpty() ? QStringLiteral(" ") : text, false};
    }
    QString text = segment.text.value_or(QStringLiteral("Text")).trimmed();
    const double size = segment.fontSize.value_or(defaultFontSize);
    const QSizeF box = boxSize(segment.fontName, segment.boxWidth, segment.boxHeight, size);
    return wrap(text, segment.fontName, true, size, box.width(), box.height(), 0);
}

namespace {

bool hasRenderGroups(const SegmentModel &segment)
{
    return segment.type == AssetModelType::caption && segment.caption && !segment.caption->words.isEmpty()
           && !segment.caption->renderGroups.isEmpty();
}

// The words lower…upper joined by blanks, ending one character past `length` when longer (so
// the caller sees that it is, and where a grapheme ends).
QString joinedWords(const CaptionTranscriptModel &caption, qsizetype lower, qsizetype upper, qsizetype length)
{
    QString text;
    for (qsizetype i = lower; i <= upper && text.size() <= length; ++i) {
        if (i > lower)
            text += u' ';
        text += QStringView(caption.words.at(i).text).left(std::max<qsizetype>(0, length + 1 - text.size()));
    }
    return text;
}

} // namespace

MeasuredSegmentTexts measuredSegmentTexts(const SegmentModel &segment)
{
    MeasuredSegmentTexts measured;
    if (!hasRenderGroups(segment)) {
        const QString text = captionDisplayText(segment);
        measured.texts.append(cutText(text));
        measured.cut = measured.texts.constFirst().size() < text.size();
        return measured;
    }
    // Groups may overlap, so their words are counted against one allowance for the whole segment.
    const CaptionTranscriptModel &caption = *segment.caption;
    const qsizetype wordCount = caption.words.size();
    std::optional<QString> transcript; // a group without text shows the transcript; joined once
    qsizetype left = maxMeasuredTextLength;
    for (const CaptionRenderGroupModel &group : sortedRenderGroups(caption)) {
        if (left == 0) {
            measured.cut = true;
            break;
        }
        const auto [lower, upper] = captionGroupWords(group, wordCount);
        QString text = joinedWords(caption, lower, upper, left);
        if (text.isEmpty()) {
            if (!transcript)
                transcript = joinedWords(caption, 0, wordCount - 1, maxMeasuredTextLength);
            text = *transcript;
        }
        if (text.size() > left) {
            text = cutText(text, left);
            measured.cut = true;
        }
        left -= text.size();
        measured.texts.append(text);
        if (measured.cut)
            break;
    }
    return measured;
}

std::optional<QSizeF> textContentSize(const SegmentModel &segment, double draftWidth, double draftHeight,
                                      double fontScale)
{
    const bool isCaption = segment.type == AssetModelType::caption;
    if (!isCaption && segment.type != AssetModelType::text)
        return std::nullopt;
    const double fontSize = segment.fontSize.value_or(defaultFontSize) * fontScale;
    const std::optional<QString> fontName = textFontName(segment);
    const double pad = std::min(segment.backgroundBoxPadScale ? std::max(1.0, *segment.backgroundBoxPadScale) : 1.2, 2.0);

    if (hasRenderGroups(segment)) {
        const CaptionTranscriptModel &caption = *segment.caption;
        const double constrainedWidth = std::min(draftWidth, std::max(1.0, segment.boxWidth.value_or(draftWidth)));
        double maxHeight = 0;
        if (segment.boxHeight) {
            maxHeight = std::max(1.0, *segment.boxHeight);
        } else {
            for (const QString &groupText : measuredSegmentTexts(segment).texts)
                maxHeight = std::max(maxHeight, measuredSize(groupText, fontName, constrainedWidth, std::nullopt, fontSize).height());
            maxHeight = std::max(1.0, maxHeight);
        }
        if (constrainedWidth > 0 && maxHeight > 0) {
            const QSizeF result(std::min(draftWidth, constrainedWidth * pad), maxHeight * pad);
            // This line names its prefix itself, so it goes out without a second one.
            geometryDebugLogLine([&] {
                return QStringLiteral("[GEOMETRY] textContentSize: caption segment with %1 render group(s) - "
                                      "maxSizePx=%2, draftSize=%3, padScale=%4")
                    .arg(QString::number(caption.renderGroups.size()), geometryText(result),
                         geometryText(QSizeF(draftWidth, draftHeight)), geometryText(pad));
            });
            return result;
        }
    }

    const QString text = cutText(captionDisplayText(segment));
    const std::optional<double> boxWidth = isCaption ? std::optional(segment.boxWidth.value_or(draftWidth)) : segment.boxWidth;
    const QSizeF points = contentSize(text, fontName, boxWidth, segment.boxHeight, fontSize);
    const QSizeF size(std::min(draftWidth, points.width() * pad), points.height() * pad);
    if (!(size.width() > 0) || !(size.height() > 0)) {
        geometryDebugLog([&] {
            const auto optionalText = [](const std::optional<double> &value) {
                return value ? geometryText(*value) : QStringLiteral("nil");
            };
            return QStringLiteral("\u26a0\ufe0f textContentSize: invalid size %1 (from points %2) for %3 '%4' "
                                  "fontSize=%5 boxWidth=%6 boxHeight=%7")
                .arg(geometryText(size), geometryText(points), toRaw(segment.type), text,
                     geometryText(fontSize), optionalText(boxWidth), optionalText(segment.boxHeight));
        });
    } else if (isCaption) {
        geometryDebugLog([&] {
            return QStringLiteral("textContentSize: caption segment - text='%1', sizePts=%2, sizePx=%3, draftSize=%4, "
                                  "fontSize=%5, constrainedWidth=%6")
                .arg(text, geometryText(points), geometryText(size), geometryText(QSizeF(draftWidth, draftHeight)),
                     geometryText(fontSize),
                     draftWidth >= size.width() ? QStringLiteral("true") : QStringLiteral("false"));
        });
    }
    return size;
}

} // namespace quorvel
