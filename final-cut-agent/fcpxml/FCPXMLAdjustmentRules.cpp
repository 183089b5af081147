/*
 * Turns suspicious crop, transform and Basic Title settings of a parsed document into warning
 * sentences, without changing the document. mediaAdjustmentWarnings collects the elements once and
 * hands each to the rule for its kind; a rule returns its own list, empty when it has nothing to
 * report. Attributes are read through trimmedAttribute, so a blank one is treated like an absent
 * one, and a number that cannot be parsed gives no warning here.
 */
#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include "platform/foundation/NumberParsing.h"
#include "platform/foundation/TextUtilities.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

// Walks the same list three times rather than once, so the result is grouped: crop warnings, then
// transform, then Basic Title, each group in list order. Merging the loops would interleave them.
QStringList FCPXMLProfileService::mediaAdjustmentWarnings(FCPXMLElement root, const EffectTable &effects)
{
    const std::vector<FCPXMLElement> elements = allElements(root);
    QStringList warnings;
    for (const FCPXMLElement &element : elements) {
        if (element.isNamed("adjust-crop"))
            warnings << cropRuleWarnings(element);
    }
    for (const FCPXMLElement &element : elements) {
        if (element.isNamed("adjust-transform"))
            warnings << transformRuleWarnings(element);
    }
    const SequenceCanvas canvas = sequenceCanvas(root);
    for (const FCPXMLElement &element : elements) {
        if (element.isNamed("title") && isBasicTitle(element, effects))
            warnings << basicTitleWarnings(element, canvas.width, canvas.height);
    }
    return warnings;
}

QStringList FCPXMLProfileService::cropRuleWarnings(FCPXMLElement adjustCrop)
{
    const QString label = elementLabel(adjustCrop);
    // A missing or blank mode counts as trim. Lower-casing lets "Crop" match, and the message for
    // an unsupported mode therefore shows the lower-cased text.
    const QString mode = adjustCrop.trimmedAttribute("mode").value_or(QStringLiteral("trim")).toLower();
    const std::vector<FCPXMLElement> cropRects = adjustCrop.childElements("crop-rect");
    const std::vector<FCPXMLElement> trimRects = adjustCrop.childElements("trim-rect");
    const std::vector<FCPXMLElement> panRects = adjustCrop.childElements("pan-rect");

    QStringList warnings;
    if (mode == QStringLiteral("crop")) {
        if (cropRects.empty())
            warnings << label + QStringLiteral(" uses mode=\"crop\" but has no <crop-rect>; Final Cut will not receive the intended crop values.");
        if (!trimRects.empty())
            warnings << label + QStringLiteral(" uses mode=\"crop\" with <trim-rect>. Use <crop-rect> for crop mode.");
    } else if (mode == QStringLiteral("trim")) {
        if (trimRects.empty())
            warnings << label + QStringLiteral(" uses mode=\"trim\" but has no <trim-rect>; Final Cut will not receive the intended trim values.");
        if (!cropRects.empty())
            warnings << label + QStringLiteral(" uses mode=\"trim\" with <crop-rect>. Use <trim-rect> for trim mode.");
    } else if (mode == QStringLiteral("pan")) {
        if (panRects.size() != 2) {
            warnings << label + QStringLiteral(" uses mode=\"pan\" but has ") + QString::number(panRects.size())
                            + QStringLiteral(" <pan-rect> child element(s). FCPXML pan crops require two pan-rect children copied from a verified export.");
        }
    } else {
        warnings << label + QStringLiteral(" has unsupported crop mode \"") + mode
                        + QStringLiteral("\". Use crop, trim, or a verified pan export.");
    }
    // The value check runs whatever the mode was, so a trim-rect under mode "crop" can give both
    // the mismatch warning and a value warning. Pan rectangles take no part in it.
    for (const std::vector<FCPXMLElement> *rects : {&cropRects, &trimRects}) {
        for (const FCPXMLElement &rect : *rects) {
            for (const char *edge : {"left", "top", "right", "bottom"}) {
                if (std::optional<QString> warning = cropValueWarning(label, rect.name(), edge, rect))
                    warnings << *warning;
            }
        }
    }
    return warnings;
}

std::optional<QString> FCPXMLProfileService::cropValueWarning(const QString &label, const QString &rectName,
                                                              const char *edge, FCPXMLElement rect)
{
    const std::optional<QString> text = rect.trimmedAttribute(edge);
    const std::optional<double> value = text ? parseCLocaleDouble(*text) : std::nullopt;
    // The limit is strict and applies to the magnitude: 100 passes, while 100.5 and -150 warn.
    // Written as a negated "greater than", the test also gives no warning for NaN.
    if (!value || !(std::fabs(*value) > 100))
        return std::nullopt;
    return label + QStringLiteral(" has <") + rectName + QStringLiteral("> ") + QString::fromLatin1(edge)
           + QStringLiteral("=\"") + *text
           + QStringLiteral("\". Crop/trim values are percent-like FCPXML units, not pixels; values over 100 usually mean a pixel value was used.");
}

QStringList FCPXMLProfileService::transformRuleWarnings(FCPXMLElement adjustTransform)
{
    const QString label = elementLabel(adjustTransform);
    QStringList warnings;
    if (const std::optional<QString> position = adjustTransform.trimmedAttribute("position")) {
        const std::optional<NumberPair> pair = parseNumberPair(*position);
        // One axis is enough: a pair of 0 and -120 has the larger magnitude 120 and warns, while
        // 100 and 100 does not.
        if (pair && std::max(std::fabs(pair->x), std::fabs(pair->y)) > 100) {
            warnings << label + QStringLiteral(" has position=\"") + *position
                            + QStringLiteral("\". Media adjust-transform position is percent of project height for both axes, not pixels; values over 100 are usually off-canvas unless this is an intentional animation.");
        }
    }
    if (const std::optional<QString> scale = adjustTransform.trimmedAttribute("scale")) {
        if (const std::optional<NumberPair> pair = parseNumberPair(*scale)) {
            const double larger = std::max(std::fabs(pair->x), std::fabs(pair->y));
            const double smaller = std::min(std::fabs(pair->x), std::fabs(pair->y));
            // Absolute values make a mirrored scale of -1 and 1 count as uniform. The ratio is
            // smaller over larger: 1 and 0.9 gives 0.9 and warns, 2 and 1.96 gives 0.98 and
            // passes. Testing larger first keeps a scale of 0 and 0 from dividing zero by zero.
            if (larger > 0.000001 && smaller / larger < 0.95) {
                warnings << label + QStringLiteral(" has non-uniform scale=\"") + *scale
                                + QStringLiteral("\". This distorts the source; use crop/conform/layout for split-screen framing unless distortion is explicitly desired.");
            }
        }
    }
    return warnings;
}

} // namespace quorvel
