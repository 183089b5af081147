/*
 * Parses a document's text, runs a series of profile checks on it and folds the results into one
 * report. Text that cannot be encoded, parsed or given a root ends in a one-error report; past
 * that point a failed check does not stop the next, so one call can show many problems. Errors
 * alone decide success, while warnings and diagnostics only inform. The lists gather in check
 * order and are sorted and stripped of repeats at the end.
 */
#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include "final-cut-agent/fcpxml/FCPXMLTitleSizingValidator.h"
#include "platform/foundation/LoadableModule.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/XmlDocument.h"

#include <algorithm>

namespace quorvel {

namespace {

// Texts compare by their Unicode scalar values in composed form, as the agent's tools expect.
std::vector<char32_t> scalarKey(const QString &text)
{
    const QList<uint> scalars = Text::nfc(text).toUcs4();
    return std::vector<char32_t>(scalars.cbegin(), scalars.cend());
}

// Plain QString order compares UTF-16 units, so a character beyond U+FFFF, stored as surrogates
// from 0xD800 up, would sort before U+FF5E; keys of whole scalars put it after. Each key is built
// once and kept beside its text, so the comparisons need not normalize again.
QStringList sortedUnique(const QStringList &texts)
{
    std::vector<std::pair<std::vector<char32_t>, QString>> keyed;
    keyed.reserve(size_t(texts.size()));
    for (const QString &text : texts)
        keyed.emplace_back(scalarKey(text), text);
    // Stability matters: equal keys stay in input order, so the erase below keeps the spelling
    // that came first. A composed é followed by an e with a combining accent leaves the composed
    // one.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    keyed.erase(std::unique(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first == b.first; }),
                keyed.end());
    QStringList result;
    for (auto &entry : keyed)
        result << std::move(entry.second);
    return result;
}

// Diagnostics are repeats only when code, message and severity all match, so one message reported
// at two severities stays twice.
QList<FCPXMLProfileValidationReport::Diagnostic> sortedUnique(const QList<FCPXMLProfileValidationReport::Diagnostic> &diagnostics)
{
    using Diagnostic = FCPXMLProfileValidationReport::Diagnostic;
    struct Keyed {
        std::vector<char32_t> code, message, severity;
        Diagnostic diagnostic;
    };
    std::vector<Keyed> keyed;
    for (const Diagnostic &diagnostic : diagnostics)
        keyed.push_back({scalarKey(diagnostic.code), scalarKey(diagnostic.message), scalarKey(diagnostic.severity), diagnostic});
    // std::tie holds references into the entry, so a comparison copies no vectors. Code weighs
    // first, then message, then severity.
    auto order = [](const Keyed &k) { return std::tie(k.code, k.message, k.severity); };
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed &a, const Keyed &b) { return order(a) < order(b); });
    keyed.erase(std::unique(keyed.begin(), keyed.end(), [&](const Keyed &a, const Keyed &b) { return order(a) == order(b); }),
                keyed.end());
    QList<Diagnostic> result;
    for (Keyed &entry : keyed)
        result << std::move(entry.diagnostic);
    return result;
}

// success keeps its default of false and both counts stay 0.
FCPXMLProfileValidationReport failureReport(const QString &error)
{
    FCPXMLProfileValidationReport report;
    report.errors = {error};
    return report;
}

} // namespace

FCPXMLProfileValidationReport FCPXMLProfileService::validate(const QString &xml)
{
    // This has to come before toUtf8, which would replace or drop a lone surrogate, so that
    // altered text would be checked.
    if (!xml.isValidUtf16())
        return failureReport(FCPXMLProfileError::invalidXML(QStringLiteral("Input could not be encoded as UTF-8.")).description());
    XmlDocument document;
    try {
        document = XmlDocument::parse(xml.toUtf8(), XmlParseOptions{.keepBlankNodes = false});
    } catch (const XmlError &error) {
        return failureReport(FCPXMLProfileError::invalidXML(error.description()).description());
    }
    const FCPXMLElement root(document.root());
    if (!root)
        return failureReport(FCPXMLProfileError::missingRoot().description());

    QStringList errors = validateAgainstDTD(xml, root);
    QStringList warnings;
    QList<FCPXMLProfileValidationReport::Diagnostic> diagnostics;
    if (!root.isNamed("fcpxml"))
        errors << QStringLiteral("Root element must be <fcpxml>.");
    const FCPXMLElement project = firstElement("project", root);
    if (!project)
        errors << QStringLiteral("FCPXML must include a <project>.");
    if (!firstElement("sequence", root))
        errors << QStringLiteral("FCPXML must include a <sequence>.");
    if (!firstElement("spine", root))
        errors << QStringLiteral("FCPXML must include a <spine>.");

    const AssetTable assets = assetResources(root);
    const EffectTable effects = effectResources(root);
    if (assets.isEmpty())
        warnings << QStringLiteral("No <asset> resources were found. Text-only timelines are allowed, but media previews may be empty.");

    // The lists are sorted later, so the order of these calls does not set the order in the
    // report.
    errors << duplicateIDErrors(root);
    errors << invalidTimeErrors(root);
    errors << authoringAttributeErrors(root);
    errors << missingReferenceErrors(root);
    errors << stillImageErrors(root, assets);
    warnings << nonPositiveDurationWarnings(root);
    warnings << mediaAdjustmentWarnings(root, effects);
    diagnostics << transitionTimingDiagnostics(root);
    warnings << blankEffectUIDWarnings(root, effects);
    try {
        warnings << FCPXMLTitleSizingValidator::titleBoundsWarnings(root);
    } catch (const LoadableModuleError &error) {
        // Titles that cannot be measured leave the document unchecked: the report fails with why.
        errors << error.description();
    }
    errors << elementOrderErrors(root);

    FCPXMLProfileValidationReport report;
    // Has to follow the last step that can add an error, including the catch around the title
    // measurement.
    report.success = errors.isEmpty();
    report.errors = sortedUnique(errors);
    report.warnings = sortedUnique(warnings);
    report.diagnostics = sortedUnique(diagnostics);
    if (project)
        report.projectName = project.attribute("name");
    // Counts table entries: assets with a non-empty id, a repeated id once. Effects and formats
    // are left out.
    report.resourceCount = assets.size();
    report.timelineElementCount = timelineElementCount(root);
    return report;
}

// Lets writeProposal merge importer warnings under the same order and repeat rule as the report's
// own lists.
QStringList FCPXMLProfileService::sortedUniqueTexts(const QStringList &texts)
{
    return sortedUnique(texts);
}

} // namespace quorvel
