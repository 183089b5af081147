/*
 * Wraps the history logic with change notification, debug traces and optional snapshot files. A
 * change goes through m_logic first, then publish() hands the whole entry list to the listener;
 * only record() goes on to queue a snapshot. The writes share one serial queue, so they run in the
 * order the entries were recorded. The history itself has no lock here, so callers must not use it
 * from several threads at once.
 */
#include "Quorvel/editor/project-yaml/YAMLHistoryService.h"

#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/SerialQueue.h"
#include "shared/config/FeatureFlags.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel {

namespace {

const QString category = QStringLiteral("YAMLHistoryService");
const QString assetDeletion = QStringLiteral("Asset Deletion");

bool isAssetsDebugOn()
{
    return FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::assets, false);
}

void debugLine(const QString &line)
{
    if (isAssetsDebugOn())
        LogSink::info(category, line);
}

QString shortID(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper().left(8) + QStringLiteral("...");
}

// An asset deletion is traced with its entry and the cursor, since undoing one restores media.
void traceAssetDeletion(const QString &operation, const YAMLHistoryEntry &entry, const YAMLHistoryLogic &logic)
{
    if (!isAssetsDebugOn())
        return;
    QStringList segments;
    for (const QUuid &id : entry.affectedSegmentIDs)
        segments.append(id.toString(QUuid::WithoutBraces).toUpper().left(8));
    LogSink::info(category, QStringLiteral("[YAMLHistoryService.%1] 🗑️ ASSET DELETION").arg(operation));
    LogSink::info(category, QStringLiteral("  └─ Entry ID: ") + shortID(entry.id));
    LogSink::info(category, QStringLiteral("  └─ Affected segments (%1): %2").arg(entry.affectedSegmentIDs.size()).arg(segments.join(QStringLiteral(", "))));
    LogSink::info(category, QStringLiteral("  └─ Entries: %1, cursor: %2").arg(logic.entries.size()).arg(logic.cursorIndex));
    // Callers trace after the logic has changed, so the count, cursor and latest entry describe
    // the state after the operation.
    const YAMLHistoryEntry *latest = logic.latest();
    LogSink::info(category, latest ? QStringLiteral("  └─ New Latest Entry: ") + latest->actionLabel
                                   : QStringLiteral("  └─ New Latest Entry: nil (history empty or all undone)"));
}

} // namespace

YAMLHistoryService::YAMLHistoryService()
    : m_writes(std::make_unique<SerialQueue>(QStringLiteral("yaml-history.snapshots")))
{
}

YAMLHistoryService::~YAMLHistoryService() = default;

// The listener is optional and runs synchronously, inside the call that changed the history.
void YAMLHistoryService::publish()
{
    if (onEntriesChanged)
        onEntriesChanged(m_logic.entries);
}

void YAMLHistoryService::record(const QString &actionLabel, const QList<QUuid> &affectedSegmentIDs,
                                const QMap<QString, QString> &metadata, const QString &yaml)
{
    // Held as a copy, because the listener run by publish() may change the history before
    // persistSnapshot() reads the entry.
    const YAMLHistoryEntry entry = m_logic.record(actionLabel, affectedSegmentIDs, metadata, yaml);
    if (actionLabel == assetDeletion)
        traceAssetDeletion(QStringLiteral("record"), entry, m_logic);
    else
        debugLine(QStringLiteral("[YAMLHistoryService.record] Recording action: '%1' (%2 segment(s))")
                      .arg(actionLabel)
                      .arg(affectedSegmentIDs.size()));
    publish();
    persistSnapshot(entry);
}

// Treat the pointer as good only until the history next changes; it is null when there is no
// latest entry.
const YAMLHistoryEntry *YAMLHistoryService::latest() const
{
    const YAMLHistoryEntry *entry = m_logic.latest();
    if (entry && entry->actionLabel == assetDeletion)
        debugLine(QStringLiteral("[YAMLHistoryService.latest] 🔍 Latest entry is ASSET DELETION ") + shortID(entry->id));
    return entry;
}

