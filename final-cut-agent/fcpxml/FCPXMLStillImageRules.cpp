/*
 * Checks how still images are used in an FCPXML tree and builds the element labels that messages
 * carry. stillImageErrors first tests each still asset in the resource table, then looks through
 * the contents of the spines for clips that refer to one. It reports what it finds as text and
 * changes nothing in the tree. A placement passes when it is a video element with a positive
 * duration and a start of one hour. Labels are built in layers: the attribute summary goes into
 * the simple label, which the parent-aware label reuses.
 */
#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include "platform/foundation/TextUtilities.h"

#include <cmath>

namespace quorvel {

namespace {

// Parents whose label a child adjustment carries, so an agent can find the clip it sits in.
bool isLabelledParent(const FCPXMLElement &element)
{
    for (const char *name : {"asset-clip", "video", "title", "gap", "mc-clip"}) {
        if (element.isNamed(name))
            return true;
    }
    return false;
}

// Final Cut places a still's media at one hour: a start of 3600 s, written in any rational form
// within the tolerance, passes; any other start, or none, is reported with the text it has.
constexpr double stillMediaStart = 3600;
constexpr double stillStartTolerance = 0.0001;

// An empty result means the start is acceptable. Otherwise the returned text goes straight after
// "start=" in the message, so an absent attribute shows as the bare word missing and a present one
// keeps its quotes. 3600s and 7200/2s both come to 3600 and pass; text that yields no seconds is
// reported like a wrong start.
std::optional<QString> stillPlacementStart(const FCPXMLElement &video)
{
    const std::optional<QString> start = video.trimmedAttribute("start");
    if (!start)
        return QStringLiteral("missing");
    const std::optional<double> seconds = FCPXMLProfileService::fcpxmlTimeSeconds(start);
    if (seconds && std::fabs(*seconds - stillMediaStart) <= stillStartTolerance)
        return std::nullopt;
    return QLatin1Char('"') + *start + QLatin1Char('"');
}

} // namespace

// The attributes come in this fixed order whatever their order in the document, and blank ones are
// left out. The leading space belongs to the result, so an element with none of them gets a label
// without a stray gap before the closing bracket.
QString FCPXMLProfileService::elementAttributeSummary(FCPXMLElement element)
{
    QStringList parts;
    for (const char *name : {"name", "offset", "start", "ref"}) {
        const std::optional<QString> value = element.attribute(name);
        if (value && !Text::isBlank(*value))
            parts << QString::fromLatin1(name) + QStringLiteral("=\"") + *value + QLatin1Char('"');
    }
    if (parts.isEmpty())
        return {};
    return QStringLiteral(" (") + parts.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QString FCPXMLProfileService::simpleLabel(FCPXMLElement element)
{
    return QLatin1Char('<') + element.name() + elementAttributeSummary(element) + QLatin1Char('>');
}

QString FCPXMLProfileService::elementLabel(FCPXMLElement element)
{
    const FCPXMLElement parent = element.parent();
    // The parent is tested for null first, since the root has none to name. In the combined form
    // the attributes shown are the parent's; the child adds just its element name.
    if (parent && isLabelledParent(parent))
        return simpleLabel(parent) + QStringLiteral("/<") + element.name() + QLatin1Char('>');
    return simpleLabel(element);
}

QStringList FCPXMLProfileService::stillImageErrors(FCPXMLElement root, const AssetTable &resources)
{
    QStringList errors;
    for (const Resource &resource : resources) {
        // A still whose format has no frame duration is already rate-undefined and passes.
        if (!resource.isStill || !resource.formatHasFrameDuration)
            continue;
        errors << QStringLiteral("Still-image asset '") + resource.id + QStringLiteral("' (") + resource.name
                      + QStringLiteral(") uses a timed format='") + resource.formatID.value_or(QString())
                      + QStringLiteral("' with frameDuration. Still images must use a rate-undefined format; the timeline <video> placement supplies duration.");
    }
    // Only what lies under a spine is checked, so an asset-clip that stands directly in an event
    // may refer to a still.
    for (const FCPXMLElement &spine : allElements(root)) {
        if (!spine.isNamed("spine"))
            continue;
        // Nested spines are walked again from their own spine; validation drops the repeats.
        for (const FCPXMLElement &element : allElements(spine)) {
            const bool isAssetClip = element.isNamed("asset-clip");
            if (!isAssetClip && !element.isNamed("video"))
                continue;
            const std::optional<QString> ref = element.trimmedAttribute("ref");
            // References that are absent from the table, or that name timed media, are passed over
            // here without an error.
            if (!ref || !resources.contains(*ref) || !resources[*ref].isStill)
                continue;
            const Resource &asset = resources[*ref];
            const QString label = simpleLabel(element);
            if (isAssetClip) {
                errors << label + QStringLiteral(" references still-image asset '") + *ref + QStringLiteral("' (")
                              + asset.name + QStringLiteral("). Timeline still images must use <video ref=\"") + *ref
                              + QStringLiteral("\" start=\"3600s\" duration=\"...\">; reserve <asset-clip> for time-based media or Event-browser asset entries.");
                // The element type is wrong already, so the duration and start checks for video
                // placements are skipped and the clip gets one error.
                continue;
            }
            const std::optional<double> duration = fcpxmlTimeSeconds(element.attribute("duration"));
            // A duration that cannot be read is treated like an absent one. Writing the test as
            // not greater than zero also catches NaN, which a plain "less than or equal" would let
            // through.
            if (!duration || !(*duration > 0)) {
                errors << label + QStringLiteral(" references still-image asset '") + *ref
                              + QStringLiteral("' but is missing a positive duration. A still asset has no source duration; the timeline <video> placement must provide one.");
            }
            // This check does not depend on the duration check, so one placement can yield both
            // errors.
            if (const std::optional<QString> start = stillPlacementStart(element)) {
                errors << label + QStringLiteral(" references still-image asset '") + *ref
                              + QStringLiteral("' but has start=") + *start
                              + QStringLiteral(". Timeline still-image <video> placements must use start=\"3600s\" (or a semantically equivalent rational value).");
            }
        }
    }
    return errors;
}

} // namespace quorvel
