/*
 * Measures and wraps the text of text and caption segments. Every measurement goes through font
 * and the same padding, which is taken off a box before layout and added back to the result.
 * measuredSize lays text out with Qt, while wrap breaks lines itself so that it can stop early and
 * add an ellipsis. textContentSize ties this together: it picks font, text and box for a segment
 * and returns the padded size, limited to the draft's width.
 */
#include "Quorvel/editor/canvas-geometry/SegmentTextLayoutMetrics.h"

#include "Quorvel/editor/canvas-geometry/CaptionRenderWindow.h"
#include "Quorvel/editor/canvas-geometry/GeometryDebugLog.h"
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

// Empty text is measured as a space, so it still has a line with a height.
QString measuredText(const QString &text)
{
    return text.isEmpty() ? QStringLiteral(" ") : text;
}

// The size of the lines of `text` laid out at `width` that fit in `height`, the way a frame of
// that size would show them (at least the first line).
QSizeF suggestedSize(const QString &text, const QFont &font, double width, double height)
{
    QString paragraph = measuredText(text);
    // QTextLayout does not break at a newline character, but it does at a line separator.
    paragraph.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double usedWidth = 0, usedHeight = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set first: it lays out the line, and the height and natural width are
        // read from that.
        line.setLineWidth(width);
        const double lineHeightValue = line.height();
        // With a height of 50 and lines of 20, two lines fit and the third would reach 60. The
        // test on usedHeight lets the first line through even when it is too tall.
        if (usedHeight > 0 && usedHeight + lineHeightValue > height)
            break;
        usedWidth = std::max(usedWidth, line.naturalTextWidth());
        usedHeight += lineHeightValue;
    }
    layout.endLayout();
    return {usedWidth, usedHeight};
}

constexpr double unbounded = 1e7; // wider than any draft; a Qt line width must stay finite

} // namespace

QFont font(const std::optional<QString> &name, double size)
{
    QFont result(name && !name->isEmpty() ? *name : QStringLiteral("Helvetica Neue"));
    // Qt needs a whole pixel size above zero: 14.6 becomes 15 and 0.3 becomes 1.
    result.setPixelSize(std::max(1, int(std::lround(std::max(1.0, size)))));
    return result;
}

double lineWidth(const QString &text, const QFont &font)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

double lineHeight(const QFont &font)
{
    const QFontMetricsF metrics(font);
    return metrics.ascent() + metrics.descent() + metrics.leading();
}

// Breaks only at newlines, never wraps. The width is that of the widest line and the height the
// sum of all lines.
QSizeF naturalSize(const QString &text, const QFont &font, double fontSize)
{
    double widest = 0, height = 0;
    for (const QString &line : measuredText(text).split(QLatin1Char('\n'))) {
        widest = std::max(widest, lineWidth(line, font));
        height += lineHeight(font);
    }
    if (!(height > 0))
        height = std::max(1.0, lineHeight(font));
    // Text without any advance takes the font size as its width: a lone newline at size 20 gives
    // 20 plus padding, two lines high.
    const double width = widest > 0 ? widest : std::max(1.0, fontSize);
    return {std::max(1.0, width + horizontalPadding), std::max(1.0, height + verticalPadding)};
}

QSizeF measuredSize(const QString &text, const std::optional<QString> &fontName, std::optional<double> boxWidth,
                    std::optional<double> boxHeight, double fontSize)
{
    const QFont f = font(fontName, fontSize);
    if (!boxWidth && !boxHeight)
        return naturalSize(text, f, fontSize);
    const double cw = boxWidth ? std::max(1.0, *boxWidth - horizontalPadding) : unbounded;
    // Without a box height no line is ever cut off.
    const double ch = boxHeight ? std::max(1.0, *boxHeight - verticalPadding) : std::numeric_limits<double>::max();
    const QSizeF s = suggestedSize(text, f, cw, ch);
    // A single given side is a minimum that the text may outgrow; two given sides are upper
    // limits. If a long word needs 120 with padding and the box is 100 wide, the width is 120 with
    // only the width given, but 100 with both.
    if (!boxWidth)
        return {std::max(1.0, s.width() + horizontalPadding), std::max(*boxHeight, s.height() + verticalPadding)};
    if (!boxHeight)
        return {std::max(*boxWidth, s.width() + horizontalPadding), std::max(1.0, s.height() + verticalPadding)};
    return {std::min(*boxWidth, s.width() + horizontalPadding), std::min(*boxHeight, s.height() + verticalPadding)};
}

