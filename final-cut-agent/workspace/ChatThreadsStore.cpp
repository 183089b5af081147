/*
 * Turns a workspace's chat-thread JSON file into a checked in-memory sidecar and back. load()
 * takes the first source that exists, the current file, then the older single-session file, then a
 * fresh default, and saves whenever the result differs from what it read. Reading runs in a fixed
 * order: decode, upgrade bindings, settle the active thread, validate; save() validates again
 * before it encodes. readIfCurrent() shares the reading steps but gives nothing where load() would
 * save. The table of mutexes behind lock() is the one thing this code keeps between calls; no
 * sidecar is cached.
 */
#include "final-cut-agent/workspace/QuorvelFCPChatThreadsStore.h"

#include "final-cut-agent/workspace/QuorvelFinalCutWorkspacePaths.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "final-cut-agent/workspace/WorkspaceFiles.h"
#include "final-cut-agent/workspace/WorkspacePathLocks.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/UuidText.h"
#include "platform/foundation/TextUtilities.h"

#include <QSet>

#include <cstdio>

namespace quorvel {

namespace {

using Store = QuorvelFCPChatThreadsStore;

QString legacySessionPath(const QString &workspacePath)
{
    return QuorvelFinalCutWorkspacePaths(workspacePath).join(QStringLiteral(".quorvel/fcp-chat-state.json"));
}

QString migratedFolder(const QString &workspacePath)
{
    return QuorvelFinalCutWorkspacePaths(workspacePath).join(QStringLiteral(".quorvel/migrated"));
}

bool namesThread(const FCPChatThreadsSidecar &sidecar, const QUuid &id)
{
    for (const FCPChatThreadRecord &record : sidecar.threads) {
        if (record.thread.id == id)
            return true;
    }
    return false;
}

// Null when no thread has the id. The pointer leads into sidecar.threads, so it is good only while
// that list is neither changed nor destroyed.
const FCPChatThreadRecord *recordOf(const FCPChatThreadsSidecar &sidecar, const QUuid &id)
{
    for (const FCPChatThreadRecord &record : sidecar.threads) {
        if (record.thread.id == id)
            return &record;
    }
    return nullptr;
}

// The file's content, upgraded and checked as load() leaves it; whether that changed it.
std::pair<FCPChatThreadsSidecar, bool> readSidecarFile(const QString &file)
{
    FCPChatThreadsSidecar sidecar = coding::decodeJson<FCPChatThreadsSidecar>(
        BoundedFile::read(file, WorkspaceFiles::largeFileCap), coding::DateStrategy::iso8601);
    // Both repairs come before validate(), which would refuse an activeThreadId that matches no
    // thread. They are separate statements so that a change in the first cannot short-circuit the
    // second.
    const bool upgraded = Store::upgradeClaudeCodeBindings(sidecar);
    const bool normalised = Store::normalizeActiveThread(sidecar);
    Store::validate(sidecar);
    return {std::move(sidecar), upgraded || normalised};
}

} // namespace

std::mutex &QuorvelFCPChatThreadsStore::lock(const QString &workspacePath)
{
    // One table for the whole process, built on first use. It is separate from the table in
    // FCPTargetFileStore, so holding a chat lock does not hold the target file's lock.
    static WorkspacePathLocks locks;
    return locks.forWorkspace(workspacePath);
}

QDateTime QuorvelFCPChatThreadsStore::now()
{
    // Fractions are dropped: 1000.9 seconds since the epoch becomes 1000. Two calls within one
    // second can therefore give equal times, a tie that normalizeActiveThread() settles by id.
    const qint64 seconds = QDateTime::currentSecsSinceEpoch();
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

QString QuorvelFCPChatThreadsStore::sidecarPath(const QString &workspacePath)
{
    return QuorvelFinalCutWorkspacePaths(workspacePath).join(QStringLiteral(".quorvel/chat_threads.json"));
}

std::optional<FCPChatThreadsSidecar> QuorvelFCPChatThreadsStore::readIfCurrent(const QString &workspacePath)
{
    QuorvelFinalCutWorkspaceService::loadMetadata(workspacePath);
    const QString file = sidecarPath(workspacePath);
    if (!FileOps::itemExists(file))
        return std::nullopt;
    auto [sidecar, changed] = readSidecarFile(file);
    // The repairs exist only in this local copy and are dropped; load() makes them again under the
    // lock, where writing is allowed.
    if (changed)
        return std::nullopt;
    // The explicit move is needed because a structured binding is not moved implicitly on return;
    // without it the whole sidecar would be copied.
    return std::move(sidecar);
}

FCPChatThreadsSidecar QuorvelFCPChatThreadsStore::load(const QString &workspacePath)
{
    QuorvelFinalCutWorkspaceService::loadMetadata(workspacePath);
    const QString file = sidecarPath(workspacePath);
    if (FileOps::itemExists(file)) {
        auto [sidecar, changed] = readSidecarFile(file);
        if (changed)
            save(sidecar, workspacePath);
        return std::move(sidecar);
    }
    // Reached only without a current file, so once that file exists a remaining legacy file is
    // ignored.
    if (FileOps::itemExists(legacySessionPath(workspacePath))) {
        FCPChatThreadsSidecar sidecar = migrateLegacySession(workspacePath);
        // Save before archiving: if the save throws, the legacy file is still in place and the
        // next load() migrates it again. If archiving throws instead, the new file already holds
        // the thread.
        save(sidecar, workspacePath);
        archiveLegacySessionFile(workspacePath);
        return sidecar;
    }
    FCPChatThreadsSidecar sidecar = defaultSidecar();
    // The default thread has a random id, so it must be stored before it is returned; otherwise
    // the next load() would make a thread with another id.
    save(sidecar, workspacePath);
    return sidecar;
}

void QuorvelFCPChatThreadsStore::save(const FCPChatThreadsSidecar &sidecar, const QString &workspacePath)
{
    // An invalid sidecar throws here, before anything is written, so the file keeps its earlier
    // content.
    validate(sidecar);
    WorkspaceFiles::writeInsideWorkspace(QuorvelFinalCutWorkspacePaths(workspacePath).root, sidecarPath(workspacePath),
                                         encode(sidecar));
}

void QuorvelFCPChatThreadsStore::validate(const FCPChatThreadsSidecar &sidecar)
{
    if (sidecar.schemaVersion != 1)
        throw StoreError::invalidSidecar(QStringLiteral("Unsupported schemaVersion %1.").arg(sidecar.schemaVersion));
    if (sidecar.threads.isEmpty())
        throw StoreError::invalidSidecar(QStringLiteral("At least one thread is required."));
    // Duplicates show up as a smaller set: ids A, B, A give a set of 2 against 3 threads, and the
    // check throws. The same set then answers the activeThreadId check.
    QSet<QUuid> ids;
    for (const FCPChatThreadRecord &record : sidecar.threads)
        ids.insert(record.thread.id);
    if (ids.size() != sidecar.threads.size())
        throw StoreError::invalidSidecar(QStringLiteral("Thread ids must be unique."));
    // An absent activeThreadId passes; only one that names no thread is refused.
    if (sidecar.activeThreadId && !ids.contains(*sidecar.activeThreadId))
        throw StoreError::invalidSidecar(QStringLiteral("activeThreadId must match an existing thread."));
    for (const FCPChatThreadRecord &record : sidecar.threads) {
        if (Text::trimmingWhitespaceAndNewlines(record.thread.title).isEmpty())
            throw StoreError::invalidSidecar(QStringLiteral("Thread title cannot be empty."));
        if (Text::trimmingWhitespaceAndNewlines(record.agentBinding.modelId).isEmpty())
            throw StoreError::invalidSidecar(QStringLiteral("Thread agent model cannot be empty."));
    }
}

FCPChatThreadsSidecar QuorvelFCPChatThreadsStore::defaultSidecar()
{
    FCPChatThreadRecord record;
    record.thread.id = QUuid::createUuid();
    record.thread.title = QStringLiteral("New chat");
    record.thread.createdAt = now();
    // Copied rather than read from now() again, so the two times agree even if the second ticks
    // over in between.
    record.thread.updatedAt = record.thread.createdAt;
    record.agentBinding = defaultAgentBinding();
    FCPChatThreadsSidecar sidecar;
    sidecar.activeThreadId = record.thread.id;
    sidecar.threads.append(record);
    return sidecar;
}

FCPChatThreadsSidecar QuorvelFCPChatThreadsStore::migrateLegacySession(const QString &workspacePath)
{
    const auto legacy = coding::decodeJson<LegacyFCPChatSessionState>(
        BoundedFile::read(legacySessionPath(workspacePath), WorkspaceFiles::smallFileCap), coding::DateStrategy::iso8601);
    FCPChatThreadRecord record;
    record.thread.id = QUuid::createUuid();
    record.thread.title = QStringLiteral("Final Cut chat");
    record.thread.createdAt = legacy.updatedAt;
    record.thread.updatedAt = legacy.updatedAt;
    record.thread.openCodeSessionId = legacy.openCodeSessionId;
    // A missing or blank backend counts as "opencode", so lenientAgentBinding() always gets a
    // non-empty name.
    const QString backend = nonEmptyTrimmed(legacy.backendIdentifier).value_or(QStringLiteral("opencode"));
    record.agentBinding = lenientAgentBinding(backend, legacy.modelId, legacy.reasoningEffort);
    FCPChatThreadsSidecar sidecar;
    sidecar.activeThreadId = record.thread.id;
    sidecar.threads.append(record);
    return sidecar;
}

void QuorvelFCPChatThreadsStore::archiveLegacySessionFile(const QString &workspacePath)
{
    const QString legacy = legacySessionPath(workspacePath);
    if (!FileOps::itemExists(legacy))
        return;
    const QString folder = migratedFolder(workspacePath);
    const QString archived = folder + QStringLiteral("/fcp-chat-state.json");
    const QString root = QuorvelFinalCutWorkspacePaths(workspacePath).root;
    // The path check comes before the folder is created and an earlier archive is removed, so a
    // refused path leaves the disk untouched. Only the latest archive is kept.
    WorkspaceFiles::requireInsideWorkspace(root, archived);
    WorkspaceFiles::createDirectories(folder);
    QuorvelFinalCutWorkspaceService::removeItemIfExists(root, archived);
    if (std::rename(legacy.toUtf8().constData(), archived.toUtf8().constData()) != 0)
        throw FileSystemError::fromErrno(legacy, QStringLiteral("move"));
}

// Touches only bindings whose trimmed backend is exactly "claudecodePTY" and which have no
// reasoningEffort. A model that claudeCodeBinding() does not know keeps its binding and does not
// count as a change.
bool QuorvelFCPChatThreadsStore::upgradeClaudeCodeBindings(FCPChatThreadsSidecar &sidecar)
{
    bool changed = false;
    for (FCPChatThreadRecord &record : sidecar.threads) {
        const FCPThreadAgentBinding &binding = record.agentBinding;
        if (Text::trimmingWhitespaceAndNewlines(binding.backendIdentifier) != QLatin1String("claudecodePTY") || binding.reasoningEffort)
            continue;
        if (const std::optional<FCPThreadAgentBinding> upgraded = claudeCodeBinding(binding.modelId)) {
            record.agentBinding = *upgraded;
            changed = true;
        }
    }
    return changed;
}

// Keeps an activeThreadId that names a thread. Otherwise the most recently updated thread listed
// in activeThreadIdsByHarness wins, and on equal times the greater id text, so iteration order
// does not matter. With A at 10:00 and B and C both at 10:05, A loses to either, and C beats B if
// its id text sorts later.
bool QuorvelFCPChatThreadsStore::normalizeActiveThread(FCPChatThreadsSidecar &sidecar)
{
    bool changed = false;
    if (!sidecar.activeThreadId || !namesThread(sidecar, *sidecar.activeThreadId)) {
        const FCPChatThreadRecord *chosen = nullptr;
        for (const QUuid &id : std::as_const(sidecar.activeThreadIdsByHarness)) {
            const FCPChatThreadRecord *candidate = recordOf(sidecar, id);
            // A listed id whose thread is gone is passed over.
            if (candidate == nullptr)
                continue;
            if (chosen == nullptr || candidate->thread.updatedAt > chosen->thread.updatedAt
                || (candidate->thread.updatedAt == chosen->thread.updatedAt
                    && uuidText(candidate->thread.id) > uuidText(chosen->thread.id))) {
                chosen = candidate;
            }
        }
        // Without a candidate the first thread in the list is taken. With no threads at all the id
        // is cleared, and validate() then refuses the empty list.
        if (chosen != nullptr)
            sidecar.activeThreadId = chosen->thread.id;
        else if (!sidecar.threads.isEmpty())
            sidecar.activeThreadId = sidecar.threads.first().thread.id;
        else
            sidecar.activeThreadId.reset();
        changed = true;
    }
    // Must follow the choice above, which reads this map. It is emptied even when the active
    // thread was already valid, so a file that still has entries is rewritten by load().
    if (!sidecar.activeThreadIdsByHarness.isEmpty()) {
        sidecar.activeThreadIdsByHarness.clear();
        changed = true;
    }
    return changed;
}

} // namespace quorvel
