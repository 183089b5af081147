/*
 * Keeps the set of events whose assets skip preprocessing, as a JSON file per workspace with a
 * copy in memory, and applies it to the media manifest. Events and manifest records meet through
 * text keys: eventKey builds the key that write adds or removes, and eventKeysForRecord builds the
 * keys a record is judged by. Both sides must form keys the same way, or a choice would not reach
 * its records. write leaves the manifest alone, so a new choice shows in the records only after
 * restampMediaManifestPreprocessingStatus runs.
 */
#include "final-cut-agent/media/EventAssetPreprocessingPolicy.h"

#include "shared/local-api/FCPMediaError.h"
#include "final-cut-agent/media/MediaManifestFile.h"
#include "final-cut-agent/media/MediaText.h"
#include "platform/foundation/NonEmptyTrimmed.h"
#include "final-cut-agent/workspace/WorkspaceFiles.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/Collation.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/TextUtilities.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <map>
#include <mutex>

namespace quorvel::EventAssetPreprocessingPolicy {

namespace {

using State = QuorvelFCPEventAssetPreprocessingState;
using Record = QuorvelFCPEventAssetPreprocessingRecord;

// Standardized workspace path to its policy. The lock is held for one lookup or one store,
// never while a file is read or written.
struct PolicyCache {
    std::mutex lock;
    QHash<QString, State> policies;
};

PolicyCache &cache()
{
    // Created on first use and shared by all threads; the reference keeps callers on the one mutex
    // and table.
    static PolicyCache instance;
    return instance;
}

// Replaces an entry already cached, unlike load, which keeps it.
void store(const QString &key, const State &state)
{
    auto &policies = cache();
    const std::lock_guard guard(policies.lock);
    policies.policies.insert(key, state);
}

// Expects the standardized workspace path, the same text that serves as the cache key.
QString policyPath(const QString &workspace)
{
    return workspace + QLatin1Char('/') + relativePath();
}

// Whether `path` lies below `folder` ("/a/bc" is not below "/a/b").
bool isBelow(const QString &path, const QString &folder)
{
    return path.startsWith(folder + QLatin1Char('/'));
}

QByteArray encodeState(const State &state)
{
    return coding::encodeJson(state, coding::JsonStyle::file);
}

} // namespace

QString relativePath()
{
    return QStringLiteral(".quorvel/fcp_event_asset_preprocessing_policy.json");
}

std::optional<QString> normalizedPathKey(const std::optional<QString> &path)
{
    auto trimmed = nonEmptyTrimmed(path);
    if (!trimmed)
        return std::nullopt;
    // Only "~" alone or "~/" is expanded: mid(1) keeps the slash, so "~/Movies" becomes the home
    // folder plus "/Movies". "~name/x" stays as it is.
    if (*trimmed == QLatin1String("~") || trimmed->startsWith(QLatin1String("~/")))
        trimmed = PlatformPaths::homeDirectory() + trimmed->mid(1);
    // Lower-casing loses the real spelling, so the result is for comparing, not for opening files.
    return Paths::standardized(*trimmed).toLower();
}

std::optional<QString> eventKey(const std::optional<QString> &libraryPath, const std::optional<QString> &eventPath,
                                const std::optional<QString> &eventName)
{
    // Library plus name comes first, even when an event path is given: library "/M/Trip.fcpbundle"
    // and name "Day 1" give "library-event-name:/m/trip.fcpbundle#day 1". A bare name is the last
    // resort, since two libraries may each hold an event of that name.
    const auto name = nonEmptyTrimmed(eventName);
    if (name) {
        if (const auto library = normalizedPathKey(libraryPath))
            return QStringLiteral("library-event-name:") + *library + QLatin1Char('#') + name->toLower();
    }
    if (const auto event = normalizedPathKey(eventPath))
        return QStringLiteral("event-path:") + *event;
    if (name)
        return QStringLiteral("event-name:") + name->toLower();
    return std::nullopt;
}

QStringList candidateEventNames(const std::optional<QString> &eventName, const QStringList &eventNames)
{
    QStringList names = eventNames;
    if (eventName)
        names.append(*eventName);
    return MediaText::uniqueTrimmedCaseInsensitive(names);
}

std::optional<QString> eventPathForAsset(const QString &sourcePath, const std::optional<QString> &eventName,
                                         const std::optional<QString> &libraryPath)
{
    const QString file = Paths::standardized(sourcePath);
    const QStringList components = file.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The search runs from the root down, so the outermost ".fcpevent" folder wins. The split
    // dropped the leading slash, which is put back: "/L/Day.fcpevent/x/a.mov" gives
    // "/L/Day.fcpevent".
    for (qsizetype index = 0; index < components.size(); ++index) {
        if (components[index].toLower().endsWith(QLatin1String(".fcpevent")))
            return QLatin1Char('/') + components.mid(0, index + 1).join(QLatin1Char('/'));
    }
    const auto name = nonEmptyTrimmed(eventName);
    if (!libraryPath || !name)
        return std::nullopt;
    const QString library = Paths::standardized(*libraryPath);
    // An event folder may carry the plain name or the name with the extension. The test compares
    // path text only and does not look at the disk; a file outside both folders gives nothing.
    for (const QString &folder : {*name, *name + QStringLiteral(".fcpevent")}) {
        const QString candidate = Paths::standardized(library + QLatin1Char('/') + folder);
        if (isBelow(file, candidate))
            return candidate;
    }
    return std::nullopt;
}

// Collects the keys by which a record is judged. Each candidate name gives its own key, and the
// stored key joins them, so it must be skipped too. The event path counts only when there are
// neither names nor a stored key.
QStringList eventKeysForRecord(const QString &sourcePath, const QStringList &candidateNames,
                               const std::optional<QString> &libraryPath, const std::optional<QString> &eventPath,
                               const std::optional<QString> &storedEventKey)
{
    QStringList keys;
    if (!candidateNames.isEmpty()) {
        for (const QString &name : candidateNames) {
            const auto folder = eventPathForAsset(sourcePath, name, libraryPath);
            if (const auto key = eventKey(libraryPath, folder, name))
                keys.append(*key);
        }
        if (storedEventKey)
            keys.append(*storedEventKey);
    } else if (storedEventKey) {
        keys.append(*storedEventKey);
    } else if (const auto folder = normalizedPathKey(eventPath)) {
        keys.append(QStringLiteral("event-path:") + *folder);
    }
    return MediaText::uniqueTrimmedCaseInsensitive(keys);
}

bool allEventKeysSkipped(const QStringList &eventKeys, const QStringList &skippedEventKeys)
{
    // all_of is true for an empty list, so without this check a record with no keys would count as
    // skipped.
    if (eventKeys.isEmpty() || skippedEventKeys.isEmpty())
        return false;
    const QSet<QString> skipped(skippedEventKeys.begin(), skippedEventKeys.end());
    return std::all_of(eventKeys.begin(), eventKeys.end(), [&](const QString &key) { return skipped.contains(key); });
}

QuorvelFCPEventAssetPreprocessingState load(const QString &workspacePath)
{
    // Standardizing lets different spellings of one workspace path share a cache entry.
    const QString key = Paths::standardized(workspacePath);
    auto &policies = cache();
    {
        const std::lock_guard guard(policies.lock);
        const auto found = policies.policies.constFind(key);
        if (found != policies.policies.constEnd())
            return *found;
    }
    State state;
    const QString path = policyPath(key);
    // Without a file the default state stays and is cached below like one that was read.
    if (FileOps::itemExists(path))
        state = coding::decodeJson<State>(BoundedFile::read(path, WorkspaceFiles::smallFileCap));
    const std::lock_guard guard(policies.lock);
    // A policy stored by another caller meanwhile wins over the one just read.
    const auto found = policies.policies.constFind(key);
    if (found != policies.policies.constEnd())
        return *found;
    policies.policies.insert(key, state);
    return state;
}

QuorvelFCPEventAssetPreprocessingState write(const QString &workspacePath, const std::optional<QString> &libraryPath,
                                             const std::optional<QString> &eventPath, const QString &eventName,
                                             bool skipped)
{
    // The key is settled before anything is loaded, so a call without an identity changes nothing.
    const auto key = eventKey(libraryPath, eventPath, eventName);
    if (!key)
        throw FCPMediaError(QString::fromLatin1(FCPMediaError::policyStoreDomain), 1,
                            QStringLiteral("Cannot update Event asset preprocessing without an Event identity."));
    const QString workspace = Paths::standardized(workspacePath);
    // A policy file that cannot be read or decoded throws here, before it could be overwritten.
    const State current = load(workspace);

    // As a set, skipping an event twice or requiring one that was not skipped does no harm.
    QSet<QString> skippedKeys(current.skippedEventKeys.begin(), current.skippedEventKeys.end());
    if (skipped)
        skippedKeys.insert(*key);
    else
        skippedKeys.remove(*key);
    const QString now = MediaText::nowText();

    // Holds one record per event key, so a repeated choice replaces the earlier record with the
    // new name, paths and time.
    std::map<QString, Record> byKey;
    for (const Record &record : current.events)
        byKey.insert_or_assign(record.eventKey, record);
    // An event set back to "required" keeps its record; only its key leaves the skipped list.
    byKey.insert_or_assign(*key, Record{*key, eventName, nonEmptyTrimmed(eventPath), nonEmptyTrimmed(libraryPath),
                                        skipped ? QStringLiteral("skipped") : QStringLiteral("required"), now});

    State next;
    next.updatedAt = now;
    next.skippedEventKeys = QStringList(skippedKeys.begin(), skippedKeys.end());
    // The set has no fixed order, so sorting gives the same list in the file for the same choices.
    std::sort(next.skippedEventKeys.begin(), next.skippedEventKeys.end(), Text::codePointLess);
    for (auto &[eventKeyText, record] : byKey)
        next.events.append(record);
    // The records arrive in key order from the map, and the stable sort keeps that order among
    // events whose names compare equal.
    std::stable_sort(next.events.begin(), next.events.end(), [](const Record &a, const Record &b) {
        return Collation::localizedCaseInsensitiveCompare(a.eventName, b.eventName) < 0;
    });

    // The file is written before the cache. If writing throws, the cache still holds the earlier
    // policy.
    WorkspaceFiles::writeInsideWorkspace(workspace, policyPath(workspace), encodeState(next));
    store(workspace, next);
    return next;
}

int restampMediaManifestPreprocessingStatus(const QString &workspacePath)
{
    const QString workspace = Paths::standardized(workspacePath);
    if (!FileOps::itemExists(MediaManifestFile::path(workspace)))
        return 0;
    QuorvelFCPMediaManifestState manifest = MediaManifestFile::read(workspace);
    const State policy = load(workspace);
    int changed = 0;
    for (auto &record : manifest.records) {
        // Keys stored in the record win, even an empty list, which leads to "required". Otherwise
        // they are worked out from its names and paths.
        const QStringList keys = record.eventKeys
            ? *record.eventKeys
            : eventKeysForRecord(record.sourcePath, candidateEventNames(record.eventName, record.eventNames.value_or(QStringList())),
                                 record.libraryPath, record.eventPath, record.eventKey);
        const QString target = allEventKeysSkipped(keys, policy.skippedEventKeys) ? QStringLiteral("skipped")
                                                                                  : QStringLiteral("required");
        // Compares the normalized status, so a differently written text with the same meaning is
        // neither changed nor counted.
        if (MediaText::normalizedPreprocessingStatus(record.assetPreprocessingStatus) == target)
            continue;
        record.assetPreprocessingStatus = target;
        ++changed;
    }
    // Returning here leaves the manifest and its update time untouched.
    if (changed == 0)
        return 0;
    manifest.updatedAt = MediaText::nowText();
    MediaManifestFile::write(workspace, manifest);
    return changed;
}

} // namespace quorvel::EventAssetPreprocessingPolicy
