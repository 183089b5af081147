/*
 * Recognises titles built on the Basic Title effect and checks their published parameters, outline
 * widths and position. isBasicTitle is the gate: mediaAdjustmentWarnings calls basicTitleWarnings
 * only for titles it accepts. The checks read the title's direct param children and its text runs,
 * whose style may be inline or come from a definition in the same title.
 */
#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include "platform/foundation/NumberParsing.h"

#include <cmath>

namespace quorvel {

namespace {

// Basic Title positions are in 1920x1080 template units scaled by the project height; a
// position well past the frame edge is almost always a pixel or percent value.
bool isInsideCanvasEnvelope(const FCPXMLProfileService::NumberPair &position, qint64 width, qint64 height)
{
    // On a 1920x1080 canvas the x limit is 960 * 1 * 1.2 = 1152, and the y limit 648 is 540 * 1.2.
    // On 1080x1920 the x limit is 540 * 0.5625 * 1.2 = 364.5, while y stays at 648 because
    // template height does not depend on the canvas.
    const double halfWidth = width < 2 ? 0.5 : double(width) * 0.5;
    const double heightScale = height < 2 ? 1080.0 : 1080.0 / double(height);
    return std::fabs(position.x) <= halfWidth * heightScale * 1.2 && std::fabs(position.y) <= 648;
}

} // namespace

// The ref must be in the effect table before anything else is tried. The name has to equal "basic
// title" apart from case; failing that, the uid is matched by its template path, so an effect with
// another name is still recognised.
bool FCPXMLProfileService::isBasicTitle(FCPXMLElement title, const EffectTable &effects)
{
    const std::optional<QString> ref = title.trimmedAttribute("ref");
    if (!ref || !effects.contains(*ref))
        return false;
    const EffectResource &effect = effects[*ref];
    if (effect.name && effect.name->toLower() == QStringLiteral("basic title"))
        return true;
    if (!effect.uid)
        return false;
    const QString uid = effect.uid->toLower();
    return uid.contains(QStringLiteral("basic title.localized/basic title.moti"))
           || uid.endsWith(QStringLiteral("basic title.moti"));
}

// The first param with this exact, case-sensitive name decides. If its value is missing or blank
// the result is empty, and later params of the same name are not consulted.
std::optional<QString> FCPXMLProfileService::publishedParamValue(const QString &name, FCPXMLElement title)
{
    for (const FCPXMLElement &param : title.childElements("param")) {
        if (param.trimmedAttribute("name") == name)
            return param.trimmedAttribute("value");
    }
    return std::nullopt;
}

// Keeps the first text-style of each definition, keyed by id. When two definitions share an id the
// later one wins; one without an id or a style is left out.
QHash<QString, FCPXMLElement> FCPXMLProfileService::textStyleDefinitions(FCPXMLElement title)
{
    QHash<QString, FCPXMLElement> definitions;
    for (const FCPXMLElement &definition : title.childElements("text-style-def")) {
        const std::optional<QString> id = definition.trimmedAttribute("id");
        const std::vector<FCPXMLElement> styles = definition.childElements("text-style");
        if (id && !styles.empty())
            definitions.insert(*id, styles.front());
    }
    return definitions;
}

std::vector<FCPXMLProfileService::StrokeWidth> FCPXMLProfileService::titleStrokeWidths(FCPXMLElement title)
{
    const QHash<QString, FCPXMLElement> definitions = textStyleDefinitions(title);
    std::vector<StrokeWidth> widths;
    for (const FCPXMLElement &text : title.childElements("text")) {
        for (const FCPXMLElement &run : allElements(text)) {
            if (!run.isNamed("text-style"))
                continue;
            // The run's own strokeWidth wins and the definition's is a fallback: with 3 in the
            // definition and -3 on the run, only -3 is recorded. A definition that no run refers
            // to adds nothing.
            std::optional<QString> stroke = run.trimmedAttribute("strokeWidth");
            if (!stroke) {
                const std::optional<QString> ref = run.trimmedAttribute("ref");
                if (ref && definitions.contains(*ref))
                    stroke = definitions.value(*ref).trimmedAttribute("strokeWidth");
            }
            if (!stroke)
                continue;
            if (const std::optional<double> value = parseDecimalDouble(*stroke))
                widths.push_back(StrokeWidth{*stroke, *value});
        }
    }
    return widths;
}

QStringList FCPXMLProfileService::basicTitleWarnings(FCPXMLElement title, qint64 canvasWidth, qint64 canvasHeight)
{
    const QString label = elementLabel(title);
    QStringList warnings;
    QStringList missing;
    // A param with a blank value is listed as missing too. Without a Position value, the envelope
    // check further down is skipped.
    for (const QString &name : {QStringLiteral("Position"), QStringLiteral("Flatten"), QStringLiteral("Alignment")}) {
        if (!publishedParamValue(name, title))
            missing << name;
    }
    if (!missing.isEmpty()) {
        warnings << label + QStringLiteral(" references Basic Title but is missing required published param(s): ")
                        + missing.join(QStringLiteral(", "))
                        + QStringLiteral(". Add Position, Flatten, and Alignment before proposing.");
    }
    for (const StrokeWidth &stroke : titleStrokeWidths(title)) {
        if (stroke.value > 0) {
            warnings << label + QStringLiteral(" references Basic Title and has strokeWidth=\"") + stroke.text
                            + QStringLiteral("\". Basic Title outline widths must be non-positive; serialize a nonzero thickness as -abs(width), for example strokeWidth=\"-3\". Positive widths import without an error but Final Cut does not render the requested Face color correctly.");
        }
    }
    if (const std::optional<QString> position = publishedParamValue(QStringLiteral("Position"), title)) {
        const std::optional<NumberPair> pair = parseNumberPair(*position);
        if (pair && !isInsideCanvasEnvelope(*pair, canvasWidth, canvasHeight)) {
            warnings << label + QStringLiteral(" has Basic Title Position=\"") + *position
                            + QStringLiteral("\" outside the plausible canvas envelope. Basic Title Position uses 1920x1080 template units scaled by project height, not media transform units or pixels.");
        }
    }
    return warnings;
}

} // namespace quorvel
