/*
 * Assembles the view from the sources and one snapshot of the runtime store, then cuts patches out
 * of it. readView is the centre: it repairs and loads the chat, reads assets, settings, files and
 * mentions, and then lays live turns and prep runs over them. The order matters, because settings
 * are picked from the loaded chat and the summary needs the counts and the warnings gathered on
 * the way. A caught failure becomes a warning line and the remaining sections are still read.
 * liveTurnStartPatch and the single-section reads bypass readView.
 */
#include "final-cut-agent/intents/FCPViewReader.h"

#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "platform/foundation/LogSink.h"

#include <QFileInfo>

namespace quorvel {
namespace {

const QString kWarning = QStringLiteral("⚠️ ");

// Only a count of exactly 1 is singular: 1 gives "1 asset", 0 gives "0 assets".
QString plural(qint64 count, const QString &word)
{
    return QString::number(count) + QLatin1Char(' ') + word + (count == 1 ? QString() : QStringLiteral("s"));
}

// Paths are compared as text, so callers pass the standardized directory. A record whose threadID
// is empty equals no thread, so one not bound to a thread matches nothing here.
bool recordMatches(const FCPTurnRecord &record, const QString &workspaceDirectory, const QUuid &threadID)
{
    return record.workspacePath == workspaceDirectory && record.threadID == threadID;
}

void markActiveThreads(FCPView::Chat &chat, const QString &workspaceDirectory,
                       const QHash<QUuid, FCPTurnRecord> &records)
{
    for (auto &thread : chat.threads) {
        thread.hasActiveTurn = false;
        for (const auto &record : records)
            if (recordMatches(record, workspaceDirectory, thread.id))
                thread.hasActiveTurn = true;
    }
}

// Picks the workspace's run with the lowest registrationOrder: of orders 7 and 3, the run with 3
// is shown. QHash iterates in no fixed order, so taking the first match could make the view switch
// between runs.
std::optional<FCPView::Prep> prepOf(const QString &workspaceDirectory, const QHash<QUuid, PrepRunProjection> &chains)
{
    std::optional<PrepRunProjection> earliest;
    for (const auto &projection : chains)
        if (projection.workspacePath == workspaceDirectory
            && (!earliest || projection.registrationOrder < earliest->registrationOrder))
            earliest = projection;
    if (!earliest)
        return std::nullopt;
    return earliest->viewPrep();
}

QString headline(const QString &workspacePath, bool metadataExists, bool manifestExists, const FCPView &view)
{
    if (!metadataExists)
        return QStringLiteral("No workspace.json at ") + workspacePath
            + QStringLiteral(" — run Refresh to bootstrap this workspace.");
    if (!manifestExists)
        return QStringLiteral("Workspace bound at ") + workspacePath
            + QStringLiteral(". No asset manifest yet — run Refresh to index media.");
    return QStringLiteral("Workspace bound at ") + workspacePath + QStringLiteral(". ")
        + QString::number(view.assets.analyzedCount) + QStringLiteral(" of ")
        + plural(view.assets.totalCount, QStringLiteral("asset")) + QStringLiteral(" analyzed or skipped; ")
        + plural(view.chat.threads.size(), QStringLiteral("chat thread")) + QLatin1Char('.');
}

QString describe(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

FCPViewReader::FCPViewReader(std::shared_ptr<FCPViewSources> sources, FCPBrokerRuntimeDataStore &store)
    : m_sources(std::move(sources)), m_store(store)
{
}

FCPView FCPViewReader::readView(const QString &workspacePath, const std::optional<QString> &libraryPath,
                                const std::optional<QUuid> &threadID) const
{
    // Sources and records are looked up by the standardized directory; the caller's own spelling
    // is kept for the headline and the files section.
    const QString directory = standardizedWorkspacePath(workspacePath);
    FCPView view;
    view.files.workspacePath = workspacePath;
    QStringList warnings;

    const bool metadataExists = QFileInfo::exists(directory + QStringLiteral("/workspace.json"));
    std::optional<FCPViewHostFields> host;
    if (metadataExists) {
        try {
            host = m_sources->readMetadataHost(directory);
        } catch (const std::exception &error) {
            // host stays empty here, so the settings section keeps blank host fields while the
            // rest of the view is still built.
            warnings.append(kWarning + QStringLiteral("workspace.json unreadable: ") + describe(error));
        }
    }

    // One snapshot serves the repair, the thread flags, the active turn, the queue and the prep,
    // so these agree with one another even if a turn starts or ends meanwhile.
    const FCPBrokerRuntimeSnapshot snapshot = m_store.snapshot();
    QSet<QUuid> liveThreads;
    // Threads are gathered across workspaces, not just for this one; records without a thread are
    // left out.
    for (const auto &record : snapshot.turnRegistry.records)
        if (record.threadID)
            liveThreads.insert(*record.threadID);

    if (metadataExists) {
        try {
            const int repaired = m_sources->reconcileDanglingTurns(directory, liveThreads, danglingTurnMinimumAgeSeconds);
            if (repaired > 0)
                warnings.append(kWarning + QStringLiteral("Recovered ") + plural(repaired, QStringLiteral("chat thread"))
                                + QStringLiteral(" left mid-turn by a previous broker session (marked interrupted)."));
        } catch (const std::exception &error) {
            warnings.append(kWarning + QStringLiteral("dangling-turn reconcile failed: ") + describe(error));
        }
        // Loaded after the repair, so that threads just marked interrupted already appear that way
        // in this view.
        view.chat = readChat(directory, threadID, warnings);
    }

    bool manifestReadable = true;
    view.assets = m_sources->readAssets(directory, warnings, manifestReadable);
    // Needs host and view.chat filled in first, since the agent fields come from the thread chosen
    // there.
    view.settings = readSettings(directory, libraryPath, host, view.chat, warnings);
    view.files = m_sources->readFiles(directory, workspacePath, warnings);
    if (metadataExists)
        view.mentions.workspaceItems = m_sources->workspaceMentionItems(directory);

    markActiveThreads(view.chat, directory, snapshot.turnRegistry.records);
    view.workspace.prep = prepOf(directory, snapshot.prepChains);

    // Worked out again because readChat leaves the field empty when the file is unreadable and is
    // not called at all without workspace.json; a requested thread still gets its active turn and
    // queue.
    const std::optional<QUuid> hydrated = threadID ? threadID : view.chat.activeThreadID;
    view.chat.hydratedThreadID = hydrated;
    view.chat.activeTurn.reset();
    if (hydrated) {
        for (const auto &record : snapshot.turnRegistry.records)
            if (recordMatches(record, directory, *hydrated)) {
                view.chat.activeTurn = record.activeTurn();
                break;
            }
        view.chat.queuedMessages = snapshot.queuedPromptsByThreadID.value(*hydrated);
    }

    const bool manifestExists = QFileInfo::exists(directory + QStringLiteral("/.quorvel/fcp_media_manifest.json"));
    // Only a turn on the hydrated thread blocks readiness; one on another thread does not. With 11
    // of 12 assets analyzed the result is false, while a readable manifest with 0 of 0 passes the
    // count test.
    view.workspace.isReadyForChat = metadataExists && manifestExists && manifestReadable
        && view.assets.analyzedCount == view.assets.totalCount && !view.workspace.prep && !view.chat.activeTurn;
    QStringList lines{headline(workspacePath, metadataExists, manifestExists, view)};
    lines.append(warnings);
    view.workspace.summary = lines.join(QLatin1Char('\n'));
    return view;
}

FCPView::Chat FCPViewReader::readChat(const QString &directory, const std::optional<QUuid> &hydratedThread,
                                      QStringList &warnings) const
{
    FCPView::Chat chat;
    FCPChatThreadsRead read;
    try {
        read = m_sources->loadChatThreads(directory);
    } catch (const std::exception &error) {
        warnings.append(kWarning + QStringLiteral("chat_threads.json unreadable: ") + describe(error));
        return chat;
    }
    chat.threads = read.threads;
    chat.activeThreadID = read.activeThreadId;
    // The requested thread wins over the file's active one. An id the file does not know yields an
    // empty message list, not an error.
    chat.hydratedThreadID = hydratedThread ? hydratedThread : read.activeThreadId;
    if (chat.hydratedThreadID)
        chat.messages = read.messagesByThread.value(*chat.hydratedThreadID);
    return chat;
}

FCPView::Settings FCPViewReader::readSettings(const QString &directory, const std::optional<QString> &libraryPath,
                                              const std::optional<FCPViewHostFields> &host, const FCPView::Chat &chat,
                                              QStringList &warnings) const
{
    FCPView::Settings settings;
    if (host) {
        settings.assetScope = host->assetScope;
        settings.contextKind = host->contextKind;
        settings.libraryPath = host->libraryPath;
        settings.projectName = host->projectName;
        settings.eventName = host->eventName;
    }
    // Falls back from the hydrated thread to the active one to the first in the list. The fallback
    // is for a missing id only: an id that matches no thread leaves the agent fields at their
    // defaults.
    std::optional<QUuid> settingsThread = chat.hydratedThreadID ? chat.hydratedThreadID : chat.activeThreadID;
    if (!settingsThread && !chat.threads.isEmpty())
        settingsThread = chat.threads.first().id;
    for (const auto &thread : chat.threads) {
        if (!settingsThread || thread.id != *settingsThread)
            continue;
        settings.backendIdentifier = thread.agentBinding.backendIdentifier;
        settings.modelId = thread.agentBinding.modelId;
        settings.modelDisplayName = thread.agentBinding.modelDisplayName;
        settings.modelShortLabel = thread.agentBinding.modelShortLabel;
        settings.reasoningEffort = thread.agentBinding.reasoningEffort;
        settings.reasoningDisplayName = thread.agentBinding.reasoningDisplayName;
        break;
    }
    // A library path given by the caller wins, even an empty one; the host's path is used only
    // when none was given and it is not blank itself.
    std::optional<QString> boundLibrary = libraryPath;
    if (!boundLibrary && host && !host->libraryPath.isEmpty())
        boundLibrary = host->libraryPath;
    try {
        const FCPViewTurnTarget target = m_sources->resolveTurnTarget(directory, boundLibrary, host);
        settings.turnTargetKind = target.kind;
        settings.turnTargetProjectName = target.projectName;
        settings.turnTargetEventName = target.eventName;
        settings.turnTargetSource = target.source;
    } catch (const std::exception &error) {
        warnings.append(kWarning + QStringLiteral("fcp_target.json unreadable: ") + describe(error));
    }
    return settings;
}

FCPViewPatch FCPViewReader::sectionPatch(const QString &workspacePath, const std::optional<QString> &libraryPath,
                                         const std::optional<QUuid> &threadID, Sections sections) const
{
    // Reads the whole view, repair included, even when one section is wanted. The warnings
    // readView gathers travel in workspace.summary, so a patch without the workspace section does
    // not carry them.
    FCPView view = readView(workspacePath, libraryPath, threadID);
    FCPViewPatch patch;
    if (sections.chat)
        patch.chat = std::move(view.chat);
    if (sections.settings)
        patch.settings = std::move(view.settings);
    if (sections.assets)
        patch.assets = std::move(view.assets);
    if (sections.workspace)
        patch.workspace = std::move(view.workspace);
    if (sections.mentions)
        patch.mentions = std::move(view.mentions);
    if (sections.libraries)
        patch.libraries = std::move(view.libraries);
    if (sections.files)
        patch.files = std::move(view.files);
    return patch;
}

FCPViewPatch FCPViewReader::workspaceAndAssetsPatch(const QString &workspacePath) const
{
    Sections sections;
    sections.workspace = sections.assets = true;
    return sectionPatch(workspacePath, std::nullopt, std::nullopt, sections);
}

FCPView::Assets FCPViewReader::readAssets(const QString &workspacePath, QStringList &warnings) const
{
    // The call requires this flag but its value is not passed on; callers learn of problems
    // through warnings alone.
    bool manifestReadable = true;
    return m_sources->readAssets(standardizedWorkspacePath(workspacePath), warnings, manifestReadable);
}

QList<FCPMentionItem> FCPViewReader::workspaceMentionItems(const QString &workspacePath) const
{
    return m_sources->workspaceMentionItems(standardizedWorkspacePath(workspacePath));
}

FCPViewPatch FCPViewReader::threadPatch(const QString &workspacePath, const std::optional<QString> &libraryPath,
                                        const QUuid &threadID) const
{
    Sections sections;
    sections.workspace = sections.chat = sections.assets = true;
    return sectionPatch(workspacePath, libraryPath, threadID, sections);
}

// Takes the turn, the queue and the records from the caller instead of the store, so the patch
// shows the state the caller holds. Only the chat is loaded, without the dangling-turn repair.
FCPViewPatch FCPViewReader::liveTurnStartPatch(const QString &workspacePath, const QUuid &threadID,
                                               const FCPView::Chat::ActiveTurn &activeTurn,
                                               const QList<QString> &queuedMessages,
                                               const QHash<QUuid, FCPTurnRecord> &turnRecords) const
{
    const QString directory = standardizedWorkspacePath(workspacePath);
    QStringList warnings;
    FCPView::Chat chat = readChat(directory, threadID, warnings);
    chat.activeTurn = activeTurn;
    chat.queuedMessages = queuedMessages;
    chat.hydratedThreadID = threadID;
    markActiveThreads(chat, directory, turnRecords);
    // This patch has no workspace section, hence no summary to carry these lines, so they go to
    // the log.
    for (const auto &warning : warnings)
        LogSink::warning(QStringLiteral("FinalCutAgentBroker"),
                         QStringLiteral("[FinalCutAgentBroker] liveTurnStartPatch: %1").arg(warning));
    FCPViewPatch patch;
    patch.chat = std::move(chat);
    return patch;
}

} // namespace quorvel
