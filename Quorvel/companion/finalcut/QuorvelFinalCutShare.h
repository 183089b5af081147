#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

namespace quorvel {

class XpcListener;

// One destination of a project that Final Cut Pro shares to this application: where to write it
// and under which base name. Only the registry makes them.
class QuorvelFinalCutShareAsset {
public:
    QuorvelFinalCutShareAsset(QString uniqueID, QString name, QString folder, QVariantMap metadata, QVariantMap dataOptions);

    const QString &uniqueID() const { return m_uniqueID; }
    const QString &name() const { return m_name; }
    const QString &folder() const { return m_folder; }
    QVariantMap locationInfo() const;
    QVariantMap libraryInfo() const;
    QVariantMap metadata() const;
    QVariantMap dataOptions() const;
    void setMetadata(QVariantMap metadata);
    void setDataOptions(QVariantMap dataOptions);

private:
    const QString m_uniqueID;
    const QString m_name;
    const QString m_folder;
    mutable std::mutex m_lock; // guards the two writable dictionaries
    QVariantMap m_metadata;
    QVariantMap m_dataOptions;
};

// Every share asset of the process, in creation order; assets are only ever added.
class QuorvelFinalCutShareRegistry {
public:
    static QuorvelFinalCutShareRegistry &shared();

    QList<std::shared_ptr<QuorvelFinalCutShareAsset>> assets() const;
    // Prepares the export folder and names the asset; throws FileSystemError when the folder
    // cannot be made.
    std::shared_ptr<QuorvelFinalCutShareAsset> registerAsset(const std::optional<QString> &name,
                                                             const std::optional<QVariantMap> &metadata,
                                                             const std::optional<QVariantMap> &dataOptions);
    // The position of the first asset with this id, if it is registered.
    std::optional<int> indexOf(const QString &uniqueID) const;
    std::shared_ptr<QuorvelFinalCutShareAsset> asset(const QString &uniqueID) const;

    static QString exportFolder();
    // The trimmed name with every scalar outside letters, digits, "-", "_" and space made "-".
    static QString cleanedName(const std::optional<QString> &name);

private:
    mutable std::mutex m_lock;
    QMap<QString, std::shared_ptr<QuorvelFinalCutShareAsset>> m_assetsByID;
    QList<std::shared_ptr<QuorvelFinalCutShareAsset>> m_orderedAssets;
};

// The "make" command of the scripting interface for share assets (class 'aset').
struct QuorvelFinalCutShareMakeCommand {
    static constexpr quint32 assetClassCode = 0x61736574; // 'aset'

    struct Result {
        std::optional<QVariantMap> objectSpecifier; // {"container": "application", "key", "index"}
        int scriptErrorNumber = 0;
        QString scriptErrorText;
    };

    // The command's evaluated arguments: "ObjectClass" (a number) and "KeyDictionary".
    static Result performDefaultImplementation(const QVariantMap &arguments);
    static std::optional<QVariantMap> objectSpecifier(const QuorvelFinalCutShareAsset &asset);
};

// The application's scripting socket: Final Cut Pro's share requests arrive as one JSON event per
// call ("make" of a share asset, reading the "finalCutShareAssets" element, setting an asset's
// "metadata" or "dataOptions"), on the service "com.quorvellabs.QuorvelApp.Scripting".
class QuorvelFinalCutShareService {
public:
    static constexpr const char *serviceName = "com.quorvellabs.QuorvelApp.Scripting";

    QuorvelFinalCutShareService();
    ~QuorvelFinalCutShareService();
    void resume();
    void invalidate();

    // One event in, one reply out (both JSON objects).
    static QByteArray handleEvent(const QByteArray &event);

private:
    std::unique_ptr<XpcListener> m_listener;
};

} // namespace quorvel
