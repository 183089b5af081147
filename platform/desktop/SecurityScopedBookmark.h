#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <string>

namespace quorvel {

// The stand-in for a security-scoped bookmark: the bytes a sandboxed picker hands to a process
// that may read what the user picked. Linux has no sandbox to grant access through, so a
// bookmark only names the item: its absolute path and the device and inode it had when the
// bookmark was made. An item replaced at that path since then still resolves, as stale.
class SecurityScopedBookmark {
public:
    class Error : public QuorvelError {
    public:
        explicit Error(QString message) : m_message(std::move(message)), m_what(m_message.toStdString()) {}
        QString description() const { return m_message; }
        const char *what() const noexcept override { return m_what.c_str(); }

    private:
        QString m_message;
        std::string m_what;
    };

    struct Resolution {
        QString path;
        bool isStale = false;
    };

    // Throws Error when nothing exists at the path.
    static QByteArray create(const QString &path);
    // Throws Error when the data is no bookmark or its item is gone.
    static Resolution resolve(const QByteArray &data);
};

} // namespace quorvel
