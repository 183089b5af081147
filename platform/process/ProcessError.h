#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

#include <exception>

namespace quorvel {

// Failure to start or manage a child process.
class ProcessError : public QuorvelError {
public:
    enum class Case {
        programNotFound,   // no executable file of that name on the search path
        spawnFailed,       // the system refused to start the program
        systemCallFailed,  // a pipe, pidfd or similar could not be made
        invalidEnvironmentName,  // empty, or holding "=" or NUL: it would set another variable
    };

    ProcessError(Case kind, QString subject, int errorNumber = 0);

    Case kind() const { return m_case; }
    const QString &subject() const { return m_subject; }
    int errorNumber() const { return m_errno; }

    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Case m_case;
    QString m_subject;
    int m_errno;
    QByteArray m_what;
};

} // namespace quorvel
