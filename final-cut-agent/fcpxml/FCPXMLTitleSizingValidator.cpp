/*
 * Estimates where each title's text lands on the sequence canvas and words a warning when it comes
 * too near the edge or cannot be placed. For each title, the styled runs are collected, size,
 * alignment, tracking, position and transform are read, and all of it is gathered in an Estimate.
 * The runs are then cut into lines, each line is measured, and the ink boxes are joined and
 * transformed into one box. Titles are handled independently and share only the canvas size, which
 * is looked up once. Text measuring goes through the TextMeasurer passed in, so results depend on
 * the fonts it can find.
 */
#include "final-cut-agent/fcpxml/FCPXMLTitleSizingValidator.h"

#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/NumberParsing.h"
#include "platform/foundation/TextUtilities.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel {

namespace {

using Validator = FCPXMLTitleSizingValidator;
using Alignment = Validator::Alignment;

// Size of the sequence format in pixels. sequenceCanvasSize hands one out only when both sides are
// above zero.
struct Canvas {
    double width = 0;
    double height = 0;
};

// The defaults leave a box where it is. tx and ty are canvas pixels with y growing downward, and
// rotation is in degrees.
struct Transform {
    double tx = 0, ty = 0, scaleX = 1, scaleY = 1, rotation = 0;
};

// The part of a run that lies on one line. Font size, stroke and kerning are still in the title's
// own units here, before scaling to the canvas.
struct TextFragment {
    QString text;
    double fontSize = 0;
    std::optional<QString> fontFamily;
    double strokeWidth = 0;
    double kerning = 0;
    bool bold = false;
    bool italic = false;
};

// Ink extents are measured from the line's start and baseline with y growing upward, and hold a
// meaning only when hasVisibleInk is set. They and the width and height are already scaled to the
// canvas, but strokeWidth is not.
struct MeasuredLine {
    double typographicWidth = 0;
    double lineHeight = 1;
    double inkMinX = 0, inkMaxX = 0, inkMinY = 0, inkMaxY = 0;
    double strokeWidth = 0;
    bool hasVisibleInk = false;
    QStringList unresolvedFontNames;
};

// A box in canvas pixels with y growing downward, the opposite of the ink extents in MeasuredLine.
struct Bounds {
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    QStringList unresolvedFontNames;
};

// The first number of a text whose pieces are separated by spaces, tabs, line feeds or commas.
std::optional<double> leadingNumber(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(*text);
    static const QRegularExpression separators(QStringLiteral("[ \\t\\n,]+"));
    const QStringList pieces = trimmed.split(separators, Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    // Only the first piece counts: "1920, 1080" gives 1920, and if that piece is not a number the
    // later ones are not tried.
    return parseCLocaleDouble(pieces.first());
}

// Lower case with every run of characters other than a-z and 0-9 deleted.
QString fontKey(const QString &name)
{
    QString key;
    for (const QChar c : name.toLower()) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            key += c;
    }
    return key;
}

// Appends the names not seen before, comparing by fontKey, so "Open Sans" and "open-sans" are
// listed once in the spelling met first. The names and keys must be passed as a matching pair on
// each call, since the key set alone decides what counts as a duplicate.
void mergeUnresolved(QStringList &names, QSet<QString> &keys, const QStringList &more)
{
    for (const QString &name : more) {
        const QString key = fontKey(name);
        if (key.isEmpty() || keys.contains(key))
            continue;
        keys.insert(key);
        names << name;
    }
}

std::optional<Canvas> sequenceCanvasSize(FCPXMLElement root)
{
    const FCPXMLElement sequence = FCPXMLProfileService::firstElement("sequence", root);
    const std::optional<QString> formatID = sequence ? sequence.trimmedAttribute("format") : std::nullopt;
    if (!formatID)
        return std::nullopt;
    const FCPXMLElement format = FCPXMLProfileService::formatElementsByID(root).value(*formatID);
    if (!format)
        return std::nullopt;
    const std::optional<double> width = leadingNumber(format.attribute("width"));
    const std::optional<double> height = leadingNumber(format.attribute("height"));
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    if (!width || !height || !(*width > 0) || !(*height > 0))
        return std::nullopt;
    return Canvas{*width, *height};
}

// The run's own non-blank attribute, else its definition's.
std::optional<QString> styledAttribute(const FCPXMLElement &run, const FCPXMLElement &definition, const char *name)
{
    if (std::optional<QString> own = run.trimmedAttribute(name))
        return own;
    return definition ? definition.trimmedAttribute(name) : std::nullopt;
}

bool isTrue(const std::optional<QString> &text)
{
    if (!text)
        return false;
    const QString lower = text->toLower();
    return lower == QStringLiteral("1") || lower == QStringLiteral("true") || lower == QStringLiteral("yes");
}

// The first param child whose name matches, ignoring case, decides the answer: if it has no usable
// value the search still ends there, and a later param of the same name is not consulted.
std::optional<QString> paramValue(const QString &name, FCPXMLElement title)
{
    for (const FCPXMLElement &param : title.childElements("param")) {
        const std::optional<QString> paramName = param.trimmedAttribute("name");
        if (paramName && paramName->compare(name, Qt::CaseInsensitive) == 0)
            return param.trimmedAttribute("value");
    }
    return std::nullopt;
}

// A positive Size param wins; otherwise the largest size among the runs is taken, so runs of 48
// and 72 give 72. The result is only a default for runs without a size and for empty lines; a
// run's own size still applies to its text.
std::optional<double> titleFontSize(FCPXMLElement title, const std::vector<Validator::TextRun> &runs)
{
    const std::optional<double> size = leadingNumber(paramValue(QStringLiteral("Size"), title));
    if (size && *size > 0)
        return size;
    std::optional<double> largest;
    for (const Validator::TextRun &run : runs) {
        if (run.fontSize && (!largest || *run.fontSize > *largest))
            largest = run.fontSize;
    }
    return largest;
}

// Text that parseAlignment does not recognise is treated as absent, so an odd param falls through
// to the runs, and the first run with a readable alignment sets it for the whole title.
Alignment titleAlignment(FCPXMLElement title, const std::vector<Validator::TextRun> &runs)
{
    if (const std::optional<QString> param = paramValue(QStringLiteral("Alignment"), title)) {
        if (const std::optional<Alignment> alignment = Validator::parseAlignment(*param))
            return *alignment;
    }
    for (const Validator::TextRun &run : runs) {
        if (run.alignment) {
            if (const std::optional<Alignment> alignment = Validator::parseAlignment(*run.alignment))
                return *alignment;
        }
    }
    return Alignment::center;
}

Transform titleTransform(FCPXMLElement title, double canvasHeight)
{
    Transform transform;
    const std::vector<FCPXMLElement> adjustments = title.childElements("adjust-transform");
    if (adjustments.empty())
        return transform;
    const FCPXMLElement adjustment = adjustments.front();
    // A missing attribute becomes empty text, which parseNumberPair turns into nullopt, so the
    // defaults stay in place. Both axes are percentages of the canvas height, and y changes sign
    // because the canvas grows downward: "10 5" at height 1080 gives tx 108 and ty -54.
    if (const auto position = FCPXMLProfileService::parseNumberPair(adjustment.attribute("position").value_or(QString()))) {
        transform.tx = position->x * canvasHeight / 100;
        transform.ty = -position->y * canvasHeight / 100;
    }
    if (const auto scale = FCPXMLProfileService::parseNumberPair(adjustment.attribute("scale").value_or(QString()))) {
        transform.scaleX = std::max(std::fabs(scale->x) / 100, 1e-6);
        transform.scaleY = std::max(std::fabs(scale->y) / 100, 1e-6);
    }
    transform.rotation = leadingNumber(adjustment.attribute("rotation")).value_or(0);
    return transform;
}

// Regroups runs into lines. A run continues the line the previous one ended on, and only a line
// break opens a new one: the runs "Hel" and "lo\nyou" give one line with "Hel" and "lo" and a
// second with "you". Empty pieces add no fragment, but their line stays in the list so that blank
// lines still take up height.
std::vector<std::vector<TextFragment>> textLines(const std::vector<Validator::TextRun> &runs, double defaultFontSize,
                                                 std::optional<double> tracking)
{
    std::vector<std::vector<TextFragment>> lines(1);
    for (const Validator::TextRun &run : runs) {
        QString text = run.text;
        // The pair must be replaced before the lone carriage return, or each "\r\n" would count as
        // two line breaks.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        const QStringList pieces = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i > 0)
                lines.emplace_back();
            if (pieces[i].isEmpty())
                continue;
            TextFragment fragment;
            fragment.text = pieces[i];
            fragment.fontSize = run.fontSize.value_or(defaultFontSize);
            fragment.fontFamily = run.fontFamily;
            fragment.strokeWidth = run.strokeWidth.value_or(0);
            // Tracking is a fraction of the font size and applies only where the run has no
            // kerning of its own; an explicit kerning of 0 still overrides it.
            const double kerning = run.kerning ? *run.kerning : tracking ? fragment.fontSize * *tracking : 0;
            fragment.kerning = 2 * kerning;
            fragment.bold = run.bold;
            fragment.italic = run.italic;
            lines.back().push_back(fragment);
        }
    }
    return lines;
}

