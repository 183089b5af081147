#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

#include <exception>

namespace quorvel {

// The ways a broker call from the panel or the application to the background agent fails.
class BrokerWireError : public QuorvelError {
public:
    enum class Case { timedOut, connectionFailed, noProxy };

    static BrokerWireError timedOut(double afterSeconds);
    static BrokerWireError connectionFailed(QString failureDescription);
    static BrokerWireError noProxy();

    Case kind() const { return m_case; }
    double afterSeconds() const { return m_afterSeconds; }               // timedOut
    const QString &failureDescription() const { return m_failure; }      // connectionFailed

    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    BrokerWireError(Case kind, double afterSeconds, QString failure);

    Case m_case;
    double m_afterSeconds = 0;
    QString m_failure;
    QByteArray m_what;
};

} // namespace quorvel
