/*
 * Runs the open project's edit history: each operation changes the in-memory history, traces it
 * when asset debugging is on, and then hands the full entry list to the listener. Recording also
 * queues the new entry's YAML to be written as a snapshot file, if a directory is configured. The
 * history itself is used on the caller's thread without a lock, so calls must not overlap; only
 * building the text and writing the file happen on the queue.
 */
#include "Quorvel/editor/document/project-yaml/YAMLHistoryService.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/SerialQueue.h"
#include "shared/config/FeatureFlags.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel {

namespace {

const QString historyCategory = QStringLiteral("YAMLHistoryService");
// Compared with an entry's action label to choose the detailed trace, so it must match the label
// that the deletion is recorded under.
const QString assetDeletion = QStringLiteral("Asset Deletion");

bool isAssetsDebugOn()
{
    return FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::assets, false);
}

void debugLine(const QString &line)
{
    if (isAssetsDebugOn())
        LogSink::info(historyCategory, line);
}

// The first eight hex digits in upper case, enough to match up lines in a log.
QString shortID(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper().left(8) + QStringLiteral("...");
}

// Where the history stood before an operation, for the asset-deletion trace.
struct HistoryPosition {
    qsizetype entries = 0;
    qsizetype cursor = -1;
};

HistoryPosition positionOf(const YAMLHistoryLogic &logic)
{
    return {logic.entries.size(), logic.cursorIndex};
}

// QMap iterates in key order, so the same metadata gives the same text each time.
QString metadataText(const QMap<QString, QString> &metadata)
{
    QStringList pairs;
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it)
        pairs.append(it.key() + QStringLiteral(": ") + it.value());
    return QLatin1Char('{') + pairs.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// The wording of one traced operation: its method name for the prefix, then the verb for the
// opening line and the one for the closing line.
struct AssetDeletionWords {
    const char *operation;
    const char *doing;
    const char *done;
};

// An asset deletion is traced as a block with its entry and the cursor, since undoing one
// restores media files.
void traceAssetDeletion(const AssetDeletionWords &words, const YAMLHistoryEntry &entry, HistoryPosition before,
                        const YAMLHistoryLogic &logic)
{
    if (!isAssetsDebugOn())
        return;
    const QString prefix = QStringLiteral("[YAMLHistoryService.%1] ").arg(QLatin1String(words.operation));
    const auto detail = [](const QString &text) { LogSink::info(historyCategory, QStringLiteral("  \u2514\u2500 ") + text); };
    QStringList segments;
    for (const QUuid &id : entry.affectedSegmentIDs)
        segments.append(id.toString(QUuid::WithoutBraces).toUpper().left(8));

    LogSink::info(historyCategory, prefix + QStringLiteral("\U0001F5D1\uFE0F %1 ASSET DELETION").arg(QLatin1String(words.doing)));
    detail(QStringLiteral("Entry ID: ") + shortID(entry.id));
    detail(QStringLiteral("Action: ") + entry.actionLabel);
    detail(QStringLiteral("Affected Segments: %1").arg(entry.affectedSegmentIDs.size()));
    detail(QStringLiteral("Segment IDs: ") + segments.join(QStringLiteral(", ")));
    detail(QStringLiteral("Metadata: ") + metadataText(entry.metadata));
    detail(QStringLiteral("Entries: %1 \u2192 %2").arg(before.entries).arg(logic.entries.size()));
    detail(QStringLiteral("Cursor: %1 \u2192 %2").arg(before.cursor).arg(logic.cursorIndex));
    // QLatin1String compares the characters, where comparing the bare pointers would depend on how
    // literals are stored.
    if (QLatin1String(words.operation) == QLatin1String("record")) {
        // Recording after undos drops the undone branch: everything after the old cursor.
        const qsizetype dropped = before.entries - (before.cursor + 1);
        // With 5 entries and the cursor at 2 beforehand, 5 - (2 + 1) = 2 entries were dropped.
        // With the cursor on the last entry the result is 0 and the line is left out.
        if (dropped > 0)
            detail(QStringLiteral("\u26A0\uFE0F Truncated %1 entry/entries (branch divergence)").arg(dropped));
    }
    // Null once the oldest entry has been undone, as the cursor is then -1.
    const YAMLHistoryEntry *latest = logic.latest();
    detail(latest ? QStringLiteral("New Latest Entry: ") + shortID(latest->id) + QStringLiteral(" (") + latest->actionLabel
                        + QLatin1Char(')')
                  : QStringLiteral("New Latest Entry: nil (history empty or all undone)"));
    LogSink::info(historyCategory, prefix + QStringLiteral("\u2705 ASSET DELETION %1").arg(QLatin1String(words.done)));
}

