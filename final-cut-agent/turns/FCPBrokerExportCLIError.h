/*
 * Describes an export that gave no result as a case for code to branch on plus the same text as
 * QString and std::string.
 */
#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

#include <exception>
#include <string>

namespace quorvel {

// Why the library export through QuorvelCLI produced no result at all.
class FCPBrokerExportCLIError : public QuorvelError {
public:
    enum class Case { timedOut, cliUnavailable };

    static FCPBrokerExportCLIError timedOut(double afterSeconds);
    static FCPBrokerExportCLIError cliUnavailable();

    Case errorCase() const { return m_case; }
    QString description() const { return m_description; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    FCPBrokerExportCLIError(Case errorCase, QString description);

    Case m_case;
    QString m_description;
    // Held as a member because what() returns a pointer into it, valid as long as the error lives.
    std::string m_what;
};

} // namespace quorvel
