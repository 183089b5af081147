/*
 * Checks how elements refer to each other by id: ids used twice, references that resolve to
 * nothing, and filters that use an effect with a blank uid. Each check walks the whole element
 * list and returns finished message texts, with no state kept between calls. The first two give
 * errors, which fail validation, and the last gives warnings. Ids and references are trimmed
 * before they are compared.
 */
#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include "platform/foundation/TextUtilities.h"

#include <array>

namespace quorvel {

namespace {

// Ties the elements that carry a ref to the resource element it must name. messagePiece begins
// with ">" because it closes the "<name" put in front of it.
struct ReferenceKind {
    std::array<const char *, 4> referrers; // unused slots are null
    const char *resource;
    const char *messagePiece;
};

// No element name stands in two rows, so the first matching row settles the check. A new referrer
// must keep to that, and to four per row.
const ReferenceKind referenceKinds[] = {
    {{"asset-clip", "video", "audio"}, "asset", "> references missing asset resource '"},
    {{"title", "filter-audio", "filter-video"}, "effect", "> references missing effect resource '"},
    {{"text-style"}, "text-style-def", "> references missing text-style-def '"},
    {{"ref-clip", "mc-clip", "sync-clip", "compound-clip"}, "media", "> references missing media resource '"},
};

// Skips null slots, so the partly filled referrer arrays and full local arrays can share it.
template <typename Names>
bool isOneOf(const FCPXMLElement &element, const Names &names)
{
    for (const char *name : names) {
        if (name && element.isNamed(name))
            return true;
    }
    return false;
}

QSet<QString> idsOf(const std::vector<FCPXMLElement> &elements, const char *name)
{
    QSet<QString> ids;
    for (const FCPXMLElement &element : elements) {
        if (!element.isNamed(name))
            continue;
        if (const std::optional<QString> id = element.trimmedAttribute("id"))
            ids.insert(*id);
    }
    return ids;
}

} // namespace

// All elements share one id space, so an asset and an effect that are both "r1" clash. An id used
// three times still gives a single error, and the map puts the errors in id order.
QStringList FCPXMLProfileService::duplicateIDErrors(FCPXMLElement root)
{
    QMap<QString, int> counts;
    for (const FCPXMLElement &element : allElements(root)) {
        if (const std::optional<QString> id = element.trimmedAttribute("id"))
            ++counts[*id];
    }
    QStringList errors;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() >= 2) {
            errors << QStringLiteral("Duplicate XML id '") + it.key()
                          + QStringLiteral("' appears more than once; FCPXML references cannot resolve that id unambiguously.");
        }
    }
    return errors;
}

QStringList FCPXMLProfileService::missingReferenceErrors(FCPXMLElement root)
{
    const std::vector<FCPXMLElement> elements = allElements(root);
    QMap<QString, QSet<QString>> idSets;
    // Sets are filled for the whole document before any reference is checked, so a reference may
    // come before the resource it names.
    for (const char *resource : {"asset", "effect", "format", "text-style-def", "media"})
        idSets.insert(QString::fromLatin1(resource), idsOf(elements, resource));

    QStringList errors;
    for (const FCPXMLElement &element : elements) {
        if (const std::optional<QString> ref = element.trimmedAttribute("ref")) {
            for (const ReferenceKind &kind : referenceKinds) {
                if (!isOneOf(element, kind.referrers))
                    continue;
                // A generator is a <video> whose ref names its effect.
                const bool generator = element.isNamed("video") && idSets[QStringLiteral("effect")].contains(*ref);
                // The message is built in pieces: a title whose ref is "r9" with no such effect
                // gives "<title> references missing effect resource 'r9'."
                if (!generator && !idSets[QString::fromLatin1(kind.resource)].contains(*ref)) {
                    // The text-style piece already names its element.
                    const QString subject = element.isNamed("text-style") ? QStringLiteral("<text-style")
                                                                           : QLatin1Char('<') + element.name();
                    errors << subject + QString::fromLatin1(kind.messagePiece) + *ref + QStringLiteral("'.");
                }
                break;
            }
        }
        // Format is checked apart from ref, so one asset-clip can give two errors. A missing
        // format attribute is no error here.
        if (isOneOf(element, std::array{"sequence", "asset", "asset-clip", "video"})) {
            const std::optional<QString> format = element.trimmedAttribute("format");
            if (format && !idSets[QStringLiteral("format")].contains(*format)) {
                errors << QLatin1Char('<') + element.name() + QStringLiteral("> references missing format resource '")
                              + *format + QStringLiteral("'.");
            }
        }
    }
    return errors;
}

QStringList FCPXMLProfileService::blankEffectUIDWarnings(FCPXMLElement root, const EffectTable &effects)
{
    const std::vector<FCPXMLElement> elements = allElements(root);
    QMap<QString, qint64> uses;
    // Both filter kinds add to one count: two audio filters and one video filter on the same
    // effect give 3. References to unknown effects are left to missingReferenceErrors, and titles
    // are not counted.
    for (const char *filter : {"filter-audio", "filter-video"}) {
        for (const FCPXMLElement &element : elements) {
            if (!element.isNamed(filter))
                continue;
            const std::optional<QString> ref = element.trimmedAttribute("ref");
            if (ref && effects.contains(*ref))
                ++uses[*ref];
        }
    }
    QStringList warnings;
    for (auto it = uses.cbegin(); it != uses.cend(); ++it) {
        // The key is sure to exist, since only references found in this table were counted.
        const EffectResource &effect = effects[it.key()];
        // An absent uid is treated like a blank one, and effects no filter uses never get this
        // far.
        if (effect.uid && !Text::isBlank(*effect.uid))
            continue;
        QString namePart;
        if (effect.name && !Text::isBlank(*effect.name))
            namePart = QStringLiteral(" (") + Text::trimmingWhitespaceAndNewlines(*effect.name) + QLatin1Char(')');
        warnings << QStringLiteral("Effect resource '") + it.key() + QLatin1Char('\'') + namePart
                        + QStringLiteral(" has a blank uid and is referenced by ") + QString::number(it.value())
                        + QStringLiteral(" filter node(s). Final Cut imports this with warnings; remove the filter nodes or replace the effect with a proven FCPXML uid.");
    }
    return warnings;
}

} // namespace quorvel