// Measures one line at canvas scale and notes the requested fonts that the measurer does not
// offer. The fragments are taken by value because an empty line gets a placeholder added.
MeasuredLine measureLine(std::vector<TextFragment> fragments, double defaultFontSize, double scale,
                         const TextMeasurer &measurer)
{
    // A single space in the default size gives a blank line its height, while anyVisibleText stays
    // false and keeps it out of the ink box.
    if (fragments.empty())
        fragments.push_back(TextFragment{QStringLiteral(" "), defaultFontSize});
    MeasuredLine line;
    QSet<QString> unresolvedKeys;
    std::vector<TextMeasurer::Fragment> request;
    bool anyVisibleText = false;
    for (const TextFragment &fragment : fragments) {
        const QString requested = Text::trimmingWhitespaceAndNewlines(fragment.fontFamily.value_or(QString()));
        const QString family = requested.isEmpty() ? QStringLiteral("Helvetica") : requested;
        if (!requested.isEmpty()) {
            const QString key = fontKey(requested);
            // A name with no a-z or 0-9 characters has an empty key and cannot be compared, so it
            // is taken as resolved. Otherwise one of the names the measurer returns must have the
            // same key, which catches a substituted font. Helvetica used as the default is not
            // checked.
            bool resolved = key.isEmpty();
            for (const QString &name : measurer.fontNames(family, fragment.bold, fragment.italic))
                resolved = resolved || fontKey(name) == key;
            if (!resolved)
                mergeUnresolved(line.unresolvedFontNames, unresolvedKeys, {requested});
        }
        request.push_back({fragment.text, family, std::max(fragment.fontSize * scale, 1.0), fragment.bold, fragment.italic,
                           fragment.kerning * scale});
        anyVisibleText = anyVisibleText || !Text::isBlank(fragment.text);
        // The widest stroke on the line stands for the whole line and is left unscaled;
        // estimateBounds applies the scale, so scaling it here as well would count it twice.
        line.strokeWidth = std::max(line.strokeWidth, std::fabs(fragment.strokeWidth));
    }
    const TextMeasurer::LineMetrics metrics = measurer.measureLine(request);
    line.typographicWidth = metrics.width;
    line.lineHeight = std::max(metrics.ascent + metrics.descent + metrics.leading, 1.0);
    // The ink is copied only if it has a real extent in both directions; otherwise a degenerate
    // rectangle would stretch the title's box to a place where nothing is drawn.
    if (anyVisibleText && metrics.ink && metrics.ink->maxX > metrics.ink->minX && metrics.ink->maxY > metrics.ink->minY) {
        line.hasVisibleInk = true;
        line.inkMinX = metrics.ink->minX;
        line.inkMaxX = metrics.ink->maxX;
        line.inkMinY = metrics.ink->minY;
        line.inkMaxY = metrics.ink->maxY;
    }
    return line;
}

