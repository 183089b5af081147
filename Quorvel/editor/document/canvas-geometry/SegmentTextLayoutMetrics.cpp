#include "Quorvel/editor/document/canvas-geometry/SegmentTextLayoutMetrics.h"

#include "Quorvel/editor/document/canvas-geometry/CaptionRenderWindow.h"
#include "Quorvel/editor/document/canvas-geometry/GeometryDebugLog.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/timeline-model/SegmentModel.h"

#include <QFontMetricsF>
#include <QHash>
#include <QStringList>
#include <QStringTokenizer>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <limits>

namespace quorvel {

namespace SegmentTextLayoutMetrics {

namespace {

QString measuredText(const QString &text)
{
    return text.isEmpty() ? QStringLiteral(" ") : text;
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
// that size would show them (at least the first line). A text longer than a measuring piece is
// laid out a window at a time: the lines that end inside a window are the text's own, and the
// next window starts where its last line does, so every line is laid out whole, never the whole
// text at once.
QSizeF suggestedSize(const QString &text, const LayoutFont &font, double width, double height)
{
    QString paragraph = measuredText(text);
    paragraph.replace(QLatin1Char('\n'), QChar::LineSeparator);
    // Laid out at the font's whole size in a box scaled to it, and measured back at the wanted size.
    width = font.toLayout(width);
    height = font.toLayout(height);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    double usedWidth = 0, usedHeight = 0;
    bool full = false;
    qsizetype window = measuringPieceLength;
    for (qsizetype from = 0; !full && from < paragraph.size();) {
        const bool lastWindow = paragraph.size() - from <= window;
        QTextLayout layout(lastWindow ? paragraph.mid(from) : paragraph.mid(from, window), font.font);
        layout.setTextOption(option);
        layout.beginLayout();
        struct Line {
            qsizetype start;
            double width, height;
        };
        QList<Line> lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines.append({line.textStart(), line.naturalTextWidth(), line.height()});
        }
        layout.endLayout();
        qsizetype kept = lines.size();
        if (!lastWindow) {
            if (lines.size() < 2) { // one line longer than the window: a wider one
                window *= 2;
                continue;
            }
            kept = lines.size() - 1; // the window's last line may go on past it
        }
        for (qsizetype i = 0; i < kept; ++i) {
            if (usedHeight > 0 && usedHeight + lines.at(i).height > height) {
                full = true;
                break;
            }
            usedWidth = std::max(usedWidth, lines.at(i).width);
            usedHeight += lines.at(i).height;
        }
        if (lastWindow)
            break;
        from += lines.at(kept).start;
        window = measuringPieceLength;
    }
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
    const QFontMetricsF metrics(font.font);
    if (text.size() <= measuringPieceLength)
        return font.fromLayout(metrics.horizontalAdvance(text));
    // A long line is measured a piece at a time, each ending after a blank where it holds one
    // (no glyph joins a blank's neighbours) or else between graphemes, so its width costs time in
    // proportion to its length and never a layout of all of it.
    double width = 0;
    for (qsizetype from = 0; from < text.size();) {
        QString piece = text.mid(from, measuringPieceLength);
        if (from + piece.size() < text.size()) {
            const qsizetype blank = piece.lastIndexOf(u' ');
            const QString whole = blank >= 0 ? piece.left(blank + 1) : cutText(text.mid(from, measuringPieceLength + 1));
            if (!whole.isEmpty())
                piece = whole;
        }
        width += metrics.horizontalAdvance(piece);
        from += piece.size();
    }
    return font.fromLayout(width);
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
    const double oneLine = lineHeight(font);
    for (const QStringView line : qTokenize(measuredText(text), u'\n')) {
        widest = std::max(widest, lineWidth(line.toString(), font));
        height += oneLine;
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
    bool truncated = false;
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
    QString text = Text::trimmingWhitespaceAndNewlines(segment.text.value_or(QString()));
    if (text.isEmpty())
        text = QStringLiteral("Text");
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

// The words lower…upper joined by blanks.
QString joinedWords(const CaptionTranscriptModel &caption, qsizetype lower, qsizetype upper)
{
    QString text;
    for (qsizetype i = lower; i <= upper; ++i) {
        if (i > lower)
            text += u' ';
        text += caption.words.at(i).text;
    }
    return text;
}

// The height of the tallest render group's text laid out at `width` with no height, as
// measuredSize gives it. Each group's text is a piece of all the words joined, and a line that
// starts at a place of it is the same line in every group that goes on past it, so each line is
// laid out once however many groups hold it: groups that overlap would otherwise lay out the
// square of the caption's length.
double tallestRenderGroup(const CaptionTranscriptModel &caption, const std::optional<QString> &fontName, double width,
                          double fontSize)
{
    const qsizetype wordCount = caption.words.size();
    QString all;
    QList<qsizetype> starts, ends;
    for (qsizetype i = 0; i < wordCount; ++i) {
        if (i > 0)
            all += u' ';
        starts.append(all.size());
        all += caption.words.at(i).text;
        ends.append(all.size());
    }
    all.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const LayoutFont f = font(fontName, fontSize);
    const double lineWidthLimit = f.toLayout(std::max(1.0, width - horizontalPadding));
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    struct Line {
        qsizetype next;
        double height;
    };
    QHash<qsizetype, Line> lines;
    const auto lineAt = [&](qsizetype at) {
        if (const auto found = lines.constFind(at); found != lines.cend())
            return *found;
        // A window of a few lines' worth, wider only for a line that does not end inside it.
        for (qsizetype window = 1024;; window *= 2) {
            const bool toTheEnd = all.size() - at <= window;
            QTextLayout layout(all.mid(at, window), f.font);
            layout.setTextOption(option);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            line.setLineWidth(lineWidthLimit);
            const Line found{at + line.textStart() + line.textLength(), line.height()};
            // The line is whole when the window holds what follows it.
            const bool whole = toTheEnd || layout.createLine().isValid();
            layout.endLayout();
            if (whole)
                return *lines.insert(at, found);
        }
    };

    std::optional<QString> transcript;
    double tallest = 0;
    for (const CaptionRenderGroupModel &group : sortedRenderGroups(caption)) {
        const auto [lower, upper] = captionGroupWords(group, wordCount);
        double height = 0;
        if (ends.at(upper) > starts.at(lower)) {
            double laidOut = 0;
            for (qsizetype at = starts.at(lower);;) {
                const Line line = lineAt(at);
                laidOut += line.height;
                if (line.next >= ends.at(upper))
                    break;
                at = line.next;
            }
            height = std::max(1.0, f.fromLayout(laidOut) + verticalPadding);
        } else { // a group without text shows the transcript
            if (!transcript)
                transcript = joinedWords(caption, 0, wordCount - 1);
            height = measuredSize(*transcript, fontName, width, std::nullopt, fontSize).height();
        }
        tallest = std::max(tallest, height);
    }
    return tallest;
}

} // namespace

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
            maxHeight = std::max(1.0, tallestRenderGroup(caption, fontName, constrainedWidth, fontSize));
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

    const QString text = captionDisplayText(segment);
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
