/*
 * Registers the handlers that change chat threads and workspace settings. Each handler
 * standardizes the request's path, applies its change through the chat threads store,
 * workspace.json or the event policy writer, and answers with a patch read back from disk, so the
 * panel shows what was saved and not what was asked for. Changes to one file are serialized by
 * that file's lock, and the reply is read once the lock is released. Expected obstacles, such as a
 * running turn or a missing workspace.json, come back as refusals; other failures leave the
 * handler as exceptions, except for the manifest re-stamp, which is only logged.
 */
#include "final-cut-agent/intents/FCPWorkspaceIntents.h"

#include "final-cut-agent/intents/ExcludedEventNames.h"
#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPEventPolicyWriter.h"
#include "final-cut-agent/intents/FCPIntentHandler.h"
#include "final-cut-agent/intents/FCPViewReader.h"
#include "final-cut-agent/workspace/QuorvelFCPChatThreadsStore.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceMetadata.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspacePaths.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "final-cut-agent/workspace/WorkspaceMetadataLock.h"
#include "platform/foundation/LogSink.h"

#include <QFileInfo>

namespace quorvel {
namespace {

using Store = QuorvelFCPChatThreadsStore;
using ReaderHandle = std::shared_ptr<const FCPViewReader>;

FCPIntentReply patchReply(FCPViewPatch patch)
{
    FCPIntentReply reply;
    reply.success = true;
    reply.patch = std::move(patch);
    return reply;
}

// Passes no library path, so the turn target is resolved against the host's library from
// workspace.json, if one is set there.
FCPIntentReply chatAndSettings(const ReaderHandle &reader, const QString &workspacePath,
                               const std::optional<QUuid> &threadID)
{
    return patchReply(reader->sectionPatch(workspacePath, std::nullopt, threadID, {.chat = true, .settings = true}));
}

// Holds the directory's store lock for the operation only. Replies are read afterwards, since the
// view's sources take the chat threads lock themselves.
template <class Operation>
FCPChatThreadsSidecar underStoreLock(const QString &directory, Operation &&operation)
{
    std::lock_guard guard(Store::lock(directory));
    return operation();
}

// Read-modify-write of workspace.json under the workspace's metadata lock; answers the
// library path of the host after the change.
template <class Change>
std::optional<QString> changeMetadataHost(const QString &directory, Change &&change)
{
    const QuorvelFinalCutWorkspacePaths paths(directory);
    // The lock spans read, change and write, so two settings changed at the same time cannot
    // overwrite each other's field. If the read throws, nothing is written.
    return withWorkspaceMetadataLock(directory, [&] {
        QuorvelFinalCutWorkspaceMetadata metadata = QuorvelFinalCutWorkspaceService::readMetadataFile(paths.metadata);
        change(metadata.host);
        metadata.modifiedAt = Store::now();
        QuorvelFinalCutWorkspaceService::writeMetadata(metadata, paths.metadata);
        return metadata.host.libraryPath;
    });
}

bool hasMetadata(const QString &directory)
{
    return QFileInfo::exists(QuorvelFinalCutWorkspacePaths(directory).metadata);
}

} // namespace

void installThreadIntents(FCPIntentHandler &handler, ReaderHandle reader, FCPBrokerRuntimeDataStore &store)
{
    handler.installCase<FCPIntent::CreateThread>([reader](const FCPThreadCreateRequest &request) {
        const QString directory = standardizedWorkspacePath(request.workspacePath);
        const auto sidecar = underStoreLock(directory, [&] {
            return Store::createThread(directory, request.threadID, request.title, request.backendIdentifier,
                                       request.modelID, request.reasoningEffort);
        });
        // Hydrates the thread the store reports as active after the creation, rather than assuming
        // it is the requested one.
        return chatAndSettings(reader, request.workspacePath, sidecar.activeThreadId);
    });
    handler.installCase<FCPIntent::RenameThread>([reader](const FCPThreadRenameRequest &request) {
        // Checked before the lock is taken, so a bad title throws without touching the threads
        // file. The normalized title is the one stored.
        const auto title = Store::normalizedThreadTitle(request.title);
        if (!title)
            throw Store::StoreError::invalidTitle();
        const QString directory = standardizedWorkspacePath(request.workspacePath);
        underStoreLock(directory, [&] { return Store::renameThread(directory, request.threadID, *title); });
        return chatAndSettings(reader, request.workspacePath, request.threadID);
    });
    // store is captured by reference and must outlive the handler; the reader is kept alive by its
    // shared handle.
    handler.installCase<FCPIntent::DeleteThread>([reader, &store](const FCPThreadDeleteRequest &request) {
        const QString directory = standardizedWorkspacePath(request.workspacePath);
        // A prompt admits its turn under the same store lock, so no turn can start on the
        // thread between the check and the removal.
        std::optional<FCPChatThreadsSidecar> sidecar;
        {
            std::lock_guard guard(Store::lock(directory));
            // The check and the clearing share one store operation. The queue is emptied only when
            // no turn is running, so a refused deletion leaves the queued prompts in place.
            const bool running = store.perform([&](FCPBrokerRuntimeData &data) {
                if (data.turnOnThread(request.threadID))
                    return true;
                data.clearQueuedPrompts(request.threadID);
                return false;
            });
            if (!running)
                sidecar = Store::deleteThread(directory, request.threadID);
        }
        if (!sidecar)
            return FCPIntentReply::refusal(
                QStringLiteral("Cannot delete a chat while a turn is running on it. Cancel the turn first."));
        // The deleted thread can no longer be shown, so the reply moves to whichever thread is
        // active now, if there is one.
        return chatAndSettings(reader, request.workspacePath, sidecar->activeThreadId);
    });
    handler.installCase<FCPIntent::SetActiveThread>([reader](const FCPThreadActivateRequest &request) {
        // The store takes its lock itself for this one.
        Store::setActiveThread(standardizedWorkspacePath(request.workspacePath), request.threadID);
        return chatAndSettings(reader, request.workspacePath, request.threadID);
    });
    handler.installCase<FCPIntent::SetThreadAgent>([reader](const FCPThreadAgentRequest &request) {
        const QString directory = standardizedWorkspacePath(request.workspacePath);
        underStoreLock(directory, [&] {
            return Store::setThreadAgent(directory, request.threadID, request.backendIdentifier, request.modelID,
                                         request.reasoningEffort);
        });
        // Hydrating the changed thread makes the settings section show its new agent binding, even
        // when another thread is the active one.
        return chatAndSettings(reader, request.workspacePath, request.threadID);
    });
}

void installWorkspaceSettingIntents(FCPIntentHandler &handler, ReaderHandle reader,
                                   std::shared_ptr<FCPEventPolicyWriter> eventPolicy)
{
    handler.installCase<FCPIntent::SetAssetScope>([reader](const FCPAssetScopeRequest &request) {
        const QString directory = standardizedWorkspacePath(request.workspacePath);
        // Tested first because changeMetadataHost starts by reading the existing file; the refusal
        // tells the user how to get one.
        if (!hasMetadata(directory))
            return FCPIntentReply::refusal(QStringLiteral("Cannot set asset scope: no workspace.json at ")
                                           + request.workspacePath + QStringLiteral(". Run Refresh first."));
        const auto libraryPath = changeMetadataHost(
            directory, [&](QuorvelFinalCutWorkspaceMetadata::Host &host) { host.assetScope = request.assetScope; });
        // Hands on the library path of the host as just saved, so the turn target is resolved
        // against that library.
        return patchReply(reader->sectionPatch(request.workspacePath, libraryPath, std::nullopt, {.settings = true}));
    });
    handler.installCase<FCPIntent::SetExcludedEvents>([reader](const FCPExcludedEventsRequest &request) {
        const QString directory = standardizedWorkspacePath(request.workspacePath);
        if (!hasMetadata(directory))
            return FCPIntentReply::refusal(QStringLiteral("Cannot set excluded Events: no workspace.json at ")
                                           + request.workspacePath + QStringLiteral(". Run Refresh first."));
        const QList<QString> names = normalizedExcludedEventNames(request.excludedEventNames);
        const auto libraryPath = changeMetadataHost(directory, [&](QuorvelFinalCutWorkspaceMetadata::Host &host) {
            // An empty list is stored as no value, so clearing the exclusions leaves the field
            // unset instead of set to an empty list.
            host.excludedEventNames = names.isEmpty() ? std::nullopt : std::optional<QList<QString>>(names);
        });
        // Designated initializers must follow the order in which Sections declares its members, so
        // settings stands before assets.
        return patchReply(reader->sectionPatch(request.workspacePath, libraryPath, std::nullopt,
                                               {.settings = true, .assets = true}));
    });
    handler.installCase<FCPIntent::SetEventPolicy>([reader, eventPolicy](const FCPEventPolicyRequest &request) {
        const QString directory = standardizedWorkspacePath(request.workspacePath);
        // The policy has to be written before the re-stamp. An exception from this write leaves
        // the handler without a reply; only the re-stamp may fail quietly.
        eventPolicy->writeEventAssetPreprocessingPolicy(directory, request.libraryPath, request.eventPath,
                                                        request.eventName, request.skipped);
        try {
            eventPolicy->restampMediaManifestPreprocessingStatus(directory);
        } catch (const std::exception &error) {
            // The policy is recorded; the next preparation stamps the manifest again.
            LogSink::warning(QStringLiteral("FinalCutAgentBroker"),
                             QStringLiteral("[FinalCutAgentBroker] setEventPolicy: manifest re-stamp failed (non-fatal): %1")
                                 .arg(QString::fromUtf8(error.what())));
        }
        // Resolves the turn target against the library named in the request, not the one in
        // workspace.json.
        return patchReply(reader->sectionPatch(request.workspacePath, request.libraryPath, std::nullopt,
                                               {.settings = true, .assets = true}));
    });
}

} // namespace quorvel