// Unlike measuredSize, returns a given side as it stands (at least 1) and measures only to fill in
// the open one. With both sides given nothing is laid out.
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

// A missing width becomes 40 letters M and a missing height three lines, each plus padding.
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
    const QFont f = font(fontName, fontSize);
    QString normalized = measuredText(text);
    // The pairs go first; otherwise each would turn into two newlines.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const double maxWidth = std::max(1.0, boxWidth - horizontalPadding);
    const double maxHeight = std::max(1.0, boxHeight - verticalPadding);
    const double lineHeightValue = lineHeight(f) + extraLineSpacing;

    QStringList lines;
    QString current;
    bool truncated = false;
    // Asks whether one more line would overflow. With a line height of 20 and room for 50, it is
    // false after one line (40) and true after two (60).
    const auto boxIsFull = [&] { return lineHeightValue * double(lines.size() + 1) > maxHeight; };
    // Adds the word to the current line if it fits, else closes that line and starts a new one. A
    // word wider than the box is not split and gets a line to itself.
    const auto place = [&](const QString &word) {
        const QString candidate = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
        if (lineWidth(candidate, f) <= maxWidth) {
            current = candidate;
            return;
        }
        if (!current.isEmpty())
            lines.append(current);
        current = word;
    };

    // Words are taken one at a time so a huge text stops costing once the box is full.
    qsizetype from = 0;
    // The "<=" lets the empty piece after a trailing space through; from then passes the size and
    // the loop ends.
    while (!truncated && from <= normalized.size()) {
        qsizetype to = normalized.indexOf(QLatin1Char(' '), from);
        if (to < 0)
            to = normalized.size();
        const QString word = normalized.mid(from, to - from);
        from = to + 1;
        // Words are cut at spaces only, so one word may still hold newlines: "a\nb c" gives "a\nb"
        // and "c".
        const QStringList parts = word.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0) {
                if (!current.isEmpty())
                    lines.append(std::exchange(current, QString()));
                if (boxIsFull()) {
                    truncated = true;
                    break;
                }
            }
            // An empty part adds no line, so "a\n\nb" comes out as two lines, not three.
            if (i > 0 && parts[i].isEmpty())
                continue;
            place(parts[i]);
            // The word just placed still waits in current; if the closed lines fill the box, it
            // has no room.
            if (boxIsFull()) {
                truncated = true;
                break;
            }
        }
    }
    // The last line is still pending here. In a box lower than one line it is dropped too, so the
    // result is a single space marked as truncated.
    if (!current.isEmpty()) {
        if (!boxIsFull())
            lines.append(current);
        else
            truncated = true;
    }

    // truncate decides only about the ellipsis; the truncated flag is returned either way.
    if (truncated && truncate && !lines.isEmpty() && !lines.last().isEmpty()) {
        QString line = lines.last();
        const QChar ellipsis(0x2026);
        // Whole grapheme clusters go, so no surrogate pair or combined sign is ever split.
        while (!line.isEmpty() && lineWidth(line + ellipsis, f) > maxWidth) {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
            finder.toEnd();
            const qsizetype previous = finder.toPreviousBoundary();
            // Without an earlier boundary the line is emptied, which ends the loop. A box too
            // narrow for anything else thus shows the ellipsis alone.
            line.truncate(previous > 0 ? previous : 0);
        }
        lines.last() = line + ellipsis;
    }
    return {lines.isEmpty() ? QStringLiteral(" ") : lines.join(QLatin1Char('\n')), truncated};
}

// Scales by height alone: 48 in a draft 1920 high becomes 24 on a canvas 960 high. A draft without
// height leaves the size as it is.
double scaledFontSize(double fontSize, QSizeF draftSize, QSizeF canvasSize)
{
    return draftSize.height() > 0 ? fontSize * canvasSize.height() / draftSize.height() : fontSize;
}

