/*
 * Resolves the media references and file paths that tool calls name into files on disk, within the
 * Final Cut workspace and its media roots. A reference is parsed to a hexadecimal id, looked up in
 * the workspace's manifest, and its record is checked for currency, readiness and location before
 * the path is returned. scope packs the roots and this resolver into callbacks for
 * LocalAPIMediaPaths, which resolveWorkspaceFile uses. The manifest is read again at each
 * resolution and nothing is cached, so changes to it take effect at once.
 */
#include "final-cut-agent/toolapi/AgentMediaPaths.h"

#include "final-cut-agent/media/FCPWorkspaceMediaRoots.h"
#include "final-cut-agent/media/MediaManifestFile.h"
#include "shared/local-api/LocalHTTPServerError.h"
#include "shared/local-api/ToolAPIJSON.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <vector>

namespace quorvel::AgentMediaPaths {

namespace {

const QString referencePrefix = QStringLiteral("[FCP::Event::Asset::");
// The message in readManifest spells this bound out as 64 MB; change both together.
constexpr qint64 maxManifestBytes = 64 * BoundedFile::mebibyte;

// Being noreturn, it lets callers go on as if the check had passed, and lets readManifest end in a
// catch block without a return.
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
        // The resolved path is preferred; one that is empty or only whitespace falls back to the
        // source path. The result may still be empty, which the caller has to check.
        const QString resolved = Text::trimmingWhitespaceAndNewlines(resolvedPath);
        return resolved.isEmpty() ? Text::trimmingWhitespaceAndNewlines(sourcePath) : resolved;
    }
};

// The index goes into the message so that a bad record can be found, as in "records[3].status:
// expected a string." These errors are runtime_errors, which readManifest catches and rewords for
// the client.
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
    // A discarded value is nlohmann's mark for text that failed to parse without throwing; it has
    // to be tested before the value is used as an object.
    if (root.is_discarded())
        throw std::runtime_error("The data couldn't be read because it isn't in the correct format.");
    if (!root.is_object() || !root.contains("records") || !root["records"].is_array())
        throw std::runtime_error("records: expected an array.");
    std::vector<ManifestRecord> records;
    size_t index = 0;
    for (const nlohmann::json &item : root["records"]) {
        if (!item.is_object())
            throw std::runtime_error("records[" + std::to_string(index) + "]: expected an object.");
        // The values must stand in the order of ManifestRecord's fields. Braces evaluate from left
        // to right, so the first faulty key is the one reported. All six keys are required, and
        // one bad record makes the whole manifest invalid, even for references to other records.
        records.push_back({requiredText(item, "id", index), requiredText(item, "short_id", index),
                           requiredText(item, "reference", index), requiredText(item, "source_path", index),
                           requiredText(item, "resolved_path", index), requiredText(item, "status", index)});
        ++index;
    }
    return records;
}

// Returns the records or throws through fail. namingPath chooses between messages that give the
// manifest's path or details and shorter ones without them.
std::vector<ManifestRecord> readManifest(const QString &workspacePath, bool namingPath)
{
    const QString manifestPath = MediaManifestFile::path(workspacePath);
    QByteArray bytes;
    try {
        bytes = BoundedFile::read(manifestPath, maxManifestBytes);
    } catch (const FileSystemError &error) {
        // A manifest past our reading bound exists all the same: say so rather than call it missing.
        if (error.kind() == FileSystemError::Kind::tooLarge)
            fail(namingPath ? QStringLiteral("FCP media manifest is too large to read: ") + error.description()
                            : QStringLiteral("FCP media manifest is too large to read (more than 64 MB)"));
        fail(namingPath ? QStringLiteral("FCP media manifest not found at ") + manifestPath : QStringLiteral("FCP media manifest not found"));
    }
    try {
        return decodeRecords(bytes);
    } catch (const std::runtime_error &error) {
        fail(QStringLiteral("FCP media manifest is invalid: ") + QString::fromStdString(error.what()));
    }
}

} // namespace

QStringList mediaRoots(const QString &workspacePath)
{
    return FCPWorkspaceMediaRoots::roots(workspacePath);
}

