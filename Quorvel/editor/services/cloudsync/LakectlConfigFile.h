#pragma once

#include <QString>

#include <memory>

namespace quorvel {

// The temporary lakectl configuration of one operation: "quorvel-lakectl-<UUID>.yaml" in the
// private temporary root, created 0600 before its first byte is written (it holds the user's
// access token and the proxy password), and removed when the last holder lets go, on every path
// out of the operation. It also knows its two secrets, so that whatever lakectl prints can be
// cleared of them before it reaches a log, a result or an error.
class LakectlConfigFile {
public:
    // Throws CloudSyncError::runtime "failed to write temporary lakectl config: <description>".
    static std::shared_ptr<const LakectlConfigFile> write(const QString &endpointURL, const QString &authToken);
    // "/dev/null", which lakectl's "help" and "version" are given; nothing is removed.
    static std::shared_ptr<const LakectlConfigFile> devNull();

    ~LakectlConfigFile();
    LakectlConfigFile(const LakectlConfigFile &) = delete;
    LakectlConfigFile &operator=(const LakectlConfigFile &) = delete;

    const QString &path() const { return m_path; }
    // The text with the access token and the proxy password, in every spelling they are written
    // in, replaced by "[redacted]".
    QString redacted(QString text) const;

    // The seven lines of the file, joined by "\n", with no line feed at the end.
    static QString contents(const QString &endpointURL, const QString &authToken, const QString &password);

private:
    LakectlConfigFile(QString path, QString authToken, QString password, bool owned);

    QString m_path;
    QString m_authToken;
    QString m_password;
    bool m_owned;
};

} // namespace quorvel
