#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace quorvel {

// A sandbox that could not be made: the step and the errno.
class SandboxError : public QuorvelError {
public:
    SandboxError(QString step, int errorNumber);

    const QString &step() const { return m_step; }
    int errorNumber() const { return m_errno; }
    // One line of English.
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_step;
    int m_errno;
    QByteArray m_what;
};

} // namespace quorvel
