/*
 * Reads one workspace's chats and analyzed media into rows for display, and the agent's settings
 * from a separate JSON file. detail joins readChatThreads and readMediaInventory; the latter
 * decodes the manifest, passes each record through analyzedAsset, which looks for a playable file
 * and a summary on disk, and searches the same records for the library bundle. Absent or
 * undecodable input gives empty results instead of an exception for the manifest and settings.
 * Nothing is cached, so each call reflects the disk at that moment.
 */
#include "Quorvel/companion/finalcut/FinalCutPaths.h"
#include "Quorvel/companion/finalcut/FinalCutWorkspaceInspector.h"
#include "Quorvel/companion/finalcut/WorkspaceFiles.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/Collation.h"
#include "platform/foundation/Paths.h"
#include "shared/process/LoggingService.h"
#include "shared/protocol/FinalCutIdentifiers.h"

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace quorvel {

namespace {

const QString kCategory = QStringLiteral("FinalCutDiagnostics");

// The value differs on each call, so a row that falls back to it has a new id at every read and
// cannot be matched with its earlier self.
QString randomID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// True for folders as well as files; an empty path counts as absent.
bool existsAt(const std::optional<QString> &path)
{
    return path && !path->isEmpty() && QFileInfo(*path).exists();
}

// A manifest URI as a path: a file URL gives its decoded path, other text its percent-decoded form.
QString uriPath(const QString &text)
{
    const QUrl url(text);
    if (url.isValid() && url.scheme() == QLatin1String("file"))
        return url.toLocalFile();
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// Stands in for a missing date when sorting: a valid time about 146 million years before 1970, so
// undated rows fall behind dated ones.
QDateTime distantPast()
{
    return QDateTime::fromMSecsSinceEpoch(LLONG_MIN / 2, Qt::UTC);
}

} // namespace

// assetKind compares lower-cased manifest text with these strings, so they have to stay lower case
// and match the manifest's spelling.
QString rawValue(FinalCutAssetKind kind)
{
    switch (kind) {
    case FinalCutAssetKind::video:
        return QStringLiteral("video");
    case FinalCutAssetKind::audio:
        return QStringLiteral("audio");
    case FinalCutAssetKind::image:
        return QStringLiteral("image");
    case FinalCutAssetKind::other:
        break;
    }
    return QStringLiteral("other");
}

QString symbolName(FinalCutAssetKind kind)
{
    switch (kind) {
    case FinalCutAssetKind::video:
        return QStringLiteral("film");
    case FinalCutAssetKind::audio:
        return QStringLiteral("waveform");
    case FinalCutAssetKind::image:
        return QStringLiteral("photo");
    case FinalCutAssetKind::other:
        break;
    }
    return QStringLiteral("doc");
}

QString label(FinalCutAssetKind kind)
{
    switch (kind) {
    case FinalCutAssetKind::video:
        return QStringLiteral("Video");
    case FinalCutAssetKind::audio:
        return QStringLiteral("Audio");
    case FinalCutAssetKind::image:
        return QStringLiteral("Image");
    case FinalCutAssetKind::other:
        break;
    }
    return QStringLiteral("File");
}

FinalCutAssetKind assetKind(const std::optional<QString> &manifestKind)
{
    if (!manifestKind)
        return FinalCutAssetKind::other;
    const QString kind = manifestKind->toLower();
    // A new kind has to be added to this list too, or its records would come out as other.
    for (const auto candidate : {FinalCutAssetKind::video, FinalCutAssetKind::audio, FinalCutAssetKind::image}) {
        if (kind == rawValue(candidate))
            return candidate;
    }
    return FinalCutAssetKind::other;
}

namespace FinalCutWorkspaceInspector {

// Entries are matched against a lower-cased suffix without its dot, so an entry such as ".mov" or
// "MOV" would match nothing.
const QStringList &playableProxyExtensions()
{
    static const QStringList extensions{
        "mov", "mp4", "m4v", "qt",  "avi", "mpg",  "mpeg", "mkv", "webm", "m4a", "mp3", "wav", "aif",
        "aiff", "caf", "aac", "flac", "jpg", "jpeg", "png", "heic", "heif", "tiff", "tif", "gif", "bmp"};
    return extensions;
}

QList<FinalCutWorkspaceThread> readChatThreads(const QString &workspace)
{
    const auto file = WorkspaceFiles::loadChatThreads(workspace);
    QList<FinalCutWorkspaceThread> rows;
    if (!file || !file->threads)
        return rows;
    for (const auto &record : *file->threads) {
        if (!record.thread)
            continue;
        const auto &thread = *record.thread;
        FinalCutWorkspaceThread row;
        // Only presence is tested, so an id that is present but empty is kept as it is. Threads
        // without an id that share a title also share a row id.
        row.id = thread.id ? *thread.id : thread.title ? *thread.title : randomID();
        row.title = thread.title && !thread.title->isEmpty() ? *thread.title : QStringLiteral("Untitled chat");
        row.updatedAt = WorkspaceFiles::threadDate(thread.updatedAt);
        row.messageCount = thread.messageCount.value_or(0);
        if (record.agentBinding) {
            row.provider = providerDisplayName(record.agentBinding->backendIdentifier);
            row.model = record.agentBinding->modelDisplayName;
        }
        // Compares the thread's own id, not the row's: a row named after its title or a random id
        // is not marked active.
        row.isActive = thread.id && file->activeThreadId && *thread.id == *file->activeThreadId;
        rows.append(row);
    }
    // Newest first; the stable sort leaves threads with equal dates, and those with none, in file
    // order.
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
        return a.updatedAt.value_or(distantPast()) > b.updatedAt.value_or(distantPast());
    });
    return rows;
}

MediaInventory readMediaInventory(const QString &workspace)
{
    const QString path = FinalCutPaths::mediaManifestFile(workspace);
    std::optional<QList<FinalCutManifestRecord>> records;
    try {
        records = WorkspaceFiles::readMediaManifest(path);
    } catch (const WorkspaceFiles::DecodeFailure &error) {
        // A manifest that fails to decode is logged, while one that yields no records passes
        // silently below; the caller gets an empty inventory in both cases.
        LoggingService::warn(kCategory, QStringLiteral("readMediaInventory: failed to decode ") + path +
                                            QStringLiteral(": ") + QString::fromUtf8(error.what()));
        return {};
    }
    if (!records)
        return {};
    MediaInventory inventory;
    const QString libraryWorkspace = FinalCutPaths::libraryWorkspace(workspace);
    for (const FinalCutManifestRecord &record : *records)
        inventory.assets.append(analyzedAsset(record, libraryWorkspace));
    inventory.fcpBundlePath = fcpBundlePath(*records);
    return inventory;
}

FinalCutWorkspaceDetail detail(const FinalCutWorkspaceSummary &summary)
{
    MediaInventory inventory = readMediaInventory(summary.path);
    // The values are given in the order of the detail's fields. The two moves empty different
    // members of the local inventory, so neither disturbs the other.
    return {summary, readChatThreads(summary.path), std::move(inventory.assets), std::move(inventory.fcpBundlePath)};
}

FinalCutAnalyzedAsset analyzedAsset(const FinalCutManifestRecord &record, const QString &libraryWorkspace)
{
    FinalCutAnalyzedAsset asset;
    // Set before the paths below, because playablePath uses this id to find the proxy folder. A
    // display name serving as id may hold a slash, which rules the proxy lookup out.
    asset.id = record.id ? *record.id : record.displayName ? *record.displayName : randomID();
    asset.displayName =
        record.displayName && !record.displayName->isEmpty() ? *record.displayName : QStringLiteral("(unnamed clip)");
    asset.kind = assetKind(record.kind);
    asset.inTimeline = record.inTimeline.value_or(false);
    asset.playablePath = playablePath(record, asset.id, libraryWorkspace);
    asset.summaryPath = summaryPath(record, libraryWorkspace);
    return asset;
}

// Tries the resolved path, then the source path, and only when neither exists the best proxy in
// the asset's own folder. Nothing means the asset has no file to play.
std::optional<QString> playablePath(const FinalCutManifestRecord &record, const QString &assetID,
                                    const QString &libraryWorkspace)
{
    if (existsAt(record.resolvedPath))
        return record.resolvedPath;
    if (existsAt(record.sourcePath))
        return record.sourcePath;
    // The asset id names a folder below the workspace; one with a separator could leave it and is
    // not followed ("." and ".." are no escape: the folder's name goes on with "_proxy_dir").
    if (assetID.contains(QLatin1Char('/')))
        return std::nullopt;
    // Asset "A1" leads to "asset_proxies/fcp_media/A1_proxy_dir". The first part repeats
    // FinalCutPaths::assetProxiesDirectory and has to stay the same as it.
    const QDir proxies(Paths::joined(libraryWorkspace, QStringLiteral("asset_proxies/fcp_media/") + assetID +
                                                           QStringLiteral("_proxy_dir")));
    if (!proxies.exists())
        return std::nullopt;
    QList<QFileInfo> candidates;
    for (const QFileInfo &entry : proxies.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        if (playableProxyExtensions().contains(entry.suffix().toLower()))
            candidates.append(entry);
    }
    if (candidates.isEmpty())
        return std::nullopt;
    // The comparison answers "is preferred to", so the smallest element is the best candidate; the
    // list is known not to be empty here.
    const auto best = std::min_element(candidates.begin(), candidates.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return isPreferredProxy(a.fileName(), a.size(), b.fileName(), b.size());
    });
    return best->filePath();
}