// Scales and rotates about the canvas centre, then shifts, and returns the upright box around the
// result. With no rotation, scaleX 0.5 and tx 108 on a 1920 wide canvas, a corner at x 1160 is 200
// from the centre, becomes 100, and lands at 960 + 100 + 108 = 1168.
Bounds transformedBounds(const Bounds &box, const Transform &transform, const Canvas &canvas)
{
    const double angle = transform.rotation * M_PI / 180;
    const double corners[4][2] = {{box.minX, box.minY}, {box.maxX, box.minY}, {box.maxX, box.maxY}, {box.minX, box.maxY}};
    // Starting from inverted infinities lets the first corner set all four sides. All corners are
    // needed because after a rotation any of them can be the outermost.
    Bounds result{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), box.unresolvedFontNames};
    for (const auto &corner : corners) {
        const double dx = (corner[0] - canvas.width / 2) * transform.scaleX;
        const double dy = (corner[1] - canvas.height / 2) * transform.scaleY;
        const double x = canvas.width / 2 + std::cos(angle) * dx - std::sin(angle) * dy + transform.tx;
        const double y = canvas.height / 2 + std::sin(angle) * dx + std::cos(angle) * dy + transform.ty;
        result.minX = std::min(result.minX, x);
        result.maxX = std::max(result.maxX, x);
        result.minY = std::min(result.minY, y);
        result.maxY = std::max(result.maxY, y);
    }
    return result;
}

