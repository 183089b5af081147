/*
 * Builds the two export errors through named factories, each pairing its case with a ready
 * message.
 */
#include "final-cut-agent/turns/FCPBrokerExportCLIError.h"

#include <cmath>

namespace quorvel {

// m_what is converted from the stored m_description, since the parameter has already been moved
// from by then.
FCPBrokerExportCLIError::FCPBrokerExportCLIError(Case errorCase, QString description)
    : m_case(errorCase), m_description(std::move(description)), m_what(m_description.toStdString())
{
}

FCPBrokerExportCLIError FCPBrokerExportCLIError::timedOut(double afterSeconds)
{
    // Rounds to whole seconds, so 29.6 is shown as "30s".
    return {Case::timedOut, QStringLiteral("quorvel fcp export CLI timed out after %1s and was terminated.")
                                .arg(static_cast<long long>(std::llround(afterSeconds)))};
}

FCPBrokerExportCLIError FCPBrokerExportCLIError::cliUnavailable()
{
    return {Case::cliUnavailable,
            QStringLiteral("Bundled Quorvel CLI path is unavailable to the broker (QUORVEL_CLI unset).")};
}

} // namespace quorvel
