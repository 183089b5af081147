/*
 * Hands lakectl its credentials and endpoint through a temporary YAML file whose life is tied to a
 * shared holder. write() picks a path, builds the holder, then fills the file; when the last
 * shared_ptr goes, the destructor deletes it. The holder keeps its own copies of both secrets, so
 * redacted() works without reading the file back.
 */
#include "Quorvel/editor/services/cloudsync/LakectlConfigFile.h"

#include "Quorvel/editor/services/cloudsync/CloudSyncEngine.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"

#include <QStringList>

namespace quorvel {

LakectlConfigFile::LakectlConfigFile(QString path, QString authToken, QString password, bool owned)
    : m_path(std::move(path)), m_authToken(std::move(authToken)), m_password(std::move(password)), m_owned(owned)
{
}

LakectlConfigFile::~LakectlConfigFile()
{
    // False for the devNull() holder, which must leave the device node alone.
    if (!m_owned)
        return;
    try {
        FileOps::removeItem(m_path, true);
    } catch (...) {
        // Clean-up never fails an operation.
    }
}

QString LakectlConfigFile::contents(const QString &endpointURL, const QString &authToken, const QString &password)
{
    // Quoting keeps a value such as "a: b #c" one YAML scalar instead of a nested key and a
    // comment.
    return QStringList{
        QStringLiteral("credentials:"),
        QStringLiteral("  access_key_id: ") + CloudSyncEngine::yamlSingleQuoted(authToken),
        QStringLiteral("  secret_access_key: ") + CloudSyncEngine::yamlSingleQuoted(password),
        QStringLiteral("server:"),
        QStringLiteral("  endpoint_url: ") + CloudSyncEngine::yamlSingleQuoted(endpointURL),
        QStringLiteral("local:"),
        QStringLiteral("  skip_non_regular_files: true"),
    }.join(QLatin1Char('\n'));
}

std::shared_ptr<const LakectlConfigFile> LakectlConfigFile::write(const QString &endpointURL, const QString &authToken)
{
    // Read once, so the password in the file is the same one redacted() later searches for.
    const QString password = CloudSyncEngine::lakeFSProxyPassword();
    try {
        const QString path = Paths::temporaryItemPath(QStringLiteral("lakectl"), QStringLiteral(".yaml"));
        // The holder exists before the file does, so a write that fails half-way is removed too.
        std::shared_ptr<const LakectlConfigFile> file(new LakectlConfigFile(path, authToken, password, true));
        // If this throws, `file` is released during unwinding, so the path is removed before the
        // handler below runs.
        AtomicFile::write(path, contents(endpointURL, authToken, password).toUtf8(), AtomicFile::secretMode);
        return file;
    } catch (const FileSystemError &error) {
        throw CloudSyncError::runtime(QStringLiteral("failed to write temporary lakectl config: ") + error.description());
    }
}

std::shared_ptr<const LakectlConfigFile> LakectlConfigFile::devNull()
{
    return std::shared_ptr<const LakectlConfigFile>(
        new LakectlConfigFile(QStringLiteral("/dev/null"), QString(), QString(), false));
}

QString LakectlConfigFile::redacted(QString text) const
{
    return CloudSyncEngine::redactingSecrets(std::move(text), {m_authToken, m_password});
}

} // namespace quorvel