// What estimateBounds needs for one title. titleBoundsWarnings fills it only after the canvas,
// font size and position have been found, so the zero defaults are not meant to be measured.
struct Estimate {
    std::vector<Validator::TextRun> runs;
    double fontSize = 0;
    Alignment alignment = Alignment::center;
    std::optional<double> tracking;
    FCPXMLProfileService::NumberPair position;
    Transform transform;
    Canvas canvas;
};

// Stacks the measured lines downward from the title's position and joins their ink boxes. Title
// units are based on a 1080 high frame, so a 2160 high canvas doubles them. On 1920x1080, position
// "0 -200" puts the anchor at x 960 and the first baseline at 540 + 200 = 740.
Bounds estimateBounds(const Estimate &estimate, const TextMeasurer &measurer)
{
    const double scale = estimate.canvas.height / 1080;
    const double anchorX = estimate.canvas.width / 2 + scale * estimate.position.x;
    const double firstBaseline = estimate.canvas.height / 2 - scale * estimate.position.y;
    double baseline = firstBaseline;
    std::optional<Bounds> box;
    QStringList unresolved;
    QSet<QString> unresolvedKeys;
    for (const auto &fragments : textLines(estimate.runs, estimate.fontSize, estimate.tracking)) {
        const MeasuredLine line = measureLine(fragments, estimate.fontSize, scale, measurer);
        mergeUnresolved(unresolved, unresolvedKeys, line.unresolvedFontNames);
        if (line.hasVisibleInk) {
            const double start = estimate.alignment == Alignment::left     ? anchorX
                                 : estimate.alignment == Alignment::center ? anchorX - line.typographicWidth / 2
                                                                           : anchorX - line.typographicWidth;
            const double stroke = scale * line.strokeWidth;
            // Ink y grows upward from the baseline, so the highest ink point gives the smallest
            // canvas y. The stroke widens the box by its full width on each side.
            const Bounds lineBox{start + line.inkMinX - stroke, start + line.inkMaxX + stroke,
                                 baseline - line.inkMaxY - stroke, baseline - line.inkMinY + stroke, {}};
            if (!box) {
                box = lineBox;
            } else {
                box->minX = std::min(box->minX, lineBox.minX);
                box->maxX = std::max(box->maxX, lineBox.maxX);
                box->minY = std::min(box->minY, lineBox.minY);
                box->maxY = std::max(box->maxY, lineBox.maxY);
            }
        }
        // Runs for lines without ink too, so blank lines push the following text down.
        baseline += line.lineHeight;
    }
    // With no ink at all the result is an empty box at the untransformed anchor. The unresolved
    // names go along in both returns, since the caller checks them before it uses the box.
    if (!box)
        return Bounds{anchorX, anchorX, firstBaseline, firstBaseline, unresolved};
    box->unresolvedFontNames = unresolved;
    return transformedBounds(*box, estimate.transform, estimate.canvas);
}

// A whole number for a message; values past the 64-bit range are written as they are.
QString roundedWhole(double value)
{
    const double rounded = std::round(value);
    // Converting a double outside the 64-bit range is undefined; the limit lies just below 2^63,
    // and infinities and NaN take the other path.
    if (std::isfinite(rounded) && std::fabs(rounded) < 9.2e18)
        return QString::number(qint64(rounded));
    return formatShortest(rounded);
}

} // namespace

