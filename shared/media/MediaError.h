#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace quorvel {

// What the media services' errors share: one line of English for users. Each service derives
// its own class with a case enumeration, so callers can tell the failures apart.
class MediaError : public QuorvelError {
public:
    explicit MediaError(QString description);

    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

// The describing text of any error: description() of this system's errors, what() otherwise.
QString describeError(const std::exception &error);
QString describeCurrentException();

} // namespace quorvel
