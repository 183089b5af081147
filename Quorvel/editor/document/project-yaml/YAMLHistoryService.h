#pragma once

#include "Quorvel/editor/document/project-yaml/YAMLHistoryLogic.h"
#include "Quorvel/editor/document/project-yaml/YAMLHistorySnapshotPersistence.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class SerialQueue;

// The editor's YAML undo history for the open project, and its write-only trail of snapshot
// files. Used from the UI thread; only the snapshot writes leave it, one at a time, in order.
class YAMLHistoryService {
public:
    static constexpr qint64 defaultMaxSnapshots = 50;

    YAMLHistoryService();
    // Waits for the snapshot writes already started.
    ~YAMLHistoryService();
    YAMLHistoryService(const YAMLHistoryService &) = delete;
    YAMLHistoryService &operator=(const YAMLHistoryService &) = delete;

    void record(const QString &actionLabel, const QList<QUuid> &affectedSegmentIDs,
                const QMap<QString, QString> &metadata, const YAMLText &yaml);
    const YAMLHistoryEntry *latest() const;
    void markUndo();
    void markRedo();
    // Empties the history; snapshot files already written stay.
    void reset();

    const QList<YAMLHistoryEntry> &entries() const { return m_logic.entries; }
    const YAMLHistoryLogic &logic() const { return m_logic; }
    // Called with the new list after every record, undo, redo and reset.
    std::function<void(const QList<YAMLHistoryEntry> &)> onEntriesChanged;

    // No folder turns the trail off; a maximum below 1 counts as 1.
    void configurePersistence(const std::optional<QString> &directory, qint64 maxSnapshots = defaultMaxSnapshots);
    const std::optional<YAMLHistorySnapshotPersistence::Configuration> &persistenceConfiguration() const
    {
        return m_persistenceConfiguration;
    }
    std::uint64_t persistenceSequence() const { return m_persistenceSequence; }
    // Blocks until every snapshot write started so far has finished.
    void waitForSnapshotWrites();

private:
    void publish();
    void persistSnapshot(const YAMLHistoryEntry &entry);

    YAMLHistoryLogic m_logic;
    std::optional<YAMLHistorySnapshotPersistence::Configuration> m_persistenceConfiguration;
    std::uint64_t m_persistenceSequence = 0;
    std::unique_ptr<SerialQueue> m_writes;
};

} // namespace quorvel
