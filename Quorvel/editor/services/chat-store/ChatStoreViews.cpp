/*
 * Turns the store's state into snapshots for the objects behind the thread list, the composer, the
 * message stream and the attachments. Each sync reads the registry, the models or the current
 * project afresh and passes on a full set of values, so it does not build on an earlier sync. When
 * there is no active thread or project, the fields that depend on it keep their defaults. The
 * mention list is assembled from assets, workspace items and tracks, and goes to the composer only
 * through the sync meant for it.
 */
#include "Quorvel/editor/services/chat-store/ChatProjectHost.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"

#include "platform/foundation/Paths.h"
#include "shared/ui-kit/SystemColors.h"

#include <QFileInfo>

namespace quorvel {

namespace {

MentionItem plainMentionItem(const QUuid &id, MentionItemType type, const QString &displayName, const QString &iconName,
                             const QColor &tint)
{
    MentionItem item;
    item.id = id;
    item.type = std::move(type);
    item.displayName = displayName;
    item.iconName = iconName;
    item.tintColor = tint;
    return item;
}

// Takes the first name that is not empty: a path of /clips/intro.mp4 gives intro.mp4, while an
// empty path or one ending in a slash falls back to the original file name and then to the
// readable one.
QString assetDisplayName(const AssetModel &asset)
{
    const QString last = asset.fileURL.path().section(QLatin1Char('/'), -1);
    if (!last.isEmpty())
        return last;
    if (asset.originalFileName && !asset.originalFileName->isEmpty())
        return *asset.originalFileName;
    return asset.humanReadableFileName;
}

} // namespace

void ChatStore::syncThreadChrome()
{
    QList<ChatThreadChromeState::Item> items;
    const QHash<QUuid, ThreadHeader> &headers = m_threads.threadHeaders();
    for (const QUuid &id : m_threads.threadOrder()) {
        // The headers are a hash without an order of their own, so the thread order leads; an id
        // that has no header is left out.
        const auto header = headers.constFind(id);
        if (header == headers.constEnd())
            continue;
        // A thread without a stored model is still listed, with an empty slug.
        const auto slug = m_models.threadModelSlugs().constFind(id);
        items.append({header->id, header->title, header->isBusy, m_threads.unseenThreadIds().contains(id),
                      slug == m_models.threadModelSlugs().constEnd() ? std::nullopt : std::optional<QString>(*slug)});
    }
    m_threadChromeState.update(items, m_threads.activeThreadId());
}

// Shared by both composer syncs so that they fill the same fields. The text, request id and queued
// message need an active thread; busy and the effort values are set in either case.
static ChatComposerState::Values composerValues(const std::optional<ThreadEphemeralState> &active, bool busy,
                                                ChatReasoningEffortOption effort, bool effortAvailable)
{
    ChatComposerState::Values values;
    if (active) {
        values.text = active->chatInput;
        values.currentRequestId = active->currentRequestId;
        values.queuedMessage = active->queuedMessage;
    }
    values.isBusy = busy;
    values.selectedReasoningEffort = effort;
    values.isReasoningEffortAvailable = effortAvailable;
    return values;
}

void ChatStore::syncComposerState()
{
    m_composerState.update(composerValues(m_threads.activeThread(), m_threads.isActiveThreadBusy(), m_models.selectedReasoningEffort(),
                                          m_models.selectedModel().reasoningEffortProfile().has_value()));
}

// Builds the whole mention list on each call, going through the project's assets and tracks;
// syncComposerState leaves that work out when only the composer's own values have changed.
void ChatStore::syncComposerStateIncludingMentions()
{
    m_composerState.update(composerValues(m_threads.activeThread(), m_threads.isActiveThreadBusy(), m_models.selectedReasoningEffort(),
                                          m_models.selectedModel().reasoningEffortProfile().has_value()),
                           buildAvailableMentionItems());
}

void ChatStore::syncStreamState()
{
    ChatStreamState::Values values;
    if (const std::optional<ThreadEphemeralState> &active = m_threads.activeThread()) {
        values.messages = active->thread.messages;
        values.streamingLabel = active->streamingLabel;
        values.streamingThought = active->streamingThought;
        values.streamingAssistantMessageId = active->streamingAssistantMessageId;
    } else if (m_projectViewModel) {
        // Before a thread is active in the registry, the project's saved messages are shown, with
        // the streaming fields left at their defaults.
        if (const auto project = m_projectViewModel->currentProject())
            values.messages = project->chatThread.messages;
    }
    values.isBusy = m_threads.isActiveThreadBusy();
    values.isRehydrating = m_isRehydratingChatThreads;
    values.feedbackSelections = m_messageFeedback.selections();
    m_streamState.update(values);
}

void ChatStore::syncAttachmentState()
{
    QList<AssetModel> assets;
    if (m_projectViewModel) {
        if (const auto project = m_projectViewModel->currentProject())
            assets = project->draft.timeline.assets;
    }
    // Also set when there is no project: the empty list then replaces the assets of the previous
    // one.
    m_attachmentState.setAttachedAssets(assets);
    syncAssetToDelete();
}

void ChatStore::syncAssetToDelete()
{
    m_attachmentState.setAssetToDelete(m_assetRemoval.assetToDelete());
}

// Gives an empty list without a project. Otherwise the order is assets, workspace items, tracks.
QList<MentionItem> ChatStore::buildAvailableMentionItems() const
{
    QList<MentionItem> items;
    if (!m_projectViewModel)
        return items;
    const std::optional<Project> project = m_projectViewModel->currentProject();
    if (!project)
        return items;
    for (const AssetModel &asset : project->draft.timeline.assets) {
        items.append(plainMentionItem(asset.assetKey, MentionItemType{MentionItemType::Asset{asset}},
                                      assetDisplayName(asset), AssetModelTypes::symbolName(asset.type), AssetModelTypes::tint(asset.type)));
    }
    std::optional<QString> workspace = m_projectViewModel->currentProjectWorkspaceURL();
    // Brought into the same form as in currentWorkspaceMentionKey, so that both name a workspace
    // by the same path.
    if (workspace)
        workspace = Paths::standardized(*workspace);
    items.append(m_workspaceMentions.itemsFor(project->id, workspace));
    for (const TrackRowModel &track : project->draft.timeline.tracks) {
        // A track without a type gets a general icon and grey in place of the symbol and tint of
        // its type.
        items.append(plainMentionItem(track.id, MentionItemType{MentionItemType::Track{track}}, track.trackName,
                                      track.type ? AssetModelTypes::symbolName(*track.type) : QStringLiteral("line.3.horizontal"),
                                      track.type ? AssetModelTypes::tint(*track.type) : SystemColors::gray()));
    }
    return items;
}

std::optional<ChatWorkspaceMentions::Key> ChatStore::currentWorkspaceMentionKey() const
{
    const std::optional<Project> project = m_projectViewModel ? m_projectViewModel->currentProject() : std::nullopt;
    // The workspace is asked for only when there is a project, so once it is known to be present,
    // project can be dereferenced for the key below.
    const std::optional<QString> workspace = project ? m_projectViewModel->currentProjectWorkspaceURL() : std::nullopt;
    if (!workspace)
        return std::nullopt;
    return ChatWorkspaceMentions::Key{project->id, Paths::standardized(*workspace)};
}

} // namespace quorvel
