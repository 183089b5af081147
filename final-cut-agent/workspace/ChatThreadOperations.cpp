/*
 * Creates, renames, deletes, selects and rebinds the chat threads of a workspace, and picks the
 * thread a turn runs in. The changing methods load the sidecar, look up the thread by ID, edit the
 * loaded copy and save it, so an error thrown before the save leaves the stored threads as they
 * were. Once a thread holds a user or assistant message, its backend and model are fixed.
 * turnContext combines these steps for a turn: it resolves the thread, applies the requested agent
 * settings and returns the resulting binding.
 */
#include "final-cut-agent/workspace/QuorvelFCPChatThreadsStore.h"

#include "platform/foundation/TextUtilities.h"

namespace quorvel {

namespace {

constexpr int maximumTitleLength = 80;

qsizetype indexOfThread(const FCPChatThreadsSidecar &sidecar, const QUuid &id)
{
    for (qsizetype index = 0; index < sidecar.threads.size(); ++index) {
        if (sidecar.threads.at(index).thread.id == id)
            return index;
    }
    // -1 lets createThread treat an unknown ID as normal, while requireThread turns the same
    // result into an error.
    return -1;
}

qsizetype requireThread(const FCPChatThreadsSidecar &sidecar, const QUuid &id)
{
    const qsizetype index = indexOfThread(sidecar, id);
    if (index < 0)
        throw FCPChatThreadsStoreError::missingThread(id);
    return index;
}

// A begun thread keeps its backend and model; only the effort and display texts may change.
void requireAgentUnlocked(const FCPChatThreadRecord &record, const FCPThreadAgentBinding &binding)
{
    // Both fields must match once the chat has begun: the same backend with another model is
    // refused as well. Before the first user or assistant message any binding passes.
    if (record.thread.hasChatBegun()
        && (binding.backendIdentifier != record.agentBinding.backendIdentifier
            || binding.modelId != record.agentBinding.modelId)) {
        throw FCPChatThreadsStoreError::agentLocked();
    }
}

// The harness of a stored thread: a blank backend counts as OpenCode.
FCPChatHarness threadHarness(const FCPChatThreadRecord &record)
{
    return QuorvelFCPChatThreadsStore::harness(record.agentBinding.backendIdentifier).value_or(FCPChatHarness::opencode);
}

} // namespace

// Blank titles give no value, which lets createThread fall back to "New chat". The limit counts
// graphemes after trimming, so a title of 100 becomes its first 80 and no combined character is
// split.
std::optional<QString> QuorvelFCPChatThreadsStore::normalizedThreadTitle(const std::optional<QString> &title)
{
    const std::optional<QString> trimmed = nonEmptyTrimmed(title);
    if (!trimmed)
        return std::nullopt;
    return Text::graphemePrefix(*trimmed, maximumTitleLength);
}

FCPChatThreadsSidecar QuorvelFCPChatThreadsStore::createThread(const QString &workspacePath, const QUuid &threadID,
                                                               const std::optional<QString> &title,
                                                               const std::optional<QString> &backendIdentifier,
                                                               const std::optional<QString> &modelId,
                                                               const std::optional<QString> &reasoningEffort)
{
    FCPChatThreadsSidecar sidecar = load(workspacePath);
    const FCPThreadAgentBinding binding =
        requestedAgentBinding(backendIdentifier, modelId, reasoningEffort, std::nullopt);
    // An ID that already exists is only made active: its title and agent stay, and the requested
    // ones are not applied. Since this comes before the limit check, it also works when the list
    // is full.
    if (indexOfThread(sidecar, threadID) >= 0) {
        sidecar.activeThreadId = threadID;
        save(sidecar, workspacePath);
        return sidecar;
    }
    if (sidecar.threads.size() >= threadLimit)
        throw StoreError::threadLimit(threadLimit);
    FCPChatThreadRecord record;
    record.thread.id = threadID;
    record.thread.title = normalizedThreadTitle(title).value_or(QStringLiteral("New chat"));
    record.thread.createdAt = now();
    // Copied instead of read from the clock again, so a new thread has two equal times.
    record.thread.updatedAt = record.thread.createdAt;
    record.agentBinding = binding;
    // New threads go to the front, so the first() fallbacks in deleteThread and
    // resolveTurnThreadID pick the most recently added one.
    sidecar.threads.prepend(record);
    sidecar.activeThreadId = threadID;
    save(sidecar, workspacePath);
    return sidecar;
}

FCPChatThreadsSidecar QuorvelFCPChatThreadsStore::renameThread(const QString &workspacePath, const QUuid &threadID,
                                                               const QString &title)
{
    FCPChatThreadsSidecar sidecar = load(workspacePath);
    ChatThreadModel &thread = sidecar.threads[requireThread(sidecar, threadID)].thread;
    thread.title = title;
    thread.updatedAt = now();
    save(sidecar, workspacePath);
    return sidecar;
}

FCPChatThreadsSidecar QuorvelFCPChatThreadsStore::deleteThread(const QString &workspacePath, const QUuid &threadID)
{
    FCPChatThreadsSidecar sidecar = load(workspacePath);
    sidecar.threads.removeAt(requireThread(sidecar, threadID));
    // Removing the last thread swaps in the whole default sidecar. Otherwise the active ID moves
    // only if it was unset or named the deleted thread: with A, B, C and B active, deleting B
    // selects A, while deleting C keeps B.
    if (sidecar.threads.isEmpty()) {
        sidecar = defaultSidecar();
    } else if (!sidecar.activeThreadId || *sidecar.activeThreadId == threadID) {
        sidecar.activeThreadId = sidecar.threads.first().thread.id;
    }
    save(sidecar, workspacePath);
    return sidecar;
}

FCPChatThreadsSidecar QuorvelFCPChatThreadsStore::setActiveThread(const QString &workspacePath, const QUuid &threadID)
{
    // Held from load to save, so another holder of this workspace's lock cannot save in between
    // and have its change overwritten.
    std::lock_guard guard(lock(workspacePath));
    FCPChatThreadsSidecar sidecar = load(workspacePath);
    // Called for its exception alone; an unknown ID must not become the active one.
    requireThread(sidecar, threadID);
    sidecar.activeThreadId = threadID;
    save(sidecar, workspacePath);
    return sidecar;
}

FCPChatThreadsSidecar QuorvelFCPChatThreadsStore::setThreadAgent(const QString &workspacePath, const QUuid &threadID,
                                                                 const std::optional<QString> &backendIdentifier,
                                                                 const std::optional<QString> &modelId,
                                                                 const std::optional<QString> &reasoningEffort)
{
    FCPChatThreadsSidecar sidecar = load(workspacePath);
    FCPChatThreadRecord &record = sidecar.threads[requireThread(sidecar, threadID)];
    const FCPThreadAgentBinding binding = requestedAgentBinding(backendIdentifier, modelId, reasoningEffort,
                                                                record.agentBinding.backendIdentifier);
    // Must run before the assignment below, because it compares the new binding with the one still
    // stored in the record.
    requireAgentUnlocked(record, binding);
    record.agentBinding = binding;
    record.thread.updatedAt = now();
    // Choosing an agent for a thread also selects that thread.
    sidecar.activeThreadId = threadID;
    save(sidecar, workspacePath);
    return sidecar;
}

QuorvelFCPChatThreadTurnContext QuorvelFCPChatThreadsStore::turnContext(const QString &workspacePath,
                                                                        const std::optional<QUuid> &threadID,
                                                                        const FCPTurnAgentRequest &request)
{
    FCPChatThreadsSidecar sidecar = load(workspacePath);
    const QUuid resolved = resolveTurnThreadID(threadID, sidecar, harness(request.backendIdentifier));
    FCPChatThreadRecord &record = sidecar.threads[requireThread(sidecar, resolved)];

    // A named model replaces the whole binding, with the thread's own backend used if the request
    // gives none. Without a model, a backend in the request affects just the choice of thread
    // above.
    if (const std::optional<QString> model = nonEmptyTrimmed(request.modelId)) {
        const QString backend = nonEmptyTrimmed(request.backendIdentifier).value_or(record.agentBinding.backendIdentifier);
        const FCPThreadAgentBinding binding = lenientAgentBinding(backend, *model, request.reasoningEffort);
        requireAgentUnlocked(record, binding);
        record.agentBinding = binding;
        record.thread.updatedAt = now();
        save(sidecar, workspacePath);
    } else if (const std::optional<QString> effort = nonEmptyTrimmed(request.reasoningEffort)) {
        // Effort may change in a begun thread, so no lock check is needed. Its display name is
        // refreshed with it to keep the pair consistent. With neither model nor effort, nothing is
        // saved.
        record.agentBinding.reasoningEffort = effort;
        record.agentBinding.reasoningDisplayName = reasoningDisplayName(effort);
        record.thread.updatedAt = now();
        save(sidecar, workspacePath);
    }
    return {resolved, record.agentBinding};
}

// Tries the requested thread, then the active one, then the first thread of the wanted harness,
// then the first thread at all. For example, if an OpenCode thread is active and another harness
// is wanted, the first thread of that harness is taken.
QUuid QuorvelFCPChatThreadsStore::resolveTurnThreadID(const std::optional<QUuid> &requested,
                                                      const FCPChatThreadsSidecar &sidecar,
                                                      const std::optional<FCPChatHarness> &harness)
{
    if (requested) {
        const qsizetype index = requireThread(sidecar, *requested);
        // An explicit request is never redirected: a thread that exists but runs on another
        // harness is reported as missing.
        if (harness && threadHarness(sidecar.threads.at(index)) != *harness)
            throw StoreError::missingThread(*requested);
        return *requested;
    }
    if (sidecar.activeThreadId) {
        const qsizetype index = requireThread(sidecar, *sidecar.activeThreadId);
        if (!harness || threadHarness(sidecar.threads.at(index)) == *harness)
            return *sidecar.activeThreadId;
    }
    if (harness) {
        for (const FCPChatThreadRecord &record : sidecar.threads) {
            if (threadHarness(record) == *harness)
                return record.thread.id;
        }
    }
    if (sidecar.threads.isEmpty())
        throw StoreError::invalidSidecar(QStringLiteral("No chat thread is available."));
    // Reached with a wanted harness too, when no thread matches it. The result may then belong to
    // a different harness, and turnContext can rebind it if its chat has not begun.
    return sidecar.threads.first().thread.id;
}

} // namespace quorvel
