/*
 * Carries the reason a turn did not run or finish as a case, an id and an optional detail, with
 * the message fixed at construction.
 */
#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>
#include <QUuid>

#include <exception>
#include <string>

namespace quorvel {

// Why a chat turn did not run or did not finish.
class FCPTurnRegistryError : public QuorvelError {
public:
    enum class Case { turnAlreadyActiveForThread, cancelled, cancelledDuringPrep, assistantPersistFailed };

    static FCPTurnRegistryError turnAlreadyActiveForThread(const QUuid &threadID);
    static FCPTurnRegistryError cancelled(const QUuid &jobID);
    static FCPTurnRegistryError cancelledDuringPrep(const QUuid &jobID);
    static FCPTurnRegistryError assistantPersistFailed(const QUuid &jobID, const QString &detail);

    Case errorCase() const { return m_case; }
    // A thread id for turnAlreadyActiveForThread, a job id for the other cases.
    QUuid id() const { return m_id; }
    QString description() const;
    // The pointer is valid only as long as this error object lives.
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    FCPTurnRegistryError(Case errorCase, QUuid id, QString detail = {});

    Case m_case;
    QUuid m_id;
    QString m_detail;
    std::string m_what;
};

} // namespace quorvel
