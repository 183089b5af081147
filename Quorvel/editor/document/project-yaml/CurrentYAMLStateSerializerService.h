#pragma once

#include "Quorvel/editor/document/project-yaml/YAMLText.h"
#include "platform/foundation/QuorvelError.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorvel {

class ProjectFileBase;

// Keeps ".current_spec.yaml" in a project's workspace folder: the project YAML as the editor has
// it, read-only, never replaced by an empty timeline over one with steps, each written version
// also archived in ".spec_history" (the newest 50 kept). Snapshots are accepted from any thread
// without waiting; while one is being written, only the newest of those that arrive is written next.
class CurrentYAMLStateSerializerService : public std::enable_shared_from_this<CurrentYAMLStateSerializerService> {
public:
    class SerializationError : public QuorvelError {
    public:
        enum class Kind { emptyYAML, blockedEmptyTimelineOverwrite };
        explicit SerializationError(Kind kind);
        Kind kind() const { return m_kind; }
        QString description() const;
        const char *what() const noexcept override { return m_what.c_str(); }

    private:
        Kind m_kind;
        std::string m_what;
    };

    enum class TimelineSteps { yes, no, undetermined };

    static constexpr int maxHistoryFiles = 50;
    static inline const QString currentFileName = QStringLiteral(".current_spec.yaml");
    static inline const QString historyFolderName = QStringLiteral(".spec_history");

    // Writes one snapshot and returns the written file's path; callable from any thread.
    using Writer = std::function<QString(const QString &yaml, const QString &workspacePath)>;

    static std::shared_ptr<CurrentYAMLStateSerializerService> make(Writer writer = &writeSnapshot);
    ~CurrentYAMLStateSerializerService();

    // With a base, the snapshot is written only while the file holds what the base knows (a
    // write of another program since is left in place, and said once in the log), and only when
    // no state the editor had later is written already. The text is made whole on the writing
    // thread.
    void enqueueSnapshot(const YAMLText &yaml, const QString &workspacePath,
                         std::shared_ptr<ProjectFileBase> base = nullptr);
    // Blocks until every snapshot enqueued so far has been handled. Never call it from a writer.
    void waitUntilIdle();
    // Waits up to `bound` for the writes of every service in the process to end; false when some
    // still run. The application's teardown waits here too, before static objects go.
    static bool waitForAllDrains(std::chrono::milliseconds bound);

    // Throws SerializationError, or FileSystemError when the file cannot be written.
    static QString writeSnapshot(const QString &yaml, const QString &workspacePath);
    // A top-level "steps: []" (a comment may follow it) means an empty timeline, whatever else the
    // text holds.
    static TimelineSteps timelineHasSteps(const QString &yaml);
    // Never throws; failures are logged as warnings.
    static void archiveSpecHistory(const QString &yaml, const QString &workspacePath);

private:
    explicit CurrentYAMLStateSerializerService(Writer writer);
    // archiveSpecHistory() of the text's UTF-8.
    static void archiveSpecHistoryBytes(const QByteArray &yaml, const QString &workspacePath);
    void drainPendingSnapshots();

    struct PendingSnapshot {
        YAMLText yaml;
        QString workspacePath;
        std::shared_ptr<ProjectFileBase> base;
        quint64 turn = 0; // the base's, taken as the snapshot came in
    };
    void writePending(const PendingSnapshot &snapshot);

    Writer m_writer;
    std::mutex m_stateLock;
    std::condition_variable m_idle;
    std::optional<PendingSnapshot> m_latestPendingSnapshot; // guarded by m_stateLock
    bool m_isWorkerRunning = false;                          // guarded by m_stateLock
    bool m_changeLogged = false;                             // the drain's own
};

} // namespace quorvel