void YAMLHistoryService::markUndo()
{
    if (const YAMLHistoryEntry *entry = m_logic.markUndo()) {
        if (entry->actionLabel == assetDeletion)
            traceAssetDeletion(QStringLiteral("markUndo"), *entry, m_logic);
        else
            debugLine(QStringLiteral("[YAMLHistoryService.markUndo] Undoing action: '%1'").arg(entry->actionLabel));
    } else {
        debugLine(QStringLiteral("[YAMLHistoryService.markUndo] ⚠️ No applied entry to undo"));
    }
    // Sent even when there was nothing to undo, so a notification does not prove that the list or
    // cursor moved. markRedo() does the same.
    publish();
}

void YAMLHistoryService::markRedo()
{
    if (const YAMLHistoryEntry *entry = m_logic.markRedo()) {
        if (entry->actionLabel == assetDeletion)
            traceAssetDeletion(QStringLiteral("markRedo"), *entry, m_logic);
        else
            debugLine(QStringLiteral("[YAMLHistoryService.markRedo] Redoing action: '%1'").arg(entry->actionLabel));
    } else {
        debugLine(QStringLiteral("[YAMLHistoryService.markRedo] ⚠️ No next entry to redo"));
    }
    publish();
}

void YAMLHistoryService::reset()
{
    // Only the logic is replaced. The persistence settings and the sequence number stay, so if the
    // last snapshot was number 7, the next one after a reset is 8.
    m_logic = {};
    publish();
}

void YAMLHistoryService::configurePersistence(const std::optional<QString> &directory, qint64 maxSnapshots)
{
    // No directory turns persistence off for later entries; writes already queued carry their own
    // plan and still run.
    if (!directory) {
        m_persistenceConfiguration.reset();
        return;
    }
    if (maxSnapshots < 1) {
        LogSink::info(category, QStringLiteral("[YAMLHistoryService] ⚠️ maxSnapshots must be >= 1. Coercing to 1."));
        maxSnapshots = 1;
    }
    const QFileInfo info(*directory);
    // The canonical path is empty for a folder that does not exist yet, so a new folder falls back
    // to its absolute path. Links are resolved only when the target is already there.
    const QString canonical = info.canonicalFilePath();
    const QString path = QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
    if (!QDir().mkpath(path)) {
        // A failure also drops the earlier configuration, so snapshots stop instead of continuing
        // into the previous folder.
        m_persistenceConfiguration.reset();
        LogSink::info(category, QStringLiteral("[YAMLHistoryService] ❌ Failed to configure persistence directory at %1: %2")
                                    .arg(path, QStringLiteral("the folder could not be created")));
        return;
    }
    m_persistenceConfiguration = YAMLHistorySnapshotPersistence::Configuration{path, maxSnapshots};
}

void YAMLHistoryService::persistSnapshot(const YAMLHistoryEntry &entry)
{
    if (!m_persistenceConfiguration)
        return;
    // Counted before the write is attempted, so a failed write leaves a gap in the numbers and its
    // number is not used again.
    ++m_persistenceSequence;
    const auto plan = YAMLHistorySnapshotPersistence::makePlan(*m_persistenceConfiguration, entry, m_persistenceSequence);
    // The task owns copies of the plan and the YAML and does not touch the service's members, so
    // later edits or a new configuration cannot alter a queued snapshot. A file system error ends
    // in a log line and does not reach the caller of record().
    m_writes->post([plan, yaml = entry.yaml] {
        try {
            YAMLHistorySnapshotPersistence::write(plan, yaml);
        } catch (const FileSystemError &error) {
            LogSink::info(category, QStringLiteral("[YAMLHistoryService] ❌ Failed to persist YAML snapshot #%1 to %2: %3")
                                        .arg(static_cast<qulonglong>(plan.sequence))
                                        .arg(plan.snapshotPath, error.description()));
        }
    });
}

void YAMLHistoryService::waitForSnapshotWrites()
{
    // An empty task run synchronously on the serial queue returns only after the writes posted
    // before it have finished, whether they succeeded or were logged as failed.
    m_writes->runSync([] {});
}

} // namespace quorvel
