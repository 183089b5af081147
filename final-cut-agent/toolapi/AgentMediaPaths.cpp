#include "final-cut-agent/toolapi/AgentMediaPaths.h"

#include "final-cut-agent/media/FCPWorkspaceMediaRoots.h"
#include "final-cut-agent/media/MediaManifestFile.h"
#include "shared/local-api/LocalHTTPServerError.h"
#include "shared/local-api/ToolAPIJSON.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <vector>

namespace quorvel::AgentMediaPaths {

namespace {

const QString referencePrefix = QStringLiteral("[FCP::Event::Asset::");
constexpr qint64 maxManifestBytes = 64 * BoundedFile::mebibyte;

[[noreturn]] void fail(const QString &message)
{
    throw LocalHTTPServerError(QString::fromLatin1(LocalHTTPServerError::serverDomain), 1, message);
}

struct ManifestRecord {
    QString id;
    QString shortID;
    QString reference;
    QString sourcePath;
    QString resolvedPath;
    QString status;

    QString chosenPath() const
    {
        const QString resolved = Text::trimmingWhitespaceAndNewlines(resolvedPath);
        return resolved.isEmpty() ? Text::trimmingWhitespaceAndNewlines(sourcePath) : resolved;
    }
};

QString requiredText(const nlohmann::json &record, const char *key, size_t index)
{
    const auto found = record.find(key);
    if (found == record.end())
        throw std::runtime_error("records[" + std::to_string(index) + "]: the key \"" + key + "\" is missing.");
    if (!found->is_string())
        throw std::runtime_error("records[" + std::to_string(index) + "]." + key + ": expected a string.");
    return QString::fromStdString(found->get<std::string>());
}

// Every record, or a message naming what made the manifest invalid.
std::vector<ManifestRecord> decodeRecords(const QByteArray &bytes)
{
    const nlohmann::json root = ToolAPIJSON::parse(bytes);
    if (root.is_discarded())
        throw std::runtime_error("The data couldn't be read because it isn't in the correct format.");
    if (!root.is_object() || !root.contains("records") || !root["records"].is_array())
        throw std::runtime_error("records: expected an array.");
    std::vector<ManifestRecord> records;
    size_t index = 0;
    for (const nlohmann::json &item : root["records"]) {
        if (!item.is_object())
            throw std::runtime_error("records[" + std::to_string(index) + "]: expected an object.");
        records.push_back({requiredText(item, "id", index), requiredText(item, "short_id", index),
                           requiredText(item, "reference", index), requiredText(item, "source_path", index),
                           requiredText(item, "resolved_path", index), requiredText(item, "status", index)});
        ++index;
    }
    return records;
}

std::vector<ManifestRecord> readManifest(const QString &workspacePath, bool namingPath)
{
    const QString manifestPath = MediaManifestFile::path(workspacePath);
    const auto bytes = BoundedFile::readIfReadable(manifestPath, maxManifestBytes);
    if (!bytes)
        fail(namingPath ? QStringLiteral("FCP media manifest not found at ") + manifestPath : QStringLiteral("FCP media manifest not found"));
    try {
        return decodeRecords(*bytes);
    } catch (const std::runtime_error &error) {
        fail(QStringLiteral("FCP media manifest is invalid: ") + QString::fromStdString(error.what()));
    }
}

bool liesInWorkspaceOrMediaRoot(const QString &candidate, const QString &workspacePath)
{
    if (Paths::isInside(candidate, workspacePath))
        return true;
    for (const QString &root : mediaRoots(workspacePath)) {
        if (Paths::isInside(candidate, root))
            return true;
    }
    return false;
}

} // namespace

QStringList mediaRoots(const QString &workspacePath)
{
    return FCPWorkspaceMediaRoots::roots(workspacePath);
}

std::optional<QString> parseFCPMediaReference(const QString &reference)
{
    if (!reference.startsWith(referencePrefix) || !reference.endsWith(u']'))
        return std::nullopt;
    const qsizetype hash = reference.lastIndexOf(u'#');
    if (hash < 0 || hash >= reference.size() - 1)
        return std::nullopt;
    const QString id = Text::trimmingWhitespaceAndNewlines(reference.mid(hash + 1, reference.size() - hash - 2)).toLower();
    static const QRegularExpression hexadecimal(QStringLiteral("^[a-f0-9]+$"));
    if (id.isEmpty() || !hexadecimal.match(id).hasMatch())
        return std::nullopt;
    return id;
}

QString resolveFCPMediaReference(const QString &reference, const QString &workspacePath, ReferenceWording wording)
{
    // The tool routes name the reference in each message; the describe routes name the path.
    const bool named = wording == ReferenceWording::namingReference;
    const auto suffix = [&](const QString &text) { return named ? text + QStringLiteral(": ") + reference : text; };
    const auto shortID = parseFCPMediaReference(reference);
    if (!shortID)
        fail(suffix(QStringLiteral("Invalid FCP media reference")));
    const std::vector<ManifestRecord> records = readManifest(workspacePath, named);
    const auto match = std::find_if(records.begin(), records.end(), [&](const ManifestRecord &record) {
        return record.shortID.toLower() == *shortID || record.id.toLower().startsWith(*shortID);
    });
    if (match == records.end())
        fail(suffix(QStringLiteral("FCP media reference not found in manifest")));
    if (match->reference != reference)
        fail(QStringLiteral("FCP media reference is stale. Current reference is ") + match->reference);
    if (match->status != u"ready")
        fail(suffix(QStringLiteral("FCP media is not ready")));
    const QString chosen = match->chosenPath();
    if (chosen.isEmpty())
        fail(suffix(QStringLiteral("FCP media manifest record is missing a source path")));
    const QString file = Paths::standardized(chosen);
    // The manifest is a workspace file the agent can rewrite: a record is trusted only to name
    // media where the agent's own discovery found some.
    if (!liesInWorkspaceOrMediaRoot(file, Paths::standardized(workspacePath)))
        fail(QStringLiteral("FCP media reference names a file outside the Final Cut workspace and its media folders: ") + reference);
    const QFileInfo info(file);
    if (named && (!info.exists() || info.isDir()))
        fail(QStringLiteral("FCP media file not found: ") + chosen);
    if (!info.exists())
        fail(QStringLiteral("FCP media file not found at ") + chosen);
    if (info.isDir())
        fail(QStringLiteral("FCP media reference resolved to a directory"));
    if (!info.isFile())
        fail(QStringLiteral("FCP media reference names a file that is not a regular file: ") + reference);
    return file;
}

QString resolveWorkspaceFile(const QString &path, const QString &workspacePath, Options options)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(path);
    if (trimmed.startsWith(referencePrefix)) {
        if (!options.mustExist)
            fail(QStringLiteral("FCP media references can only be used as existing input files: ") + path);
        return resolveFCPMediaReference(trimmed, workspacePath);
    }
    if (trimmed.isEmpty() || trimmed.contains(QChar(u'\0')))
        fail(QStringLiteral("File path is empty or malformed: ") + path);