// The word "record" here also switches on the truncation line in traceAssetDeletion(), so the two
// must change together.
constexpr AssetDeletionWords recording{"record", "RECORDING", "RECORDED"};
constexpr AssetDeletionWords undoing{"markUndo", "UNDOING", "UNDONE"};
constexpr AssetDeletionWords redoing{"markRedo", "REDOING", "REDONE"};

} // namespace

YAMLHistoryService::YAMLHistoryService()
    : m_writes(std::make_unique<SerialQueue>(QStringLiteral("yaml-history.snapshots")))
{
}

// Defined here, where SerialQueue is a complete type, as unique_ptr needs in order to delete it.
YAMLHistoryService::~YAMLHistoryService() = default;

// The listener is optional and runs inside the call that changed the history. It gets undone
// entries as well as applied ones.
void YAMLHistoryService::publish()
{
    if (onEntriesChanged)
        onEntriesChanged(m_logic.entries);
}

void YAMLHistoryService::record(const QString &actionLabel, const QList<QUuid> &affectedSegmentIDs,
                                const QMap<QString, QString> &metadata, const YAMLText &yaml)
{
    // Taken before the change, since recording may cut entries off and the trace shows both sides.
    const HistoryPosition before = positionOf(m_logic);
    // A copy, not the returned reference: the listener called by publish() could change the
    // history, and the entry is still needed afterwards for the snapshot.
    const YAMLHistoryEntry entry = m_logic.record(actionLabel, affectedSegmentIDs, metadata, yaml);
    if (actionLabel == assetDeletion)
        traceAssetDeletion(recording, entry, before, m_logic);
    else
        debugLine(QStringLiteral("[YAMLHistoryService.record] Recording action: '%1' (%2 segment(s))")
                      .arg(actionLabel)
                      .arg(affectedSegmentIDs.size()));
    publish();
    persistSnapshot(entry);
}

// Null when nothing is applied. The pointer leads into the history's own list, so it must not be
// kept across a later record or reset.
const YAMLHistoryEntry *YAMLHistoryService::latest() const
{
    const YAMLHistoryEntry *entry = m_logic.latest();
    if (entry && entry->actionLabel == assetDeletion)
        debugLine(QStringLiteral("[YAMLHistoryService.latest] \U0001F50D Latest entry is ASSET DELETION (id: %1, state: %2, "
                                 "affected segments: %3)")
                      .arg(shortID(entry->id),
                           entry->state == YAMLHistoryEntry::State::applied ? QStringLiteral("applied")
                                                                            : QStringLiteral("undone"))
                      .arg(entry->affectedSegmentIDs.size()));
    return entry;
}

void YAMLHistoryService::markUndo()
{
    // An undo moves the cursor but keeps the entry: from 3 entries with the cursor at 2, the trace
    // shows entries 3 to 3 and cursor 2 to 1.
    const HistoryPosition before = positionOf(m_logic);
    if (const YAMLHistoryEntry *entry = m_logic.markUndo()) {
        if (entry->actionLabel == assetDeletion)
            traceAssetDeletion(undoing, *entry, before, m_logic);
        else
            debugLine(QStringLiteral("[YAMLHistoryService.markUndo] Undoing action: '%1'").arg(entry->actionLabel));
    } else {
        debugLine(QStringLiteral("[YAMLHistoryService.markUndo] ⚠️ No applied entry to undo"));
    }
    // Published even when there was nothing to undo, so a listener can't take a call as proof of a
    // change.
    publish();
}