// Starts from a scope limited to the workspace and adds the media roots and the reference
// resolver. The lambdas copy workspacePath because they outlive this call inside the returned
// scope; a captured reference would dangle. The roots are looked up when the callback runs, not
// when the scope is made.
LocalAPIMediaPaths::Scope scope(const QString &workspacePath)
{
    LocalAPIMediaPaths::Scope scope = LocalAPIMediaPaths::workspaceOnly(workspacePath, QStringLiteral("Final Cut workspace"));
    scope.mediaRoots = [workspacePath] { return mediaRoots(workspacePath); };
    scope.referencePrefix = referencePrefix;
    scope.resolveReference = [workspacePath](const QString &reference, ReferenceWording wording) {
        return resolveFCPMediaReference(reference, workspacePath, wording);
    };
    return scope;
}

// Gives the lowercase id after the last "#", or nothing when the form is wrong. It checks the form
// alone; whether the id exists is for the manifest to say.
std::optional<QString> parseFCPMediaReference(const QString &reference)
{
    if (!reference.startsWith(referencePrefix) || !reference.endsWith(u']'))
        return std::nullopt;
    // The last "#" is taken, so the text before the id may contain others.
    const qsizetype hash = reference.lastIndexOf(u'#');
    if (hash < 0 || hash >= reference.size() - 1)
        return std::nullopt;
    // The length leaves out the "#" and the closing bracket. For "[FCP::Event::Asset::clip#3FA2]"
    // the size is 30 and the hash stands at 24, so 4 characters from 25 on give "3fa2".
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
    // For the naming wording, "FCP media is not ready" becomes "FCP media is not ready: " and the
    // reference; otherwise the text stays as it is.
    const auto suffix = [&](const QString &text) { return named ? text + QStringLiteral(": ") + reference : text; };
    const auto shortID = parseFCPMediaReference(reference);
    if (!shortID)
        fail(suffix(QStringLiteral("Invalid FCP media reference")));
    const std::vector<ManifestRecord> records = readManifest(workspacePath, named);
    // A record matches by its exact short id or by the start of its full id, both without regard
    // to case. If several match, the first in manifest order is taken.
    const auto match = std::find_if(records.begin(), records.end(), [&](const ManifestRecord &record) {
        return record.shortID.toLower() == *shortID || record.id.toLower().startsWith(*shortID);
    });
    if (match == records.end())
        fail(suffix(QStringLiteral("FCP media reference not found in manifest")));
    // The id may still find a record whose reference has since changed. The full text must
    // therefore agree exactly, case included, and the message hands back the current reference so
    // the caller can retry with it.
    if (match->reference != reference)
        fail(QStringLiteral("FCP media reference is stale. Current reference is ") + match->reference);
    // Tested before the path, so a record that is not ready is reported as such even when its
    // paths are still empty.
    if (match->status != u"ready")
        fail(suffix(QStringLiteral("FCP media is not ready")));
    const QString chosen = match->chosenPath();
    if (chosen.isEmpty())
        fail(suffix(QStringLiteral("FCP media manifest record is missing a source path")));
    // Standardized before the containment check, so that the path checked is the same one examined
    // on disk and returned.
    const QString file = Paths::standardized(chosen);
    // The manifest is a workspace file the agent can rewrite: a record is trusted only to name
    // media where the agent's own discovery found some.
    if (!LocalAPIMediaPaths::liesInWorkspaceOrMediaRoot(file, scope(workspacePath)))
        fail(QStringLiteral("FCP media reference names a file outside the Final Cut workspace and the library's media files: ") + reference);
    // Looked at only after the containment check, so the messages below do not reveal whether a
    // file outside the allowed places exists.
    const QFileInfo info(file);
    // The naming wording reports a missing file and a directory alike; the other wording keeps
    // them apart in the two checks that follow. The messages show the manifest's own path, not the
    // standardized one.
    if (named && (!info.exists() || info.isDir()))
        fail(QStringLiteral("FCP media file not found: ") + chosen);
    if (!info.exists())
        fail(QStringLiteral("FCP media file not found at ") + chosen);
    if (info.isDir())
        fail(QStringLiteral("FCP media reference resolved to a directory"));
    // Catches what exists but is neither a file nor a directory, such as a FIFO or a device, where
    // reading could block or never end.
    if (!info.isFile())
        fail(QStringLiteral("FCP media reference names a file that is not a regular file: ") + reference);
    return file;
}

// Uses the same scope as the reference resolver, so plain paths and references are held to the
// same workspace and media roots.
QString resolveWorkspaceFile(const QString &path, const QString &workspacePath, Options options)
{
    return LocalAPIMediaPaths::resolveWorkspaceFile(path, scope(workspacePath), options);
}

} // namespace quorvel::AgentMediaPaths
