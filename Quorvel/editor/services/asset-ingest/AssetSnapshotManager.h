#pragma once

#include "platform/foundation/QuorvelError.h"
#include "shared/timeline-model/AssetModel.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>

namespace quorvel {

namespace detail {
template <class T>
inline constexpr bool isSnapshotTask = false;
template <class T>
inline constexpr bool isSnapshotTask<QCoro::Task<T>> = true;
template <class Operation>
concept SnapshotTaskOperation =
    std::is_invocable_v<Operation &, QString> && isSnapshotTask<std::invoke_result_t<Operation &, QString>>;
} // namespace detail

class SnapshotBatch;

// A clone of an asset file could not be made; the reader falls back to the live file.
class SnapshotError : public QuorvelError {
public:
    // "clonefile failed for asset <key>: source=<path> errno=<n> (<system text>)"
    static SnapshotError clonefileFailed(const QUuid &asset, const QString &source, int errorNumber);
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }
    const QUuid &asset() const { return m_asset; }
    const QString &source() const { return m_source; }
    int errorNumber() const { return m_errorNumber; }

private:
    SnapshotError(QUuid asset, QString source, int errorNumber);
    QUuid m_asset;
    QString m_source;
    int m_errorNumber;
    QString m_description;
    QByteArray m_what;
};

// Frozen copies of asset files for long reads (export, playback, thumbnails): a copy-on-write
// clone per asset, reference-counted, so later changes to the live file never reach a reader
// that started before them. One manager per open project, its clones in
// "<data root>/Snapshots/<PROJECT UUID>". Thread-safe: one lock guards the table; it is held
// over the clone call (which copies no data) so two first acquisitions make one clone, and never
// over a data copy. Volumes that cannot clone (ext4, tmpfs) make acquisition fail; batches and
// the read helpers then read the asset's own file.
class AssetSnapshotManager : public std::enable_shared_from_this<AssetSnapshotManager> {
public:
    // Makes destination a clone of source (neither exists as anything but the source file); 0 on
    // success, else the error number. The default asks the file system for a reflink.
    using CloneFile = std::function<int(const QString &source, const QString &destination)>;
    static int cloneFile(const QString &source, const QString &destination);

    // Resolves and creates the snapshot folder; its errors are thrown and no manager exists.
    explicit AssetSnapshotManager(const QUuid &projectID, CloneFile clone = cloneFile);

    const QString &snapshotDirectory() const { return m_snapshotDirectory; }

    // The asset's clone, with one reference more; the first acquisition makes it (replacing a
    // file left at its name). Throws SnapshotError when the volume cannot clone.
    QString acquireSnapshot(const AssetModel &asset);
    // Drops one reference; the last one deletes the clone. Gives whether the snapshot went.
    bool releaseSnapshot(const QUuid &assetKey);
    // Drops the snapshot whatever its count.
    void removeSnapshot(const QUuid &assetKey);
    // Drops every snapshot and empties the folder, also of files no entry knew.
    void purgeAllSnapshots();

    // Records a file made elsewhere as the asset's snapshot (never deleted by the manager), or
    // adds a reference to it when it is the current one.
    void retainSnapshot(const QUuid &assetKey, const QString &snapshotPath);

    // The asset's current snapshot file, or nothing; creates nothing and takes no reference.
    std::optional<QString> snapshotURL(const QUuid &assetKey) const;
    // The snapshot when there is one, else the asset's own file.
    QString readURL(const AssetModel &asset) const;

    // Snapshots of all the assets at once; an asset whose clone fails is read live. Never throws.
    std::shared_ptr<SnapshotBatch> makeBatch(const QList<AssetModel> &assets);
    // Runs `operation` on the asset's snapshot (its own file when none can be made) and releases
    // the snapshot afterwards, also when the operation throws.
    void withSnapshot(const AssetModel &asset, const std::function<void(const QString &path)> &operation);
    // The asynchronous form: `operation` takes the path and returns a task whose value or error
    // is passed on; the snapshot is released once that task has ended. The manager is kept alive
    // meanwhile when it is held by a shared pointer.
    template <detail::SnapshotTaskOperation Operation>
    auto withSnapshot(AssetModel asset, Operation operation) -> std::invoke_result_t<Operation &, QString>;

private:
    struct Entry {
        QString path;
        int references = 0;
        bool ownsFile = false; // a clone of ours, deleted with the entry
    };
    QString clonePath(const AssetModel &asset) const;

    QString m_snapshotDirectory;
    CloneFile m_clone;
    mutable std::mutex m_mutex;
    QHash<QUuid, Entry> m_entries; // guarded by m_mutex
};

// The snapshots of one long operation, released together exactly once: by release() or when the
// last holder drops the batch. Keeps its manager alive.
class SnapshotBatch {
public:
    SnapshotBatch(QHash<QUuid, QString> urlForAssetKey, std::shared_ptr<AssetSnapshotManager> manager);
    ~SnapshotBatch();
    SnapshotBatch(const SnapshotBatch &) = delete;
    SnapshotBatch &operator=(const SnapshotBatch &) = delete;

    // The batch's clone of the asset, else the asset's own file.
    QString url(const AssetModel &asset) const;
    void release();

private:
    const QHash<QUuid, QString> m_urlForAssetKey;
    const std::shared_ptr<AssetSnapshotManager> m_manager;
    std::mutex m_releaseMutex; // always taken before the manager's lock
    bool m_released = false;
};

// Where a reader opens an asset: the manager's current snapshot when a manager is given and holds
// one, else the asset's own file (readURL) or its playback file, the converted file of a sticker
// when one exists (playbackReadURL). A sticker with a snapshot is read from the clone of its own
// file. Neither takes a reference.
QString readURL(const AssetModel &asset, const AssetSnapshotManager *snapshotManager);
QString playbackReadURL(const AssetModel &asset, const AssetSnapshotManager *snapshotManager);

template <detail::SnapshotTaskOperation Operation>
auto AssetSnapshotManager::withSnapshot(AssetModel asset, Operation operation) -> std::invoke_result_t<Operation &, QString>
{
    const std::shared_ptr<AssetSnapshotManager> keepAlive = weak_from_this().lock();
    QString path = asset.filePath();
    bool acquired = false;
    try {
        path = acquireSnapshot(asset);
        acquired = true;
    } catch (...) { // read the live file instead
    }
    using Result = typename std::invoke_result_t<Operation &, QString>::value_type;
    std::optional<std::conditional_t<std::is_void_v<Result>, std::monostate, Result>> value;
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<Result>)
            co_await operation(path);
        else
            value = co_await operation(path);
    } catch (...) {
        failure = std::current_exception();
    }
    if (acquired)
        releaseSnapshot(asset.assetKey);
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(*value);
}

} // namespace quorvel
