/*
 * Builds the panel's values from wire records in free functions that keep nothing between calls.
 * Blank names, event texts and reasoning texts become an empty optional, so callers test for
 * presence rather than for an empty string. The functions lean on each other: a mention takes its
 * icon, tint and label from the presentation chosen by kind, a display name falls back to the last
 * path component, and a document node converts its children by recursion. Results follow from the
 * arguments, except for catalogue lookups, a chat record's times and the random id given to a
 * mention whose own cannot be parsed.
 */
#include "QuorvelDazovUreZezazadi/model/PanelViewConversions.h"

#include "QuorvelDazovUreZezazadi/model/PanelAgentCatalog.h"

#include "shared/protocol/FinalCutIdentifiers.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel::PanelViewConversions {

namespace {

// Text of only spaces or newlines counts as absent: "  " gives none, " A " gives "A".
std::optional<QString> trimmedOrNothing(const QString &text)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(text);
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

// "/a/Show.fcpbundle/" has no file name until cleanPath drops the final slash; it then gives
// "Show.fcpbundle", or "Show" without the extension. The root "/" still gives an empty string.
QString lastComponent(const QString &path, bool dropsPathExtension)
{
    QString component = QFileInfo(path).fileName();
    if (component.isEmpty()) // a path ending in "/" names its folder
        component = QFileInfo(QDir::cleanPath(path)).fileName();
    if (dropsPathExtension) {
        const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
        // Only the last extension goes, so "a.tar.gz" becomes "a.tar". A dot at position 0 starts
        // a hidden name, not an extension, so ".cache" stays whole instead of becoming empty.
        if (dot > 0)
            component.truncate(dot);
    }
    return component;
}

QuorvelFinalCutAssetAnalysisReply::Item assetAnalysisItem(const FCPView::Assets::Row &row)
{
    QuorvelFinalCutAssetAnalysisReply::Item item;
    item.id = row.id;
    item.displayName = row.displayName;
    // A row without a path shows its display name there, so the path is empty only when both are.
    item.relativePath = row.relativePath.isEmpty() ? row.displayName : row.relativePath;
    item.assetKind = row.assetKind;
    item.isAnalyzed = row.isAnalyzed;
    item.isSkipped = row.isSkipped;
    // The agent's own label wins. Otherwise skipped is tested before analyzed, so a row with both
    // flags reads "Skipped".
    if (!row.statusLabel.isEmpty())
        item.statusLabel = row.statusLabel;
    else if (row.isSkipped)
        item.statusLabel = QStringLiteral("Skipped");
    else if (row.isAnalyzed)
        item.statusLabel = QStringLiteral("Analyzed");
    else
        item.statusLabel = QStringLiteral("Pending");
    item.detailText = row.detailText;
    // Blank event texts become none, while the detail text above passes through unchanged, even
    // when empty.
    item.eventName = trimmedOrNothing(row.eventName);
    item.eventPath = trimmedOrNothing(row.eventPath);
    return item;
}

PanelMentionPresentation mentionPresentation(const QString &kind, const QString &name)
{
    // Kinds are compared exactly, case included. The kind itself travels inside the asset mention,
    // so the three asset spellings stay distinguishable although they look alike.
    if (kind == QLatin1String("asset") || kind == QLatin1String("fcpAsset") || kind == QLatin1String("fcpEventAsset"))
        return {FCPWorkspaceAssetMention{name, kind}, QStringLiteral("film"), PanelMentionTint::purple,
                QStringLiteral("Asset")};
    if (kind == QLatin1String("event"))
        return {FCPObjectMention{FCPObjectMention::Kind::event, name, std::nullopt, std::nullopt},
                QStringLiteral("tray.full"), PanelMentionTint::blue, QStringLiteral("Final Cut Event")};
    if (kind == QLatin1String("project"))
        return {FCPObjectMention{FCPObjectMention::Kind::project, name, name, std::nullopt},
                QStringLiteral("film.stack"), PanelMentionTint::orange, QStringLiteral("Final Cut Project")};
    // Any kind not matched above ends here and is presented as a document.
    return {PanelWorkspaceTextFileMention{name}, QStringLiteral("doc.text"), PanelMentionTint::gray,
            QStringLiteral("Document")};
}

FCPThreadAgentBinding resolvedAgentSettings(const FCPThreadAgentBinding &settings)
{
    const auto option = PanelAgentCatalog::catalogOption(settings.backendIdentifier, settings.modelId);
    if (!option)
        return settings;
    // The catalogue supplies the identifiers and names, but the binding's reasoning choice
    // survives. Effort and its display name fall back separately, each only when the binding has
    // none.
    return {option->backendIdentifier,
            option->backendDisplayName,
            option->modelId,
            option->modelDisplayName,
            option->modelShortLabel,
            settings.reasoningEffort ? settings.reasoningEffort : option->defaultReasoningEffort,
            settings.reasoningDisplayName ? settings.reasoningDisplayName : option->defaultReasoningDisplayName};
}

// A blank name counts as missing and moves on to the path. The result is none when the path is
// missing or blank too, or has no last component, as with "/".
std::optional<QString> displayName(const std::optional<QString> &name, const std::optional<QString> &fallbackPath,
                                          bool dropsPathExtension)
{
    if (name) {
        if (auto trimmed = trimmedOrNothing(*name))
            return trimmed;
    }
    if (fallbackPath) {
        const QString path = Text::trimmingWhitespaceAndNewlines(*fallbackPath);
        if (!path.isEmpty())
            return trimmedOrNothing(lastComponent(path, dropsPathExtension));
    }
    return std::nullopt;
}

// Matches whole elements, case included, and keeps the order of the rest: removing "b" from a, b,
// c, b gives a, c.
QStringList removingEveryOccurrence(const QString &text, const QStringList &list)
{
    QStringList kept;
    for (const QString &element : list) {
        if (element != text)
            kept.append(element);
    }
    return kept;
}

WorkspaceDocumentItem documentItem(const FCPView::Files::Node &node, const QString &workspacePath)
{
    WorkspaceDocumentItem item;
    item.id = node.id;
    // cleanPath folds doubled slashes, so "/w/" with "clips/a.txt" gives "/w/clips/a.txt". An
    // empty relative path gives the workspace folder itself.
    item.url = QDir::cleanPath(workspacePath + QLatin1Char('/') + node.relativePath);
    item.displayName = node.displayName;
    item.relativePath = node.relativePath;
    item.rootName = node.rootName;
    item.isDirectory = node.isDirectory;
    item.fileKind = fromRaw<WorkspaceDocumentFileKind>(node.fileKind);
    // A raw kind that maps to no known value leaves the preview kind at its default.
    if (item.fileKind)
        item.previewKind = previewKind(*item.fileKind);
    item.fileSize = node.fileSize;
    // Children get the same workspace path, not this node's url, because each node's relative path
    // is joined straight to the workspace.
    for (const FCPView::Files::Node &child : node.children)
        item.children.append(documentItem(child, workspacePath));
    return item;
}

std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

FCPChatThreadRecord makeChatThreadRecord(const FCPView::Chat::Thread &thread,
                                                const std::optional<FCPThreadAgentBinding> &bindingOverride)
{
    FCPChatThreadRecord record;
    if (bindingOverride) {
        // The override replaces the wire's binding whole; no field of the two is mixed.
        record.agentBinding = *bindingOverride;
    } else {
        const auto &wire = thread.agentBinding;
        record.agentBinding = {wire.backendIdentifier,          wire.backendDisplayName, wire.modelId,
                               wire.modelDisplayName,           wire.modelShortLabel,    nonEmpty(wire.reasoningEffort),
                               nonEmpty(wire.reasoningDisplayName)};
    }
    // Both times are the moment of conversion, not times from the wire. One reading serves both,
    // so they are equal.
    const QDateTime now = Clock::shared()->wallNowDateTime();
    record.thread.id = thread.id;
    record.thread.title = thread.title;
    record.thread.createdAt = now;
    record.thread.updatedAt = now;
    return record;
}

std::optional<PanelMentionItem> mentionItem(const FCPMentionItem &item)
{
    const QString syntax = Text::trimmingWhitespaceAndNewlines(item.syntax);
    if (syntax.isEmpty())
        return std::nullopt;
    PanelMentionPresentation presentation = mentionPresentation(item.kind, item.displayName);
    PanelMentionItem mention;
    // An id that is not a UUID is replaced by a random one, so converting the same item twice then
    // gives two different ids.
    mention.id = parseUuid(item.id).value_or(QUuid::createUuid());
    mention.type = std::move(presentation.type);
    mention.displayName = item.displayName;
    mention.iconName = presentation.iconName;
    mention.tintColor = presentation.tintColor;
    mention.mentionSyntaxOverride = syntax;
    mention.typeLabelOverride = presentation.typeLabel;
    return mention;
}

} // namespace quorvel::PanelViewConversions