double scaledHorizontalPadding(QSizeF draftSize, QSizeF canvasSize)
{
    // Half the padding is one side's share. It follows the height ratio, like the font, so text
    // and padding grow together.
    return scaledFontSize(horizontalPadding / 2, draftSize, canvasSize);
}

double scaledVerticalPadding(QSizeF draftSize, QSizeF canvasSize)
{
    return scaledFontSize(verticalPadding / 2, draftSize, canvasSize);
}

} // namespace SegmentTextLayoutMetrics

using namespace SegmentTextLayoutMetrics;

// Only captions get a default name here. A text segment without one returns nothing, and font then
// picks its own default.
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
    // Text of nothing but whitespace counts as missing, so a caption moves on to its transcript.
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
    // Other types, captions included, are returned unwrapped and never marked as truncated.
    if (segment.type != AssetModelType::text) {
        const QString text = segment.text.value_or(QString());
        return {text.isEmpty() ? QStringLiteral(" ") : text, false};
    }
    // The default stands in only for absent text. Text that is present but empty stays empty, and
    // wrap shows it as a space.
    QString text = segment.text.value_or(QStringLiteral("Text")).trimmed();
    const double size = segment.fontSize.value_or(defaultFontSize);
    const QSizeF box = boxSize(segment.fontName, segment.boxWidth, segment.boxHeight, size);
    return wrap(text, segment.fontName, true, size, box.width(), box.height(), 0);
}

std::optional<QSizeF> textContentSize(const SegmentModel &segment, double draftWidth, double draftHeight,
                                      double fontScale)
{
    const bool isCaption = segment.type == AssetModelType::caption;
    if (!isCaption && segment.type != AssetModelType::text)
        return std::nullopt;
    const double fontSize = segment.fontSize.value_or(defaultFontSize) * fontScale;
    const std::optional<QString> fontName = textFontName(segment);
    // The factor stays between 1 and 2, with 1.2 when none is set: 0.5 becomes 1 and 3 becomes 2.
    const double pad = std::min(segment.backgroundBoxPadScale ? std::max(1.0, *segment.backgroundBoxPadScale) : 1.2, 2.0);

    if (isCaption && segment.caption && !segment.caption->words.isEmpty() && !segment.caption->renderGroups.isEmpty()) {
        const CaptionTranscriptModel &caption = *segment.caption;
        const double constrainedWidth = std::min(draftWidth, std::max(1.0, segment.boxWidth.value_or(draftWidth)));
        double maxHeight = 0;
        // The tallest group sets the height, so the box has room for each group and does not
        // change size between them.
        for (const CaptionRenderGroupModel &group : sortedRenderGroups(caption)) {
            double height;
            if (segment.boxHeight) {
                height = std::max(1.0, *segment.boxHeight);
            } else {
                const auto [lower, upper] = captionGroupWords(group, caption.words.size());
                const QString groupText = captionWordsText(caption, lower, upper);
                height = std::max(1.0, measuredSize(groupText, fontName, constrainedWidth, std::nullopt, fontSize).height());
            }
            maxHeight = std::max(maxHeight, height);
        }
        // When the draft has no width this fails, and the plain path below takes over.
        if (constrainedWidth > 0 && maxHeight > 0) {
            // Only the width is capped at the draft. With a draft 1000 wide, a box of 900, a
            // height of 100 and a pad of 1.2, the width goes from 1080 to 1000 and the height is
            // 120.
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

    const QString text = captionDisplayText(segment);
    // A caption without a box width wraps at the draft's width, while a text segment without one
    // keeps its natural width.
    const std::optional<double> boxWidth = isCaption ? std::optional(segment.boxWidth.value_or(draftWidth)) : segment.boxWidth;
    const QSizeF points = contentSize(text, fontName, boxWidth, segment.boxHeight, fontSize);
    const QSizeF size(std::min(draftWidth, points.width() * pad), points.height() * pad);
    // The negated test catches NaN as well. The branch only logs; the size is returned as
    // computed.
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
