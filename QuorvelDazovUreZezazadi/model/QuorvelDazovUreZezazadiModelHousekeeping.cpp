// Switching the panel to another open library, the libraries section, and the small
// conversions that the section appliers share.

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include "QuorvelDazovUreZezazadi/model/PanelAgentCatalog.h"

#include "platform/foundation/TextUtilities.h"

#include <QFileInfo>

namespace quorvel {

using Model = QuorvelDazovUreZezazadiModel;

namespace {

std::optional<QString> trimmedOrNothing(const QString &text)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(text);
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// The last path component, without its extension when asked ("Show.fcpbundle" gives "Show").
QString lastComponent(const QString &path, bool dropsPathExtension)
{
    QString component = QFileInfo(path).fileName();
    if (component.isEmpty()) // a path ending in "/" names its folder
        component = QFileInfo(QDir::cleanPath(path)).fileName();
    if (dropsPathExtension) {
        const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
        if (dot > 0)
            component.truncate(dot);
    }
    return component;
}

} // namespace

void Model::selectLibrary(const QString &libraryPath)
{
    const QString path = Text::trimmingWhitespaceAndNewlines(libraryPath);
    if (path.isEmpty()) {
        setLastActionNote(QStringLiteral("Cannot select library: its path is unknown."));
        return;
    }
    setShowsLibraryPicker(false);
    setIsRefreshingAssetAnalysis(true);
    setAssetAnalysisStatusText(QStringLiteral("Switching library..."));
    setAssetAnalysisItems({});
    m_bindLibraryRequest(path);
}

void Model::applyLibraries(const QList<FCPView::Libraries::Entry> &entries, bool isLoading)
{
    changeField(m_isLoadingLibraries, isLoading, &Model::setIsLoadingLibraries);
    panelmodel::LibraryList libraries;
    libraries.reserve(entries.size());
    for (const FCPView::Libraries::Entry &entry : entries)
        libraries.append({entry.path, lastComponent(entry.path, true), entry.openFileCount, entry.modifiedAt});
    changeField(m_discoveredLibraries, std::move(libraries), &Model::setDiscoveredLibraries);
}

QList<QUuid> Model::threadIDsWithoutActiveTurn(const QList<QUuid> &threadIDs) const
{
    QList<QUuid> idle;
    for (const QUuid &id : threadIDs) {
        if (!threadHasActiveTurn(id))
            idle.append(id);
    }
    return idle;
}

std::optional<QString> Model::draftTextForThread(const std::optional<QUuid> &threadID) const
{
    if (!threadID)
        return std::nullopt;
    const auto found = m_draftTextByThreadID.constFind(*threadID);
    if (found == m_draftTextByThreadID.constEnd())
        return std::nullopt;
    return *found;
}

QuorvelFinalCutAssetAnalysisReply::Item Model::assetAnalysisItem(const FCPView::Assets::Row &row)
{
    QuorvelFinalCutAssetAnalysisReply::Item item;
    item.id = row.id;
    item.displayName = row.displayName;
    item.relativePath = row.relativePath.isEmpty() ? row.displayName : row.relativePath;
    item.assetKind = row.assetKind;
    item.isAnalyzed = row.isAnalyzed;
    item.isSkipped = row.isSkipped;
    if (!row.statusLabel.isEmpty())
        item.statusLabel = row.statusLabel;
    else if (row.isSkipped)
        item.statusLabel = QStringLiteral("Skipped");
    else if (row.isAnalyzed)
        item.statusLabel = QStringLiteral("Analyzed");
    else
        item.statusLabel = QStringLiteral("Pending");
    item.detailText = row.detailText;
    item.eventName = trimmedOrNothing(row.eventName);
    item.eventPath = trimmedOrNothing(row.eventPath);
    return item;
}

PanelMentionPresentation Model::mentionPresentation(const QString &kind, const QString &name)
{
    if (kind == QLatin1String("asset") || kind == QLatin1String("fcpAsset") || kind == QLatin1String("fcpEventAsset"))
        return {FCPWorkspaceAssetMention{name, kind}, QStringLiteral("film"), PanelMentionTint::purple,
                QStringLiteral("Asset")};
    if (kind == QLatin1String("event"))
        return {FCPObjectMention{FCPObjectMention::Kind::event, name, std::nullopt, std::nullopt},
                QStringLiteral("tray.full"), PanelMentionTint::blue, QStringLiteral("Final Cut Event")};
    if (kind == QLatin1String("project"))
        return {FCPObjectMention{FCPObjectMention::Kind::project, name, name, std::nullopt},
                QStringLiteral("film.stack"), PanelMentionTint::orange, QStringLiteral("Final Cut Project")};
    return {PanelWorkspaceTextFileMention{name}, QStringLiteral("doc.text"), PanelMentionTint::gray,
            QStringLiteral("Document")};
}

Model::AgentSettings Model::resolvedAgentSettings(const AgentSettings &settings)
{
    const auto option = PanelAgentCatalog::catalogOption(settings.backendIdentifier, settings.modelId);
    if (!option)
        return settings;
    return {option->backendIdentifier,
            option->backendDisplayName,
            option->modelId,
            option->modelDisplayName,
            option->modelShortLabel,
            settings.reasoningEffort ? settings.reasoningEffort : option->defaultReasoningEffort,
            settings.reasoningDisplayName ? settings.reasoningDisplayName : option->defaultReasoningDisplayName};
}

std::optional<QString> Model::displayName(const std::optional<QString> &name, const std::optional<QString> &fallbackPath,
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

QStringList Model::removingEveryOccurrence(const QString &text, const QStringList &list)
{
    QStringList kept;
    for (const QString &element : list) {
        if (element != text)
            kept.append(element);
    }
    return kept;
}

} // namespace quorvel