// Collects the text-style elements found beneath the title's text children, in document order.
// Attributes on the element win over those of the definition its ref points to; an unknown ref
// yields a null definition, and the run then has only its own attributes.
std::vector<Validator::TextRun> FCPXMLTitleSizingValidator::textRuns(FCPXMLElement title)
{
    const QHash<QString, FCPXMLElement> definitions = FCPXMLProfileService::textStyleDefinitions(title);
    std::vector<TextRun> runs;
    for (const FCPXMLElement &text : title.childElements("text")) {
        for (const FCPXMLElement &style : FCPXMLProfileService::allElements(text)) {
            if (!style.isNamed("text-style"))
                continue;
            const std::optional<QString> ref = style.trimmedAttribute("ref");
            const FCPXMLElement definition = ref ? definitions.value(*ref) : FCPXMLElement();
            TextRun run;
            run.text = style.textContent();
            const std::optional<double> size = leadingNumber(styledAttribute(style, definition, "fontSize"));
            // A zero or negative size is dropped, so the run later takes the title's default size.
            if (size && *size > 0)
                run.fontSize = size;
            run.fontFamily = styledAttribute(style, definition, "font");
            run.strokeWidth = leadingNumber(styledAttribute(style, definition, "strokeWidth"));
            run.alignment = styledAttribute(style, definition, "alignment");
            run.kerning = leadingNumber(styledAttribute(style, definition, "kerning"));
            const QString face = styledAttribute(style, definition, "fontFace").value_or(QString()).toLower();
            // The flag and the face name are alternatives, so a face such as "Semibold" makes the
            // run bold even when the bold attribute says 0.
            run.bold = isTrue(styledAttribute(style, definition, "bold")) || face.contains(QStringLiteral("bold"));
            run.italic = isTrue(styledAttribute(style, definition, "italic")) || face.contains(QStringLiteral("italic"))
                         || face.contains(QStringLiteral("oblique"));
            runs.push_back(std::move(run));
        }
    }
    return runs;
}

// Reads either a leading digit or a word, so "2 (Right)", "2" and "right" all give right. The
// tests run in the order left, right, center and the first hit wins; text that fits none gives
// nullopt, which lets titleAlignment look further.
std::optional<Alignment> FCPXMLTitleSizingValidator::parseAlignment(const QString &text)
{
    const QString value = Text::trimmingWhitespaceAndNewlines(text).toLower();
    if (value.isEmpty())
        return std::nullopt;
    if (value.startsWith(QLatin1Char('0')) || value.contains(QStringLiteral("left")))
        return Alignment::left;
    if (value.startsWith(QLatin1Char('2')) || value.contains(QStringLiteral("right")))
        return Alignment::right;
    if (value.startsWith(QLatin1Char('1')) || value.contains(QStringLiteral("center")) || value.contains(QStringLiteral("centre")))
        return Alignment::center;
    return std::nullopt;
}

QString FCPXMLTitleSizingValidator::formatCoordinate(double value)
{
    const double rounded = std::round(value * 10) / 10;
    // Whole results go through an integer, which also turns a negative zero into "0": -0.04 rounds
    // to -0.0 and is written without a sign.
    if (rounded == std::trunc(rounded))
        return roundedWhole(rounded);
    return formatFixed(rounded, 1);
}

QString FCPXMLTitleSizingValidator::titleLabel(FCPXMLElement title)
{
    for (const char *name : {"name", "offset", "ref"}) {
        const std::optional<QString> value = title.attribute(name);
        if (value && !Text::isBlank(*value))
            return QStringLiteral("<title ") + QLatin1String(name) + QStringLiteral("=\"") + *value + QStringLiteral("\">");
    }
    return QStringLiteral("<title>");
}

// system() returns a thin forwarding object; the font module is first asked for when a line is
// measured, so a document whose titles are all skipped or refused earlier does not need it.
QStringList FCPXMLTitleSizingValidator::titleBoundsWarnings(FCPXMLElement root)
{
    return titleBoundsWarnings(root, TextMeasurer::system());
}