// Ranks by "web_" prefix, then larger size, then name: "web_a.mp4" of 10 bytes beats "b.mov" of
// 500. Two equal files give false both ways, as a strict ordering for min_element requires.
bool isPreferredProxy(const QString &name, qint64 size, const QString &otherName, qint64 otherSize)
{
    const bool web = name.toLower().startsWith(QLatin1String("web_"));
    const bool otherWeb = otherName.toLower().startsWith(QLatin1String("web_"));
    if (web != otherWeb)
        return web;
    if (size != otherSize)
        return size > otherSize;
    return Collation::localizedCaseInsensitiveCompare(name, otherName) < 0;
}

std::optional<QString> summaryPath(const FinalCutManifestRecord &record, const QString &libraryWorkspace)
{
    if (!record.summaryPath || record.summaryPath->isEmpty())
        return std::nullopt;
    const QString folder = Paths::joined(libraryWorkspace, *record.summaryPath);
    // A summary outside the workspace is not offered for opening.
    if (!Paths::isInside(Paths::standardized(folder), Paths::standardized(libraryWorkspace)))
        return std::nullopt;
    // The recorded path is normally taken as a folder holding summary.txt. If it names a file
    // instead, this test fails and the next one returns that file itself.
    const QString summaryFile = Paths::joined(folder, QStringLiteral("summary.txt"));
    if (QFileInfo::exists(summaryFile))
        return summaryFile;
    if (QFileInfo::exists(folder))
        return folder;
    return std::nullopt;
}