    const QString root = Paths::standardized(workspacePath);
    QString candidate;
    if (trimmed.startsWith(u'/')) {
        if (!options.allowAbsolute)
            fail(QStringLiteral("Absolute paths are only allowed for existing media inputs, not as an output/destination path: ") + path);
        candidate = Paths::standardized(trimmed);
        if (!liesInWorkspaceOrMediaRoot(candidate, root))
            fail(QStringLiteral("Absolute paths must name media inside the Final Cut workspace or its media folders: ") + path);
    } else {
        if (trimmed.split(u'/', Qt::SkipEmptyParts).contains(QStringLiteral("..")))
            fail(QStringLiteral("Workspace path must not contain '..': ") + path);
        candidate = Paths::standardized(Paths::joined(root, trimmed));
        // The lexical check keeps the path's own pieces inside; the resolved one keeps a
        // symbolic link the agent planted from leading out.
        if (!candidate.startsWith(root + u'/') || !Paths::isInside(candidate, root))
            fail(QStringLiteral("Workspace path escaped the Final Cut workspace: ") + path);
    }
    if (options.mustExist) {
        const QFileInfo info(candidate);
        if (!info.exists())
            fail(QStringLiteral("File not found: ") + path);
        if (info.isDir())
            fail(QStringLiteral("Path is a directory, not a file: ") + path);
        // A named pipe or a device would hold the route (and the tool it starts) until a writer
        // comes, or read forever.
        if (!info.isFile())
            fail(QStringLiteral("Path is not a regular file: ") + path);
    }
    return candidate;
}

QString mediaContentType(const QString &path)
{
    static const QHash<QString, QString> types{
        {"mov", "video/quicktime"}, {"mp4", "video/mp4"}, {"m4v", "video/mp4"}, {"webm", "video/webm"},
        {"mkv", "video/x-matroska"}, {"avi", "video/x-msvideo"}, {"m4a", "audio/mp4"}, {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"}, {"aac", "audio/aac"}, {"flac", "audio/flac"}, {"ogg", "audio/ogg"},
        {"aiff", "audio/aiff"}, {"aif", "audio/aiff"}, {"png", "image/png"}, {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"}, {"gif", "image/gif"}, {"webp", "image/webp"},
    };
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return QStringLiteral("application/octet-stream");
    return types.value(name.mid(dot + 1).toLower(), QStringLiteral("application/octet-stream"));
}

} // namespace quorvel::AgentMediaPaths