// Checks run from cheap to costly, and each failed check adds its warning and moves on to the next
// title. That is what keeps it to one warning per title, so a new check must also end with
// continue.
QStringList FCPXMLTitleSizingValidator::titleBoundsWarnings(FCPXMLElement root, const TextMeasurer &measurer)
{
    const std::optional<Canvas> canvas = sequenceCanvasSize(root);
    QStringList warnings;
    for (const FCPXMLElement &title : FCPXMLProfileService::allElements(root)) {
        if (!title.isNamed("title"))
            continue;
        Estimate estimate;
        estimate.runs = textRuns(title);
        QString joined;
        for (const TextRun &run : estimate.runs)
            joined += run.text;
        // A title with only blank text covers nothing and is skipped silently, before the canvas
        // check, so it draws no warning even when the format is missing.
        if (Text::isBlank(joined))
            continue;
        const QString label = titleLabel(title);
        const QString cannot = QStringLiteral("Cannot estimate title bounds for ") + label;
        if (!canvas) {
            warnings << cannot + QStringLiteral(" because the <sequence> format is missing or does not reference a <format> with valid width and height.");
            continue;
        }
        const std::optional<double> fontSize = titleFontSize(title, estimate.runs);
        if (!fontSize) {
            warnings << cannot + QStringLiteral(" because it is missing a usable title font size. Add <param name=\"Size\" value=\"...\"> or text-style fontSize before proposing this FCPXML.");
            continue;
        }
        const std::optional<FCPXMLProfileService::NumberPair> position =
            FCPXMLProfileService::parseNumberPair(paramValue(QStringLiteral("Position"), title).value_or(QString()));
        if (!position) {
            warnings << cannot + QStringLiteral(" because it is missing a usable title Position parameter. Add <param name=\"Position\" value=\"x y\"> before proposing this FCPXML.");
            continue;
        }
        estimate.fontSize = *fontSize;
        estimate.alignment = titleAlignment(title, estimate.runs);
        estimate.tracking = leadingNumber(paramValue(QStringLiteral("Tracking"), title));
        estimate.position = *position;
        estimate.transform = titleTransform(title, canvas->height);
        estimate.canvas = *canvas;
        const Bounds bounds = estimateBounds(estimate, measurer);
        // A box measured with a substitute font would mislead, so the font warning replaces the
        // bounds check instead of adding to it.
        if (!bounds.unresolvedFontNames.isEmpty()) {
            QStringList quoted;
            for (const QString &name : bounds.unresolvedFontNames)
                quoted << QLatin1Char('"') + name + QLatin1Char('"');
            warnings << QStringLiteral("Cannot estimate title bounds reliably for ") + label
                            + QStringLiteral(" because CoreText could not resolve font(s) ") + quoted.join(QStringLiteral(", "))
                            + QStringLiteral(" on this machine. Use an installed font before proposing this FCPXML.");
            continue;
        }
        const double w = canvas->width;
        const double h = canvas->height;
        // One pixel of slack is demanded on each side, as the box is only an estimate. On a 1920
        // wide canvas the safe area spans 96 to 1824, so a left edge at 96.5 still warns because
        // 95.5 is below 96.
        const bool outsideCanvas = bounds.minX - 1 < 0 || bounds.maxX + 1 > w || bounds.minY - 1 < 0 || bounds.maxY + 1 > h;
        const bool outsideSafeArea = bounds.minX - 1 < 0.05 * w || bounds.maxX + 1 > w - 0.05 * w
                                     || bounds.minY - 1 < 0.05 * h || bounds.maxY + 1 > h - 0.05 * h;
        if (!outsideCanvas && !outsideSafeArea)
            continue;
        // A box outside the canvas is also outside the safe area, so the message names the canvas
        // first and mentions the safe area only when the canvas itself is respected.
        warnings << QStringLiteral("Estimated title bounds for ") + label + QStringLiteral(" exceed the ")
                        + (outsideCanvas ? QStringLiteral("canvas bounds") : QStringLiteral("5% safe area")) + QStringLiteral(" on a ")
                        + roundedWhole(w) + QLatin1Char('x') + roundedWhole(h) + QStringLiteral(" canvas. Estimated visible bounds: ")
                        + roundedWhole(bounds.maxX - bounds.minX) + QLatin1Char('x') + roundedWhole(bounds.maxY - bounds.minY)
                        + QStringLiteral(" from Basic Title Position (") + formatCoordinate(position->x) + QLatin1Char(',')
                        + formatCoordinate(position->y)
                        + QStringLiteral("). Reduce font size, split the text into multiple title clips, shorten the line, or move the title closer to center.");
    }
    return warnings;
}

} // namespace quorvel
