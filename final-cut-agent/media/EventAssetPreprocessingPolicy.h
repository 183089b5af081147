#pragma once

// The editor's per-event choice to skip AI preprocessing, stored per workspace in
// ".quorvel/fcp_event_asset_preprocessing_policy.json", and the event keys that tie the media
// manifest's records to it. A record is "skipped" only when every event it belongs to is.

#include "platform/foundation/JsonCoding.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

struct QuorvelFCPEventAssetPreprocessingRecord {
    QString eventKey;
    QString eventName;
    std::optional<QString> eventPath;
    std::optional<QString> libraryPath;
    QString assetPreprocessingStatus;
    QString updatedAt;

    template <class C>
    void code(C &c)
    {
        c.required("event_key", eventKey);
        c.required("event_name", eventName);
        c.optional("event_path", eventPath);
        c.optional("library_path", libraryPath);
        c.required("asset_preprocessing_status", assetPreprocessingStatus);
        c.required("updated_at", updatedAt);
    }
    bool operator==(const QuorvelFCPEventAssetPreprocessingRecord &) const = default;
};

struct QuorvelFCPEventAssetPreprocessingState {
    qint64 schemaVersion = 1;
    QString updatedAt = QStringLiteral("1970-01-01T00:00:00Z");
    QStringList skippedEventKeys;
    QList<QuorvelFCPEventAssetPreprocessingRecord> events;

    template <class C>
    void code(C &c)
    {
        c.required("schema_version", schemaVersion);
        c.required("updated_at", updatedAt);
        c.required("skipped_event_keys", skippedEventKeys);
        c.required("events", events);
    }
    bool operator==(const QuorvelFCPEventAssetPreprocessingState &) const = default;
};

namespace EventAssetPreprocessingPolicy {

// ".quorvel/fcp_event_asset_preprocessing_policy.json", relative to the workspace folder.
QString relativePath();

// The lower-cased standardized absolute path ("~" expanded); nothing for a blank path.
std::optional<QString> normalizedPathKey(const std::optional<QString> &path);

// "library-event-name:<library key>#<name>", else "event-path:<event key>", else
// "event-name:<name>", else nothing.
std::optional<QString> eventKey(const std::optional<QString> &libraryPath, const std::optional<QString> &eventPath,
                                const std::optional<QString> &eventName);
// The names of the list, then the single name; trimmed, blanks dropped, each name once ignoring case.
QStringList candidateEventNames(const std::optional<QString> &eventName, const QStringList &eventNames);
// The ".fcpevent" folder above the media file, else the event's folder inside the library
// when the file lies in it.
std::optional<QString> eventPathForAsset(const QString &sourcePath, const std::optional<QString> &eventName,
                                         const std::optional<QString> &libraryPath);
QStringList eventKeysForRecord(const QString &sourcePath, const QStringList &candidateNames,
                               const std::optional<QString> &libraryPath, const std::optional<QString> &eventPath,
                               const std::optional<QString> &storedEventKey);
// True only when the record has keys, the policy skips some, and every key of the record is skipped.
bool allEventKeysSkipped(const QStringList &eventKeys, const QStringList &skippedEventKeys);

// The policy through the process-wide cache; the empty policy when no file exists. Throws the
// file's read or decode error and caches nothing then. Once cached, this process reads the
// file no more: only its own writes replace the entry.
QuorvelFCPEventAssetPreprocessingState load(const QString &workspacePath);

// Records one event's choice and returns the policy as written. Throws FCPMediaError (code 1)
// without an event identity, and the load, folder and write errors.
QuorvelFCPEventAssetPreprocessingState write(const QString &workspacePath, const std::optional<QString> &libraryPath,
                                             const std::optional<QString> &eventPath, const QString &eventName,
                                             bool skipped);

// Re-stamps each manifest record's preprocessing status from the policy; returns how many
// changed (nothing is written when none did). A missing manifest gives 0. Throws.
int restampMediaManifestPreprocessingStatus(const QString &workspacePath);

} // namespace EventAssetPreprocessingPolicy

} // namespace quorvel