// Takes the first record that mentions a bundle, trying its plain paths before its URIs, and
// ignores the records after it.
std::optional<QString> fcpBundlePath(const QList<FinalCutManifestRecord> &records)
{
    static const QString suffix = QStringLiteral(".fcpbundle");
    for (const FinalCutManifestRecord &record : records) {
        QStringList candidates;
        for (const auto &path : {record.sourcePath, record.resolvedPath}) {
            if (path)
                candidates.append(*path);
        }
        for (const auto &uri : {record.canonicalURI, record.sourceURI}) {
            if (uri && !uri->isEmpty())
                candidates.append(uriPath(*uri));
        }
        for (const QString &candidate : candidates) {
            // In "/Movies/My.fcpbundle/Event/clip.mov" the suffix starts at 10 and is 10 long, so
            // the first 20 characters remain: "/Movies/My.fcpbundle". The search is
            // case-sensitive.
            const qsizetype at = candidate.indexOf(suffix);
            if (at >= 0)
                return candidate.left(at + suffix.size());
        }
    }
    return std::nullopt;
}

} // namespace FinalCutWorkspaceInspector

namespace FinalCutAgentSettingsReader {

std::optional<FinalCutAgentSettings> read(const QString &path)
{
    // The settings file may carry more than these names: read whole while the machine's memory
    // holds it several times over (the bytes, then the parsed document).
    const auto bytes = BoundedFile::readIfReadable(path, MachineMemory::physicalBytes() / 16);
    // Unreadable bytes give nothing without a warning; the failures below are logged through fail.
    if (!bytes)
        return std::nullopt;
    const auto fail = [&](const QString &reason) -> std::optional<FinalCutAgentSettings> {
        LoggingService::warn(kCategory,
                             QStringLiteral("agent settings: failed to decode ") + path + QStringLiteral(": ") + reason);
        return std::nullopt;
    };
    // The last argument turns parse exceptions off: malformed text comes back as a discarded
    // value, which has to be checked before the document is used.
    const nlohmann::json document = nlohmann::json::parse(bytes->constBegin(), bytes->constEnd(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return fail(QStringLiteral("dataCorrupted: the data is not a JSON object"));
    FinalCutAgentSettings settings;
    // Ties each JSON key to the field it fills. A further setting needs a line here, and keys not
    // listed are ignored whatever their type.
    const std::pair<const char *, std::optional<QString> *> fields[] = {
        {"chatAgentBackendDisplayName", &settings.backendDisplayName},
        {"openCodeModelDisplayName", &settings.modelDisplayName},
        {"reasoningEffortDisplayName", &settings.reasoningDisplayName},
    };
    for (const auto &[key, field] : fields) {
        const auto it = document.find(key);
        if (it == document.end() || it->is_null())
            continue;
        // One listed key of a wrong type rejects the whole file, including fields already filled;
        // a null or missing key merely leaves its field empty.
        if (!it->is_string())
            return fail(QStringLiteral("typeMismatch: \"%1\" is not a string").arg(QString::fromLatin1(key)));
        *field = QString::fromStdString(it->get<std::string>());
    }
    // An object with none of the keys still gives a value with its fields empty, which callers can
    // tell from the nothing of a failed read.
    return settings;
}

} // namespace FinalCutAgentSettingsReader

} // namespace quorvel