void YAMLHistoryService::markRedo()
{
    const HistoryPosition before = positionOf(m_logic);
    if (const YAMLHistoryEntry *entry = m_logic.markRedo()) {
        if (entry->actionLabel == assetDeletion)
            traceAssetDeletion(redoing, *entry, before, m_logic);
        else
            debugLine(QStringLiteral("[YAMLHistoryService.markRedo] Redoing action: '%1'").arg(entry->actionLabel));
    } else {
        debugLine(QStringLiteral("[YAMLHistoryService.markRedo] ⚠️ No next entry to redo"));
    }
    publish();
}

// Clears the entries and puts the cursor back to -1. The snapshot directory and the sequence
// number stay, so later snapshots carry on the numbering, and writes already queued still run.
void YAMLHistoryService::reset()
{
    m_logic = {};
    publish();
}

void YAMLHistoryService::configurePersistence(const std::optional<QString> &directory, qint64 maxSnapshots)
{
    // No directory turns persistence off for later records; writes already queued carry their own
    // plan and are not affected.
    if (!directory) {
        m_persistenceConfiguration.reset();
        return;
    }
    if (maxSnapshots < 1) {
        LogSink::info(historyCategory, QStringLiteral("[YAMLHistoryService] ⚠️ maxSnapshots must be >= 1. Coercing to 1."));
        maxSnapshots = 1;
    }
    const QFileInfo info(*directory);
    // The canonical path is empty while the folder does not exist, so the absolute path stands in
    // until makeFolders() has created it.
    const QString canonical = info.canonicalFilePath();
    const QString path = QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
    try {
        FileOps::makeFolders(path);
    } catch (const FileSystemError &error) {
        // A failure also drops any earlier configuration, so snapshots stop instead of going on
        // into the previous directory.
        m_persistenceConfiguration.reset();
        LogSink::info(historyCategory, QStringLiteral("[YAMLHistoryService] ❌ Failed to configure persistence directory at %1: %2")
                                    .arg(path, error.description()));
        return;
    }
    m_persistenceConfiguration = YAMLHistorySnapshotPersistence::Configuration{path, maxSnapshots};
}

void YAMLHistoryService::persistSnapshot(const YAMLHistoryEntry &entry)
{
    if (!m_persistenceConfiguration)
        return;
    // Counted here and not in the queued task, so the numbers follow the order of the edits. It
    // does not advance while persistence is off.
    ++m_persistenceSequence;
    const auto plan = YAMLHistorySnapshotPersistence::makePlan(*m_persistenceConfiguration, entry, m_persistenceSequence);
    // The text is put together on the writing thread, from the pieces the entry shares.
    m_writes->post([plan, yaml = entry.yaml] {
        // A failed write is only logged: by then record() may have returned, and the entry stays
        // in the history regardless.
        try {
            YAMLHistorySnapshotPersistence::write(plan, yaml.toUtf8());
        } catch (const FileSystemError &error) {
            LogSink::info(historyCategory, QStringLiteral("[YAMLHistoryService] ❌ Failed to persist YAML snapshot #%1 to %2: %3")
                                        .arg(static_cast<qulonglong>(plan.sequence))
                                        .arg(plan.snapshotPath, error.description()));
        }
    });
}

// Runs an empty task through the same serial queue and waits for it, so the snapshots queued
// earlier are finished when this returns.
void YAMLHistoryService::waitForSnapshotWrites()
{
    m_writes->runSync([] {});
}

} // namespace quorvel
